// The indices fields of the status panel (the action line's and the scan
// plot's) follow the matrix in use: INDC kept, LSQ, or INDC turned down,
// typed as an operator would, with the panel of the full layout.
#include <cmath>
#include <cstdio>

#include "commands_fixture.h"
#include "instrument/controller/PLOTSCAN.h"
#include "instrument/controller/setting_display.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "orientation/centred_lists.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

std::string fixed(double v) {
    char s[32];
    std::snprintf(s, sizeof s, " %.4f", v);
    return s;
}

// A line typed at the prompt, in the full layout, where the prompt is the
// real mode's: the dialogue's own prompt is checked by its code pending.
Lines typed(Env& env, const std::string& line, bool pending) {
    int32_t exitflag = -1;
    const Lines out = type_command(env.win(), line, exitflag);
    EXPECT_EQ(FLOWCOM.PENDING_CMD != 0, pending) << "after '" << line << "'";
    return out;
}

// What the indices fields show for integral indices.
std::string shown(const std::array<float, 3>& h) {
    return Line().f(h[0], 6, 1).f(h[1], 6, 1).f(h[2], 6, 1).str();
}

}  // namespace

// Ten reflections of a 40 A crystal and a trial cell 1 % off.  The panel
// shows list entry 1's setting, as the last move and the last scan left it,
// with the indices of the trial cell's matrix (no lattice point).  INDC
// turned down leaves them; INDC kept and LSQ show the crystal's indices of
// that reflection at once, as the list holds them, in both fields.  A field
// that shows no indices (a setting not read back) stays empty.
TEST_F(CommandTest, PanelIndicesFollowTheMatrixInUse) {
    const centred_list c = centred_reflections(monoclinic_cell(40.0f), 0.01, 10, 59310);
    std::vector<Step> steps = {{"CELL", "CELL: Input new cell>"}};
    std::string cell;
    for (const float p : c.trial) cell += fixed(p);
    steps.push_back({cell, nullptr});
    steps.push_back({"INA", "INA: Enter angles>"});
    for (const auto& s : c.settings)
        steps.push_back({fixed(s[0]) + fixed(s[1]) + fixed(s[2]) + fixed(s[3]), "INA: Enter angles>"});
    steps.push_back({"", nullptr});
    run(steps, "CELL and INA");

    RUNCOM.RUN_MODE = 1;
    CREATE_REAL_MASTER();
    Arr1<float, 4> at;
    for (int i = 1; i <= 4; ++i) at(i) = LISTCOM.ANGLST(i, 1);
    DISPLAY_ACTION(0, at);
    const float x[3] = {-0.5f, 0.0f, 0.5f}, y[3] = {10.0f, 200.0f, 12.0f};
    PLOTSCAN(at, x, y, 3, 3, 2);
    const int action = widget_id(1, 54), plotted = widget_id(1, 31);
    auto& fields = env.win().field_texts;
    const std::string trial = fields[action];
    ASSERT_EQ(fields[plotted], trial);

    // Turned down, INDC leaves the panel as it found it.
    typed(env, "INDC", true);
    typed(env, "", true);
    typed(env, "N", false);
    EXPECT_EQ(fields[action], trial);
    EXPECT_EQ(fields[plotted], trial);

    typed(env, "INDC", true);
    typed(env, "", true);
    typed(env, "Y", false);
    std::array<float, 3> h;
    for (int k = 1; k <= 3; ++k) h[k - 1] = std::round(LISTCOM.IHLST(k, 1));
    EXPECT_NE(shown(h), trial);
    EXPECT_EQ(fields[action], shown(h));
    EXPECT_EQ(fields[plotted], shown(h));
    typed(env, "LSQ", false);
    EXPECT_EQ(fields[action], shown(h));
    EXPECT_EQ(fields[plotted], shown(h));

    // And so it does under the crystal's matrix.
    const std::string crystal = fields[action];
    typed(env, "INDC", true);
    typed(env, "", true);
    typed(env, "N", false);
    EXPECT_EQ(fields[action], crystal);
    EXPECT_EQ(fields[plotted], crystal);

    // No setting read back: the action line shows no indices, and a new
    // matrix gives it none.
    for (int i = 1; i <= 4; ++i) POSCOM.IFLAG(i) = 0;
    show_setting_read_back();
    ASSERT_EQ(fields[action], " ");
    typed(env, "CELL", true);
    typed(env, cell, false);
    EXPECT_EQ(fields[action], " ");
    EXPECT_EQ(fields[plotted], trial);
}
