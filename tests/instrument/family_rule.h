// The rule that keeps a controller family known only to its own files
// (src/instrument/drivers/).  Outside them the code reaches a family in one
// way: the DriverTable that family_driver gives for the interface type of
// the profile, whose traits and variants it then asks.  The rule says what
// is allowed, so it needs no family's name or number:
//   - INTERFACE_TYPE appears only as the argument of family_driver(...),
//     in the profile reader (which reads it from the profile) and in the
//     declaration of the record that holds it;
//   - family_driver is called with CTRLCOM.INTERFACE_TYPE; the profile
//     reader may also hand it a variable of its own, never a literal or a
//     named constant;
//   - no file includes a header of the drivers;
//   - a table's name is used only in message text.
#pragma once

#include <string>
#include <vector>

namespace kelvor::test {

// The text of a source with its comments blanked, and unless KEEP_LITERALS
// its string and character literals too (line breaks kept, so that line
// numbers stay), so that a family named in a message or a comment is no
// finding.
std::string code_only(const std::string& text, bool keep_literals = false);

// What breaks the rule in the source TEXT whose path below src/ is PATH
// ("shell/READPROF.cpp"), one "line: what" each; nothing for a file of the
// drivers.
std::vector<std::string> family_findings(const std::string& path, const std::string& text);

}  // namespace kelvor::test
