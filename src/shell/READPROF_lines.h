// Inside the instrument profile reader: one profile line at a time.  Used by
// READPROF.cpp and by the reader's tests; nothing else needs it.
#pragma once

#include <string>
#include <string_view>

namespace kelvor::profile {

enum class Keyword {
    comment, motor, config, goncon, scans1, scans2, wavel, monoc, view, filmd, control, park, offset,
    photo, difnam, compor, noshut, ubtran, display, sgroup, dscan1, dscan2, hklord, allstd, hklst, shell,
    unknown
};

// The keyword of a line whose columns 1 to 6 are already in capitals, tested
// in the profile's order (the first match decides).
Keyword classify(std::string_view line);

// A line as read from the file turned into its record: trailing carriage
// return removed, cut at column 100 (154 for UBTRAN), filled with blanks to
// that column, columns 1 to 6 in capitals.
std::string record_of(std::string raw);

// What the reader keeps from one line to the next.
struct Reading {
    bool control_seen = false;  // motors are stored for the family of the CONTROL line
};

enum class LineResult {
    ok,     // go on with the next line
    fatal,  // reported through ERRORLOG: the reading ends here
};

// Reads the values of one record into the shared records and applies the
// keyword's own rules.
LineResult read_line(const std::string& line, Reading& reading);

// The read-error message, naming columns 1 to 80 of the line.
void report_read_error(std::string_view line);
// A fatal profile error followed by the halt notice.
void report_halt(std::string_view text);

}  // namespace kelvor::profile
