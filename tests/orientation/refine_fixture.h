// Common set-up of the refinement and indexing tests: the test environment,
// rotation senses +1, a wavelength, an experiment file to save into, and the
// console with the displays of the matrix, the cell and its sigmas written
// as marks.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "kit/FILES.h"
#include "state/all.h"
#include "support/test_env.h"
#include "reflections/MATFILE.h"

namespace kelvor::test {

// The marks of the displays in console().
inline constexpr const char* MARK_UB = "<DISPLAY_UB>";
inline constexpr const char* MARK_CELL = "<DISPLAY_CELL>";
inline constexpr const char* MARK_ESD = "<DISPLAY_CELL_ESD>";

class RefineTest : public ::testing::Test {
protected:
    Env env;

    void SetUp() override {
        ANGCOM.PARITY.fill(1.0f);
        WAVECOM.NWAVEL = 1;
        WAVECOM.WAVEL1 = 0.71073f;
        // Limits so wide that the limit test of the angle routines passes
        // every setting.
        for (int m = 1; m <= 4; ++m) {
            MOTCOM.LIMITS(m, 1) = -1000.0f;
            MOTCOM.LIMITS(m, 2) = 1000.0f;
        }
        MOTCOM.OMEGA_BEAMANG = -1000.0f;
        std::ofstream(env.dir() + "test.mat") << "\n";
    }

    // The console, each display of the matrix (a blank, its title, three
    // rows, a blank), of the cell (two blanks and its line) and of the
    // sigmas (their line and a blank) written as its mark.
    std::vector<std::string> console() {
        const std::vector<std::string> c = env.win().console_texts();
        auto starts = [](const std::string& s, const char* p) { return s.rfind(p, 0) == 0; };
        std::vector<std::string> out;
        for (std::size_t i = 0; i < c.size();) {
            if (i + 5 < c.size() && c[i] == " " && c[i + 1] == "Orientation Matrix:" && c[i + 5] == " ") {
                out.push_back(MARK_UB);
                i += 6;
            } else if (i + 2 < c.size() && c[i] == " " && c[i + 1] == " " && starts(c[i + 2], " Cell   ")) {
                out.push_back(MARK_CELL);
                i += 3;
            } else if (i + 1 < c.size() && starts(c[i], " Sigmas ") && c[i + 1] == " ") {
                out.push_back(MARK_ESD);
                i += 2;
            } else {
                out.push_back(c[i++]);
            }
        }
        return out;
    }

    // A new case within one test: empty list, matrix and cell cleared,
    // console record and experiment file emptied.
    void fresh() {
        LISTCOM = LISTCOM_t{};
        UBCOM = UBCOM_t{};
        LSQCOM = LSQCOM_t{};
        FLOWCOM.PENDING_CMD = 0;
        env.win().clear_record();
        std::ofstream(env.dir() + "test.mat") << "\n";
    }

    // Appends a list entry.
    static void add(float h, float k, float l, float tth, float om, float chi, float phi, int use = 1) {
        const int i = ++LISTCOM.NREFLN;
        test::put_list_entry(i, h, k, l, tth, om, chi, phi, LISTCOM.IREF(i), use, LISTCOM.LSTCOUNT(i));
    }

    // Appends the entry of indices h in its bisecting setting under UB.
    static void add_indexed(float h, float k, float l, int use = 1) {
        const float hkl[3] = {h, k, l};
        float v[3], a[4];
        CALPHI(hkl, v);
        int32_t ierr = 0;
        CALCA(v, a, ierr);
        add(h, k, l, a[0], a[1], a[2], a[3], use);
    }

    static void set_ub_rows(const double* rows) {
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) UBCOM.UB(i, j) = static_cast<float>(rows[3 * (i - 1) + (j - 1)]);
    }

    static void set_cell(float a, float b, float c, float al, float be, float ga) {
        const float v[6] = {a, b, c, al, be, ga};
        for (int i = 1; i <= 6; ++i) UBCOM.CELL(i) = v[i - 1];
    }

    // The UB lines of the saved experiment file, as written.
    std::vector<std::string> saved_ub_lines() const {
        std::vector<std::string> out;
        for (const std::string& l : env.file_lines("test.mat"))
            if (l.rfind("UB    ", 0) == 0) out.push_back(l);
        return out;
    }
};

}  // namespace kelvor::test
