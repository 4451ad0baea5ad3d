// Lines fed through the dispatcher to SET (and SHOW), with the experiment
// file watched: it holds "stale" until the program rewrites it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/FILES.h"
#include "shell/KLVR_DISP.h"
#include "shell/MACRO.h"
#include "shell/SETUP.h"
#include "state/all.h"
#include "support/test_env.h"

namespace kelvor::test {

using Lines = std::vector<std::string>;
inline const std::string B = " ";

class SetCommand : public ::testing::Test {
protected:
    SetCommand() {
        RUNCOM.RUN_MODE = 0;
        SCANCOM.MAX_SCAN_POINTS = SCAN_DIM;
        FILECOM.MATFILE_OPEN = 1;
        for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 0.125f;  // a valid UB: the writer derives the cell
        stale();
    }
    // One line typed in the console and dispatched; returns the console
    // lines it wrote.
    Lines type(const std::string& line) {
        int32_t exitflag = -1;
        Lines out = test::type_command(env.win(), line, exitflag);
        EXPECT_EQ(exitflag, 0);
        return out;
    }

    // Every line but the last must leave the dialogue waiting and the
    // experiment file as it was; the last ends the command, which rewrites
    // the file.  Returns the console lines of the last line.
    Lines dialogue(const Lines& lines) {
        stale();
        Lines last;
        for (size_t i = 0; i < lines.size(); ++i) {
            last = type(lines[i]);
            if (i + 1 < lines.size()) {
                EXPECT_EQ(FLOWCOM.PENDING_CMD, 24) << "after '" << lines[i] << "'";
                EXPECT_TRUE(untouched()) << "after '" << lines[i] << "'";
            }
        }
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0) << "after the last line";
        EXPECT_FALSE(untouched()) << "experiment file not rewritten";
        return last;
    }

    // The prompt shown now, without trailing blanks.
    static std::string prompt() { return FLOWCOM.PROMPT; }

    std::filesystem::path matfile() const { return env.tmp().path() / "test.mat"; }
    void stale() { std::ofstream(matfile(), std::ios::trunc) << "stale\n"; }
    bool untouched() const { return read_lines(matfile()) == Lines{"stale"}; }
    // The experiment-file line that begins with the key (empty when none).
    std::string record(const std::string& key) const {
        for (const auto& l : read_lines(matfile()))
            if (l.rfind(key, 0) == 0) return l;
        return {};
    }

    Env env;
};

}  // namespace kelvor::test
