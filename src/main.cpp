#include <cstdio>
#include <string>
#include <vector>

#include "shell/options.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    kelvor::ProgramOptions opts;
    std::string error;
    if (!kelvor::parse_options(args, opts, error)) {
        std::fprintf(stderr, "kelvor: %s\n%s", error.c_str(), kelvor::usage_text().c_str());
        return 2;
    }
    if (opts.help) {
        std::fputs(kelvor::usage_text().c_str(), stdout);
        return 0;
    }
    if (opts.version) {
        std::printf("kelvor %s\n", KELVOR_VERSION_TEXT);
        return 0;
    }
    std::fputs("kelvor: the program's start-up is not built yet\n", stderr);
    return 1;
}
