// Command lines typed through the dispatcher in dummy mode, with the
// experiment file watched: it holds "stale" until the program rewrites it.
// The crystal is cubic, 10 Angstrom, on an instrument without restrictions.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orientation/Unitcell.h"
#include "reflections/matfile_test_util.h"
#include "kit/FILES.h"
#include "shell/KLVR_DISP.h"
#include "shell/MACRO.h"
#include "shell/PLATFORMGino.h"
#include "state/all.h"
#include "support/test_env.h"

namespace kelvor::test {

using Lines = std::vector<std::string>;

inline const std::string DUMMY_PROMPT = "13-DEC-26:09:55:DMKELVOR>";

// One line of a dialogue and the prompt it must leave; nullptr: the command
// has ended (no code pending, the standard prompt back).
struct Step {
    std::string line;
    const char* prompt;
};

class CommandTest : public ::testing::Test {
protected:
    CommandTest() {
        RUNCOM.RUN_MODE = 0;
        FILECOM.MATFILE_OPEN = 1;
        wide_instrument();
        WAVECOM.NWAVEL = 1;
        WAVECOM.WAVEL1 = 0.71073f;
        set_ub_rows({{0.1f, 0.0f, 0.0f}, {0.0f, 0.1f, 0.0f}, {0.0f, 0.0f, 0.1f}});
        OMTOB(1);
        stale();
    }

    // One line typed in the console and dispatched; the console lines it wrote.
    Lines type(const std::string& line) {
        int32_t exitflag = -1;
        Lines out = test::type_command(env.win(), line, exitflag);
        return out;
    }

    // Types the steps in turn, checking the prompt after each; returns every
    // console line written.
    Lines run(const std::vector<Step>& steps, const std::string& what) {
        Lines all;
        for (const Step& s : steps) {
            const Lines out = type(s.line);
            all.insert(all.end(), out.begin(), out.end());
            if (s.prompt == nullptr) {
                EXPECT_EQ(FLOWCOM.PENDING_CMD, 0) << what << ", after '" << s.line << "'";
                EXPECT_EQ(env.win().prompt, DUMMY_PROMPT) << what << ", after '" << s.line << "'";
            } else {
                EXPECT_NE(FLOWCOM.PENDING_CMD, 0) << what << ", after '" << s.line << "'";
                EXPECT_EQ(env.win().prompt, s.prompt) << what << ", after '" << s.line << "'";
            }
        }
        return all;
    }

    void set_ub_rows(const std::vector<std::vector<float>>& rows) {
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) UBCOM.UB(i, j) = rows[i - 1][j - 1];
    }
    std::vector<float> ub_rows() const {
        std::vector<float> v;
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) v.push_back(UBCOM.UB(i, j));
        return v;
    }

    std::filesystem::path matfile() const { return env.tmp().path() / "test.mat"; }
    void stale() { std::ofstream(matfile(), std::ios::trunc) << "stale\n"; }
    bool saved() const { return read_lines(matfile()) != Lines{"stale"}; }

    static bool contains(const Lines& lines, const std::string& text) {
        for (const auto& l : lines)
            if (l == text) return true;
        return false;
    }

    Env env;
};

}  // namespace kelvor::test
