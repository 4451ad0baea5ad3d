// The command line of the kelvor executable.
#pragma once

#include <string>
#include <vector>

namespace kelvor {

struct ProgramOptions {
    bool console = false;        // terminal even where a display is present
    int mode = 99;               // 1 real, 0 dummy, -1 supervisor; 99: ask in the start dialog
    std::string system_dir;      // program directory in place of the executable's own folder
    bool help = false;
    bool version = false;
};

// Parses the arguments (without the program name).  On a fault returns
// false with a message in `error`.
bool parse_options(const std::vector<std::string>& args, ProgramOptions& opts, std::string& error);

std::string usage_text();

}  // namespace kelvor
