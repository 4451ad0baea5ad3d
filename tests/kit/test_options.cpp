/*
 * Checks parse_options against a table of argument lists. For each accepted list it compares the
 * console flag, the mode number and the system directory. For each refused list it only requires a
 * non-empty error text.
 */
#include <gtest/gtest.h>

#include "kit/options.h"

using namespace kelvor;

TEST(Options, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        bool console;
        int mode;
        std::string dir;
    };
    // A mode name maps to a number: dummy to 0, real to 1, supervisor to -1. With no --mode given
    // the mode stays 99. A value may follow its option after a blank or after '='. A missing
    // value, an empty directory, an unknown mode name or an unknown option makes the call fail.
    const Case cases[] = {
        {{}, true, false, 99, ""},
        {{"--console", "--mode", "dummy"}, true, true, 0, ""},
        {{"--mode=real", "--system-dir", "/opt/k"}, true, false, 1, "/opt/k"},
        {{"--mode", "supervisor", "--system-dir=/x/"}, true, false, -1, "/x/"},
        {{"--mode", "fast"}, false, false, 99, ""},
        {{"--mode"}, false, false, 99, ""},
        {{"--system-dir="}, false, false, 99, ""},
        {{"--colour"}, false, false, 99, ""},
    };
    for (const Case& c : cases) {
        ProgramOptions o;
        std::string err;
        EXPECT_EQ(parse_options(c.args, o, err), c.ok) << err;
        if (!c.ok) {
            EXPECT_FALSE(err.empty());
            continue;
        }
        EXPECT_EQ(o.console, c.console);
        EXPECT_EQ(o.mode, c.mode);
        EXPECT_EQ(o.system_dir, c.dir);
    }
}
