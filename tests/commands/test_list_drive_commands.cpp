// DVLS, LDMT and INDX typed against the instrument model: the circles to a
// list entry, a motor told its position (omega from the bisecting position),
// and the indices at a setting, with the refusals and the ends of each
// dialogue.
#include <gtest/gtest.h>

#include "bench_commands.h"
#include "instrument/Drive_positions.h"
#include "orientation/UBCALCS.h"
#include "state/all.h"

using namespace kelvor;
using kelvor::test::Lines;

namespace {

using Commands = test::BenchCommands;

const std::string DVLS_PROMPT = "DVLS: Enter list number>";
const std::string LDMT_PROMPT = "LDMT: Enter imot,angle>";
const std::string INDX_PROMPT = "INDX: Enter angles>";

// One line of a dialogue: what it writes and whether the dialogue still
// waits afterwards.
struct Step {
    const char* line;
    Lines out;
    bool waits;
};

}  // namespace

TEST_F(Commands, DvlsDrivesToListEntries) {
    LISTCOM.NREFLN = 3;
    test::put_list_entry(1, 1, 0, 0, 20, 0, 30, 40);
    test::put_list_entry(2, 2, 0, 0, 120, 0, 0, 0);   // beyond 2theta's limit
    test::put_list_entry(3, 3, 0, 0, 30, 0, 10, 20);

    EXPECT_TRUE(type("DVLS 1").empty());
    EXPECT_TRUE(ended());
    EXPECT_EQ(ops_from("move"), Lines{"move all 20.000 10.000 30.000 40.000"});
    EXPECT_NEAR(field(43), 30.0, 1e-4);
    EXPECT_NEAR(field(44), 40.0, 1e-4);

    type("DVLS");
    EXPECT_EQ(prompt(), DVLS_PROMPT);
    POSCOM.FIXMOTOR(4) = true;
    for (const Step& s : {Step{"2", {"  *** OUT OF BOUNDS ***"}, true},
                          Step{"3", {"Target angles in bounds but a motor is fixed"}, true},
                          Step{"4", {"Error: only   3 peaks in list"}, true}, Step{"x", {}, true}}) {
        EXPECT_EQ(type(s.line), s.out) << s.line;
        EXPECT_EQ(prompt(), DVLS_PROMPT) << s.line;
    }
    EXPECT_TRUE(ops_from("move").empty());
    POSCOM.FIXMOTOR(4) = false;
    EXPECT_TRUE(type("3").empty());
    EXPECT_EQ(ops_from("move"), Lines{"move all 30.000 15.000 10.000 20.000"});
    EXPECT_EQ(prompt(), DVLS_PROMPT);
    type("0");
    EXPECT_TRUE(ended());

    model.stop_short(3, 2, -1);
    type("DVLS");
    type("1");
    EXPECT_EQ(fatal, 1);
    EXPECT_TRUE(ended());
}

TEST_F(Commands, LdmtLoadsAPositionAndShowsIt) {
    EXPECT_EQ(type("LDMT 3 50"), Lines{" Motor position is now:   50.000"});
    EXPECT_TRUE(ended());
    EXPECT_EQ(ops_from("load"), Lines{"load 3 50.000"});
    EXPECT_EQ(model.position_steps(3), 5000);
    EXPECT_NEAR(field(43), 50.0, 1e-4);
}

// Omega is typed from the bisecting position; the controller holds omega
// plus half of 2theta (and the motor's offset).
TEST_F(Commands, LdmtOmegaFromTheBisectingPosition) {
    PARKCOM.OFFSETS(2) = 0.5f;
    model.place(1, 20.0);
    model.place(2, 10.5);
    EXPECT_EQ(type("LDMT 2 5"), Lines{" Motor position is now:   15.000"});
    EXPECT_EQ(ops_from("load"), Lines{"load 2 15.500"});
    EXPECT_NEAR(field(42), 5.0, 1e-4);
}

TEST_F(Commands, LdmtRefusalsAndEnds) {
    MOTCOM.IMOTOR(7) = 0;
    MOTCOM.IMOTOR(8) = 1;
    MOTCOM.STPDG(8) = 100.0f;
    type("LDMT");
    EXPECT_EQ(prompt(), LDMT_PROMPT);
    for (const char* line : {"3", "x 1", "3 y"}) {
        EXPECT_TRUE(type(line).empty()) << line;
        EXPECT_EQ(prompt(), LDMT_PROMPT) << line;
    }
    EXPECT_EQ(type("8 1.5"), Lines{" Motor position is now:    1.500"});
    EXPECT_EQ(prompt(), LDMT_PROMPT);
    ops();
    // A motor that is not fitted, one beyond the table, motor 0, a blank line.
    for (const char* line : {"7 1", "11 1", "0 0", ""}) {
        SCOPED_TRACE(line);
        if (FLOWCOM.PENDING_CMD == 0) type("LDMT");
        EXPECT_TRUE(type(line).empty());
        EXPECT_TRUE(ended());
    }
    EXPECT_TRUE(ops_from("load").empty());
}

TEST_F(Commands, LdmtLoadsNoOmegaWithout2theta) {
    invalidate_position_cache();
    model.fail_reads(1, 5);
    type("LDMT");
    type("2 5");
    EXPECT_EQ(fatal, 1);
    EXPECT_TRUE(ended());
    EXPECT_EQ(error_boxes().size(), 1u);
    EXPECT_TRUE(ops_from("load").empty());
}

namespace {

class Indices : public test::BenchCommands {
protected:
    Indices() {
        WAVECOM.WAVEL1 = 0.71073f;
        const float rows[3][3] = {{0.08f, 0.02f, 0.0f}, {-0.01f, 0.09f, 0.03f}, {0.0f, -0.02f, 0.1f}};
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) UBCOM.UB(i, j) = rows[i - 1][j - 1];
    }
    // The setting of HKL, as text to type.
    static std::string setting_of(float h, float k, float l) {
        const float hkl[3] = {h, k, l};
        float v[3], a[4];
        int32_t code = 0;
        CALPHI(hkl, v);
        CALCA(v, a, code);
        EXPECT_EQ(code, 0);
        std::string s;
        for (float x : a) s += std::to_string(x) + " ";
        return s;
    }
};

}  // namespace

TEST_F(Indices, IndicesOfATypedSettingInEveryMode) {
    RUNCOM.RUN_MODE = 0;
    EXPECT_EQ(type("INDX " + setting_of(1, 2, 3)), (Lines{" Indices:    1.000   2.000   3.000", " "}));
    EXPECT_TRUE(ended());
    type("INDX");
    EXPECT_EQ(prompt(), INDX_PROMPT);
    EXPECT_EQ(type(setting_of(-2, 0, 1)), (Lines{" Indices:   -2.000   0.000   1.000", " "}));
    EXPECT_EQ(prompt(), INDX_PROMPT);
}

TEST_F(Indices, TwoThetaBoundsEndTheDialogue) {
    struct Case {
        const char* line;
        bool indices;   // the indices are shown
        bool waits;     // the dialogue goes on
    };
    for (const Case c : {Case{"180 0 0 0", true, true}, Case{"-180 0 0 0", true, true}, Case{"20 0 0", false, true},
                         Case{"20 0 0 x", false, true}, Case{"180.001 0 0 0", false, false},
                         Case{"0.001 0 0 0", false, false}, Case{"-0.001 5 0 0", false, false}}) {
        SCOPED_TRACE(c.line);
        type("INDX");
        const Lines out = type(c.line);
        EXPECT_EQ(FLOWCOM.PENDING_CMD != 0, c.waits);
        EXPECT_EQ(!out.empty() && out[0].rfind(" Indices:", 0) == 0, c.indices);
        if (c.waits) type("");
        EXPECT_TRUE(ended());
    }
}

TEST_F(Indices, MatrixWithoutAnInverse) {
    for (int i = 1; i <= 3; ++i) UBCOM.UB(i, 3) = UBCOM.UB(i, 1);   // two equal columns
    EXPECT_EQ(type("INDX 20 0 0 0"), (Lines{" Invalid Orientation Matrix - Use COM", " "}));
}
