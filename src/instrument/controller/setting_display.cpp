#include "instrument/controller/setting_display.h"

#include "instrument/controller/PLOTSCAN.h"
#include "orientation/UBCALCS.h"
#include "platform/window.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "state/RUNCOM.h"
#include "state/motor_control.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr int32_t WAITING_AT = 0;
constexpr int32_t MOVING_TO = 10;
constexpr int32_t UNKNOWN = -2;   // the label of a setting not read back

// The action label shown last, -1 none yet.
int32_t g_shown = -1;
// The setting whose indices the action line shows, if it shows any.
bool g_indices_shown = false;
Arr1<float, 4> g_indices_at;
[[maybe_unused]] const bool shown_registered = register_reset([] {
    g_shown = -1;
    g_indices_shown = false;
});

bool full_layout() { return RUNCOM.RUN_MODE > 0; }

void value(int k, float v, int width, int decimals) {
    platform::window().set_field_value(widget_id(1, k), v, width, decimals);
}

void text(int k, std::string_view t) { platform::window().set_field_text(widget_id(1, k), t); }

// The indices field of the action line for a setting, under the matrix in
// use.  The index calculation sets tiny angles to zero in its argument: it
// gets a copy.
void show_indices(Arr1<float, 4> angl) {
    Arr1<float, 3> h;
    HCALC(angl, h);
    text(54, Line().f(h(1), 6, 1).f(h(2), 6, 1).f(h(3), 6, 1).str());
    g_indices_at = angl;
    g_indices_shown = true;
}

}  // namespace

void DISPLAY_ACTION(int32_t ICODE, RealsCref<4> ANGL) {
    if (!full_layout()) return;
    // A copy: the caller's setting is only shown here.
    Arr1<float, 4> angl;
    for (int i = 1; i <= 4; ++i) {
        angl(i) = ANGL(i);
        value(40 + i, ANGL(i), 7, 2);
    }
    show_indices(angl);
    const char* label = nullptr;
    switch (ICODE) {
        case WAITING_AT: label = "Waiting at:"; break;
        case 1: label = "Om-2th scan at:"; break;
        case 2: label = "Omega scan at:"; break;
        case 3: label = "Chi scan at:"; break;
        case 4: label = "Phi scan at:"; break;
        case 5: label = "2th scan at:"; break;
        case 8: label = "Sample Z scan at:"; break;
        case MOVING_TO: label = "Moving to:"; break;
        case 11: label = "Counting at:"; break;
        case 12: label = "Limit active at:"; break;
        default: break;
    }
    if (!label) return;
    text(40, label);
    g_shown = ICODE;
}

void show_drive_ended_by_error() {
    // A drive forgets the positions of the circles it sends off.
    if (g_shown == MOVING_TO) show_setting_read_back();
}

void show_setting_read_back() {
    bool all_read = true;
    Arr1<float, 4> read;
    for (int i = 1; i <= 4; ++i) {
        read(i) = POSCOM.STORED_POS(i);
        if (POSCOM.IFLAG(i) != 1) all_read = false;
    }
    if (all_read) {
        DISPLAY_ACTION(WAITING_AT, read);
        return;
    }
    if (!full_layout()) return;
    for (int i = 1; i <= 4; ++i) {
        if (POSCOM.IFLAG(i) == 1)
            value(40 + i, read(i), 7, 2);
        else
            text(40 + i, "?");
    }
    text(54, " ");
    g_indices_shown = false;
    text(40, "Position unknown:");
    g_shown = UNKNOWN;
}

void show_indices_of_matrix_in_use() {
    if (full_layout() && g_indices_shown) show_indices(g_indices_at);
    show_plotted_indices();
}

}  // namespace kelvor
