// Common set-up of the TLSQ tests: the test environment, a wavelength, list
// entries, the command's lines, and a check that no number the command
// writes is a NaN or an infinity.
#pragma once

// Before gtest, whose TEST macro would take the place of the handler TEST
// that the header declares.
#include "commands/Commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/all.h"
#include "support/test_env.h"
#include "kit/fortran_format.h"
#include "symmetry/REFINE.h"

namespace kelvor::test {

struct TlsqRefl {
    int h, k, l;
    float tth;
};
struct TlsqCase {
    const char* name;
    int system;
    int n;
    TlsqRefl r[16];
    double known[6];  // the cell the 2theta values were made from
    double fit[6];    // the independent fit: cell,
    double esd[6];    // its uncertainties (angles in degrees),
    double volume, sigvol;
};

class TlsqTest : public ::testing::Test {
public:
    // Appends a list entry with the setting's other angles 0.
    static void add(float h, float k, float l, float tth, int use = 1) {
        const int i = ++LISTCOM.NREFLN;
        put_list_entry(i, h, k, l, tth, 0.0f, 0.0f, 0.0f, 0, use, 0);
    }

protected:
    Env env;

    void SetUp() override { WAVECOM.WAVEL1 = 0.71073f; }
    void TearDown() override {
        for (const std::string& l : console()) {
            EXPECT_EQ(l.find("NaN"), std::string::npos) << l;
            EXPECT_EQ(l.find("Inf"), std::string::npos) << l;
        }
    }

    std::vector<std::string> console() { return env.win().console_texts(); }

    // The lines one command line (or answer) writes.
    std::vector<std::string> line(const std::string& text) {
        return env.lines_of([&] {
            FLOWCOM.STRINGIN = text;
            RUN_TTHREFINE();
        });
    }

    static void fresh() {
        LISTCOM = LISTCOM_t{};
        FLOWCOM.PENDING_CMD = 0;
    }
};

}  // namespace kelvor::test
