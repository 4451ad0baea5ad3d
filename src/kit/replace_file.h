// A file's whole content replaced in one step: the new text is written to a
// temporary file beside it and renamed over it, so a kill, a power loss or a
// full disk leaves either the old content or the new one, never a part.
#pragma once

#include <string>
#include <string_view>

namespace kelvor {

enum class replace_result {
    replaced,      // the file at the path holds the text
    not_created,   // no temporary file could be made beside it
    write_failed,  // writing, syncing or renaming failed; the old content stands
};

// Replaces (or creates) the file at PATH with TEXT.  A symbolic link is
// followed, so the link stays and its target gets the new content; an
// existing file keeps its permissions, a new one gets those of a plain
// create.
replace_result replace_file(const std::string& path, std::string_view text);

}  // namespace kelvor
