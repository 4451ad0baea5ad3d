// COM: the orientation matrix from two reflections of the list.
#include <cmath>

#include "centering/Zref_Commands.h"
#include "commands/Commands.h"
#include "commands_fixture.h"
#include "orientation/UBCALCS.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

#include "commands_golden.inc"

const char* const NUMBERS = "COM: Input List Numbers of 2 Reflections>";
const char* const UPDATE = "COM: Do You Wish to Update Matrix<Y,N>?";

class Com : public CommandTest {
protected:
    // Setting 1 of the indices under the present UB, as CALCA gives it.
    static std::vector<float> setting(float h, float k, float l) {
        float hv[3] = {h, k, l}, v[3];
        std::vector<float> a(4);
        int32_t ierr = 0;
        CALPHI(hv, v);
        CALCA(v, a.data(), ierr);
        EXPECT_EQ(ierr, 0);
        return a;
    }
    static void entry(int n, const float h[3], const std::vector<float>& a) {
        put_list_entry(n, h[0], h[1], h[2], a[0], a[1], a[2], a[3]);
        LISTCOM.NREFLN = std::max(LISTCOM.NREFLN, n);
    }
    // The list of the cubic crystal of 10 Angstrom used by most tests.
    void cubic_list() {
        const float e[][7] = {
            {1, 0, 0, 10, 0, 0, 0},          // 1
            {0, 1, 0, 10, 0, 0, 90},         // 2
            {0.3f, 0.3f, 0.3f, 12, 0, 35.26f, 45},   // 3: no indices (sum 0.9)
            {0.4f, 0.4f, 0.4f, 12, 0, 35.26f, 45},   // 4: indices 0 0 0 (sum 1.2)
            {2, 0, 0, 20, 0, 0, 0},          // 5: parallel to 1
            {0, 0, 1, 0, 0, 90, 0},          // 6: 2theta 0
            {0, 0, 1, 10, 0, 0, 0},          // 7: measured where 1 was
            {0, 0, 0, 10, 0, 0, 0},          // 8: no indices
        };
        LISTCOM.NREFLN = 8;
        for (int n = 1; n <= 8; ++n) {
            const float* r = e[n - 1];
            put_list_entry(n, r[0], r[1], r[2], r[3], r[4], r[5], r[6]);
        }
    }
};

TEST_F(Com, CubicExample) {
    cubic_list();
    set_ub_rows({{0.05f, 0, 0}, {0, 0.05f, 0}, {0, 0, 0.05f}});   // replaced on Y
    const Lines out = run({{"COM 1 2", UPDATE}}, "COM 1 2");
    EXPECT_EQ(out, (Lines{" Observed Angle:   90.00,    Calculated:   90.00", " ", " Orientation Matrix:",
                          "     0.10000     0.00000     0.00000", "     0.00000     0.10000     0.00000",
                          "     0.00000     0.00000     0.10000"}));
    EXPECT_FALSE(saved());
    EXPECT_EQ(type("Y"), Lines{});   // COM shows no cell of its own
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    const std::vector<float> ub = ub_rows();
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(ub[k], k % 4 == 0 ? 0.1f : 0.0f, 1e-6) << k;
    EXPECT_TRUE(saved());
    EXPECT_NEAR(UBCOM.CELL(1), 10.0f, 1e-4);   // the cell follows the new matrix
}

// A triclinic crystal in a random orientation: the settings of two
// reflections made from its matrix give the matrix back, also when one of
// them was measured at negative 2theta.  There (setting 2 of -2 1 1, the
// other side of the direct beam) the vector of the setting is that of
// 2 -1 -1, the indices the list holds for it as INA or INDL would give them.
TEST_F(Com, RecoversATriclinicMatrix) {
    ANGCOM.PARITY(3) = -1.0f;   // a rotation sense of the instrument's own
    for (int setting2 : {1, 2}) {
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) UBCOM.UB(i, j) = static_cast<float>(kComUb[(i - 1) * 3 + (j - 1)]);
        const float sign = setting2 == 1 ? 1.0f : -1.0f;
        const float h1[3] = {1, 2, 3}, h2[3] = {-2 * sign, sign, sign};
        LISTCOM.NREFLN = 0;
        entry(1, h1, setting(1, 2, 3));
        std::vector<float> a2 = setting(-2, 1, 1);
        GET_ZREF(a2.data(), setting2);
        EXPECT_EQ(a2[0] < 0.0f, setting2 == 2);
        entry(2, h2, a2);
        float back[3];
        HCALC(a2.data(), back);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], h2[i], 1e-4) << "setting " << setting2;

        set_ub_rows({{0.1f, 0, 0}, {0, 0.1f, 0}, {0, 0, 0.1f}});
        ASSERT_TRUE(CALCB(kCell, UBCOM.B));
        const Lines out = run({{"COM", NUMBERS}, {"1 2", UPDATE}, {"yes", nullptr}}, "triclinic");
        ASSERT_FALSE(out.empty());
        // " Observed Angle:" F8.2 ",    Calculated:" F8.2: the two agree.
        ASSERT_EQ(out[0].size(), 48u) << out[0];
        EXPECT_EQ(out[0].substr(16, 8), out[0].substr(40, 8)) << out[0];
        const std::vector<float> ub = ub_rows();
        for (int k = 0; k < 9; ++k) EXPECT_NEAR(ub[k], kComUb[k], 1e-5) << "setting " << setting2 << " element " << k;
    }
}

// An entry made by INH at any of the eight settings carries the indices it
// was asked for; at settings 2, 4, 6 and 8 the setting's vector is that of
// the opposite indices, which the present matrix shows.  COM then takes the
// vector along the entry's indices: the observed angle is that of the cell
// and the matrix the crystal's, so CALC gives the same setting before and
// after.  A cubic crystal of 10 Angstrom whose 1 0 0 lies at chi -8.448,
// phi 14.081.
TEST_F(Com, EntryAtAnySettingKeepsItsIndicesDirection) {
    const double deg = 3.14159265358979 / 180.0, chi = -8.448 * deg, phi = 14.081 * deg;
    const double a[3] = {std::cos(chi) * std::cos(phi), std::cos(chi) * std::sin(phi), std::sin(chi)};
    const double b[3] = {-std::sin(phi), std::cos(phi), 0.0};
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const std::vector<std::vector<float>> rows = {{float(0.1 * a[0]), float(0.1 * b[0]), float(0.1 * c[0])},
                                                  {float(0.1 * a[1]), float(0.1 * b[1]), float(0.1 * c[1])},
                                                  {float(0.1 * a[2]), float(0.1 * b[2]), float(0.1 * c[2])}};
    const float cube[6] = {10, 10, 10, 90, 90, 90};
    ASSERT_TRUE(CALCB(cube, UBCOM.B));
    set_ub_rows(rows);
    const Lines calc = type("CALC 1 0 0");
    ASSERT_EQ(calc.size(), 1u);
    EXPECT_EQ(calc[0].substr(37), "   -8.448   14.081");
    for (int s = 1; s <= 8; ++s) {
        SCOPED_TRACE(s);
        set_ub_rows(rows);
        LISTCOM.NREFLN = 0;
        type("INH 1 1 0 " + std::to_string(s));
        type("INH 1 0 0");
        ASSERT_EQ(LISTCOM.NREFLN, 2);
        EXPECT_EQ(LISTCOM.ANGLST(1, 1) < 0.0f, s == 2 || s == 3 || s == 6 || s == 7);
        const Lines out = run({{"COM 1 2", UPDATE}, {"Y", nullptr}}, "setting " + std::to_string(s));
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[0], " Observed Angle:   45.00,    Calculated:   45.00");
        EXPECT_EQ(type("CALC 1 0 0"), calc);
    }
}

TEST_F(Com, DialogueSteps) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> lines;   // console lines expected among those written
        bool updates;
    };
    const std::string BAD = " *****INVALID INPUT: REFLN NUMBERS";
    const Case cases[] = {
        {"blank ends", {{"COM", NUMBERS}, {"", nullptr}}, {}, false},
        {"too few numbers", {{"COM 3", NUMBERS}, {"3 x", NUMBERS}, {"1.5 2", NUMBERS}, {"     1 2", nullptr}}, {},
         false},
        {"equal", {{"COM 3 3", NUMBERS}, {"", nullptr}}, {BAD + " MUST NOT BE EQUAL"}, false},
        {"not positive", {{"COM 0 5", NUMBERS}, {"1 -2", NUMBERS}, {"", nullptr}}, {BAD + " MUST BE POSITIVE"},
         false},
        {"beyond the list", {{"COM 3 9", NUMBERS}, {"1 2", UPDATE}, {"N", nullptr}}, {BAD + " BEYOND END OF LIST"},
         false},
        {"indices asked for both",
         {{"COM 3 8", "COM: Input hkl for reflection  3>"}, {"0 0 0", "COM: Input hkl for reflection  3>"},
          {"1.5 2 0", "COM: Input hkl for reflection  3>"}, {"1 1", "COM: Input hkl for reflection  3>"},
          {"1 -1 0", "COM: Input hkl for reflection  8>"}, {"0 1 -1", UPDATE}, {"x", nullptr}},
         {" Orientation Matrix:"}, false},
        {"indices asked for the second", {{"COM 1 8", "COM: Input hkl for reflection  8>"}, {"", nullptr}}, {},
         false},
        {"indices asked for the first only", {{"COM 8 2", "COM: Input hkl for reflection  8>"}, {"1 0 0", UPDATE},
                                              {"y", nullptr}}, {}, true},
        {"indices that round to 0 0 0", {{"COM 4 2", nullptr}}, {" INVALID UB MATRIX OR NO UNIT CELL GIVEN"},
         false},
        {"parallel indices", {{"COM 1 5", nullptr}}, {" DEGENERATE SYSTEM"}, false},
        {"parallel observed vectors", {{"COM 1 7", nullptr}}, {" DEGENERATE SYSTEM"}, false},
        {"2theta of 0", {{"COM 6 1", nullptr}}, {" *****INVALID INPUT: 2THETA OF REFLN   6 IS ZERO"}, false},
        {"answer blank", {{"COM 1 2", UPDATE}, {"", nullptr}}, {}, false},
        {"answer n", {{"COM 1 2", UPDATE}, {"n", nullptr}}, {}, false},
        {"answer Y", {{"COM 1 2", UPDATE}, {"Y", nullptr}}, {}, true},
        {"answer after blanks", {{"COM 1 2", UPDATE}, {"      y", nullptr}}, {}, true},
    };
    for (const Case& c : cases) {
        cubic_list();
        set_ub_rows({{0.05f, 0, 0}, {0, 0.05f, 0}, {0, 0, 0.05f}});
        stale();
        const Lines out = run(c.steps, c.name);
        for (const std::string& l : c.lines) EXPECT_TRUE(contains(out, l)) << c.name << ": " << l;
        EXPECT_EQ(saved(), c.updates) << c.name;
        EXPECT_EQ(UBCOM.UB(1, 1) != 0.05f, c.updates) << c.name;
    }
    // Typed indices serve the calculation only.
    EXPECT_FLOAT_EQ(LISTCOM.IHLST(1, 8), 0.0f);
}

TEST_F(Com, NoCell) {
    cubic_list();
    UBCOM.B.fill(0.0f);
    EXPECT_EQ(run({{"COM 1 2", nullptr}}, "no cell"), Lines{" INVALID UB MATRIX OR NO UNIT CELL GIVEN"});
}

}  // namespace
