#pragma once
// Writing to a file descriptor of the terminal or a pipe.

#include <string_view>

namespace kelvor::platform {

// Writes all of s, going on after an interrupted call; gives up silently
// where the descriptor fails (a closed pipe: nobody is left to read it).
void write_all(int fd, std::string_view s);

}  // namespace kelvor::platform
