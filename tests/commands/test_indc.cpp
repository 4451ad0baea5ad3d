// INDC typed as an operator would, with a list as a search and centring
// give it: CELL, INA, INDC, the tolerances, Y, LSQ.
#include <array>
#include <cmath>
#include <cstdio>

#include "commands_fixture.h"
#include "orientation/centred_lists.h"
#include "orientation/halt_watch.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

const char* const CELL_PROMPT = "CELL: Input new cell>";
const char* const INA_PROMPT = "INA: Enter angles>";
const char* const TOL_PROMPT = "Tolerance for 2Theta and Eulerian angles  <1.0,1.0>:";
const char* const KEEP_PROMPT = "Do you want to keep this cell? (Y/N)<N>?";

std::string fixed(double v) {
    char s[32];
    std::snprintf(s, sizeof s, " %.4f", v);
    return s;
}

// CELL with the trial cell of C, and INA with its settings, as typed.
std::vector<Step> cell_and_list(const centred_list& c) {
    std::vector<Step> steps = {{"CELL", CELL_PROMPT}};
    std::string cell;
    for (const float p : c.trial) cell += fixed(p);
    steps.push_back({cell, nullptr});
    steps.push_back({"INA", INA_PROMPT});
    for (const auto& s : c.settings)
        steps.push_back({fixed(s[0]) + fixed(s[1]) + fixed(s[2]) + fixed(s[3]), INA_PROMPT});
    steps.push_back({"", nullptr});
    return steps;
}

// Ten reflections of a 40 A crystal (monoclinic, each angle 0.02 degrees
// off) and a trial cell 1 % off: trials of wrong indices that index all ten
// come before those of the true ones, and fit them more closely, but the
// reflections confirm only the true indices.  The list keeps the crystal's
// indices (up to an operation of 2/m) and LSQ its cell.
TEST_F(CommandTest, IndcOnACentredListGivesTheCrystalsCell) {
    const centred_list c = centred_reflections(monoclinic_cell(40.0f), 0.01, 10, 59310);
    std::vector<Step> steps = cell_and_list(c);
    steps.push_back({"INDC", TOL_PROMPT});
    steps.push_back({"", KEEP_PROMPT});
    steps.push_back({"Y", nullptr});
    steps.push_back({"LSQ", nullptr});
    const Lines out = run(steps, "INDC");

    EXPECT_TRUE(contains(out, " The best solution matches 10 of 10 reflections, as follows:"));
    ASSERT_EQ(LISTCOM.NREFLN, 10);
    const float laue[4][3] = {{1, 1, 1}, {-1, -1, -1}, {-1, 1, -1}, {1, -1, 1}};
    int fitting = 0;
    for (const auto& op : laue) {
        bool all = true;
        for (int i = 1; i <= 10; ++i)
            for (int k = 1; k <= 3; ++k)
                all = all && std::fabs(LISTCOM.IHLST(k, i) - op[k - 1] * c.hkl[i - 1][k - 1]) < 0.5f;
        if (all) ++fitting;
    }
    EXPECT_EQ(fitting, 1);
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(UBCOM.CELL(i), c.cell[i - 1], 1.0e-3f * c.cell[i - 1]) << i;
    for (int i = 4; i <= 6; ++i) EXPECT_NEAR(UBCOM.CELL(i), c.cell[i - 1], 0.1f) << i;
    EXPECT_TRUE(saved());
}

// The halt icon (Ctrl-C on the terminal) ends a search that would run for
// minutes (100 A, ten reflections, a trial cell 1 % off), at the first look
// at the window's events or later on: a line says so, the command ends, and
// the matrix, the list's indices and the experiment file are as they were.
TEST_F(CommandTest, IndcIsHaltedAndLeavesEverythingAsItWas) {
    const centred_list c = centred_reflections(monoclinic_cell(100.0f), 0.01, 10, 59310);
    run(cell_and_list(c), "set-up");
    for (const int looks : {1, 20}) {
        SCOPED_TRACE(testing::Message() << "halt at look " << looks);
        run({{"INDC", TOL_PROMPT}}, "INDC");
        const std::vector<float> ub = ub_rows();
        const auto indices = LISTCOM.IHLST;
        stale();
        int seen = 0;
        // Pressed while the search looks at the window's events.
        env.win().push_event_when(platform::CB_HALT,
                                  [&] { return env.win().timer_callback == CB_LOOK && ++seen >= looks; });

        const Lines out = run({{"", nullptr}}, "INDC halted");

        EXPECT_TRUE(contains(out, " INDC halted by user: matrix, indices and experiment file are as before INDC"));
        EXPECT_FALSE(contains(out, "INDEXING HAS FAILED"));
        for (const std::string& l : out) EXPECT_EQ(l.find("The best solution"), std::string::npos) << l;
        EXPECT_EQ(ub_rows(), ub);
        EXPECT_EQ(LISTCOM.IHLST, indices);
        EXPECT_FALSE(saved());
        EXPECT_GE(seen, looks);
        EXPECT_EQ(env.win().halt_status, platform::STATUS_INACTIVE);  // dummy mode: as it was
    }
}

}  // namespace
