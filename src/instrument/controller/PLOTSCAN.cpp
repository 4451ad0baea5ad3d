// The scan plot of the last step scan: frame, scales, points and the fields
// beside it, with the indices of the setting.
#include "instrument/controller/PLOTSCAN.h"

#include <algorithm>
#include <string>

#include "orientation/UBCALCS.h"
#include "platform/plot.h"
#include "platform/window.h"
#include "kit/PLOTSCAN_draw.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/RUNCOM.h"
#include "state/graphics.h"
#include "state/reset.h"

namespace kelvor {

namespace {

platform::Plot& plot() { return platform::window().plot(); }

// The setting of the scan plotted last, whose indices the field beside the
// frame shows.
struct plotted_setting {
    bool shown = false;
    Arr1<float, 4> angles;
};
plotted_setting g_plotted;
[[maybe_unused]] const bool plotted_registered = register_reset([] { g_plotted = {}; });

// The indices field's text.
std::string indices_text(const Arr1<float, 3>& H) { return Line().f(H(1), 6, 1).f(H(2), 6, 1).f(H(3), 6, 1).str(); }

// A count of points that the arrays really hold: no more than declared.
int32_t points(int32_t NDIM, int32_t N) { return std::min(N, NDIM); }

// The scan-type field, 12 characters.
std::string scan_type(int32_t ISCAN) {
    const char* t = "Unknown";
    switch (ISCAN) {
        case 1: t = "Om-2th scan"; break;
        case 2: t = "Omega scan"; break;
        case 3: t = "Chi scan"; break;
        case 4: t = "Phi scan"; break;
        case 5: t = "2Theta scan"; break;
        case 8: t = "Sample Z"; break;
        default: break;
    }
    return pad_right(t, 12);
}

constexpr int AXIS_LABEL_CHARS = 8;   // F8.3

// A position label under the axis: one F8.3 number in a text of 25.
void axis_label(float x, float value) {
    plot().move(x, 0.5f * PLOTCOM.PLOT_YAXIS);
    plot().text(pad_right(fmt_f(value, AXIS_LABEL_CHARS, 3), 25));
}

// The count scale at the frame's left edge: ticks at the counts the top of
// the scale and its half stand for (the top, the highest count or 10, stands
// at 95 per cent of the height above the axis), each with its count; the
// axis itself is count 0.
void count_scale(float top) {
    const PLOTCOM_t& P = PLOTCOM;
    const float cw = CHARCOM.PLOT_CHARSIZE(1), ch = CHARCOM.PLOT_CHARSIZE(2);
    plot().colour(1);
    for (const float count : {0.5f * top, top}) {
        const float y = P.PLOT_YAXIS + P.PLOT_YSCALE * count;
        if (!(y > P.PLOT_YAXIS && y <= P.PLOT_YMAX)) continue;
        plot().move(0.0f, y);
        plot().line(0.6f * cw, y);
        const std::optional<int32_t> whole = int_part_checked(count);
        plot().move(cw, y - 0.35f * ch);
        plot().text(whole ? std::to_string(*whole) : std::string("*******"));
    }
}

}  // namespace

void PLOTSCAN(RealsRef<4> ANGLES, const float* XPOS, const float* Y, int32_t NDIM, int32_t N, int32_t ISCAN) {
    PLOTCOM_t& P = PLOTCOM;
    N = points(NDIM, N);
    if (N < 1) {
        // Nothing was scanned: an empty frame rather than a read before the arrays.
        plot().clear();
        plot().flush();
        return;
    }

    // Highest point; of equal counts the first wins.
    float TOP = 0.0f;
    int32_t IMAX = 1;
    for (int32_t i = 1; i <= N; ++i) {
        if (Y[i - 1] > TOP) {
            TOP = Y[i - 1];
            IMAX = i;
        }
    }
    if (TOP < 10.0f) TOP = 10.0f;

    // The scales use the frame bounds known before this plot.
    P.PLOT_YSPAN = P.PLOT_YMAX - P.PLOT_YAXIS;
    P.PLOT_YSCALE = 0.95f * P.PLOT_YSPAN / TOP;
    P.PLOT_X0 = XPOS[0];
    const float D = XPOS[N - 1] - XPOS[0];
    P.PLOT_XSCALE = D > 0.01f ? P.PLOT_XMAX / D : 100.0f * P.PLOT_XMAX;

    plot().clear();
    P.PLOT_XMAX = platform::Plot::XMAX;
    P.PLOT_YMAX = platform::Plot::YMAX;

    // Axis and five ticks.
    plot().colour(1);
    plot().move(0.0f, P.PLOT_YAXIS);
    plot().line(P.PLOT_XMAX, P.PLOT_YAXIS);
    for (int k = 0; k <= 4; ++k) {
        const float x = static_cast<float>(k) * 0.25f * P.PLOT_XMAX;
        plot().move(x, P.PLOT_YAXIS);
        plot().line(x, 0.9f * P.PLOT_YAXIS);
    }

    // Position labels: both ends and the three quarters between.
    plot().char_size(CHARCOM.PLOT_CHARSIZE(1), CHARCOM.PLOT_CHARSIZE(2));
    axis_label(0.0f, XPOS[0]);
    // The last label ends at the frame's right edge, so it is never cut.
    axis_label(std::max(0.0f, P.PLOT_XMAX - AXIS_LABEL_CHARS * CHARCOM.PLOT_CHARSIZE(1)), XPOS[N - 1]);
    for (int k = 1; k <= 3; ++k) {
        const float q = static_cast<float>(k) * 0.25f;
        axis_label(q * P.PLOT_XMAX - 0.07f * P.PLOT_XMAX, XPOS[0] + q * D);
    }

    count_scale(TOP);

    platform::Window& w = platform::window();
    const std::optional<int32_t> top_count = int_part_checked(Y[IMAX - 1]);
    const std::string max_text = Line("Max: ")
                                     .a(top_count ? fmt_i(*top_count, 7) : std::string(7, '*'))
                                     .a(" at ")
                                     .f(XPOS[IMAX - 1], 8, 3)
                                     .str();
    w.set_field_text(WIDCOM.IWID(1, 20), pad_right(max_text, 30));

    PLOT_DATA_SYMBOL(XPOS, Y, NDIM, N, 2);

    for (int i = 1; i <= 4; ++i) w.set_field_value(WIDCOM.IWID(1, 12 + i), ANGLES(i), 7, 2);
    w.set_field_text(WIDCOM.IWID(1, 18), scan_type(ISCAN));

    // The index calculation may set tiny angles to zero in its argument;
    // the caption shows the setting as the fields do, so it is taken first.
    Line setting("Angles:");
    for (int i = 1; i <= 4; ++i) setting.f(ANGLES(i), 8, 2);
    Arr1<float, 3> H;
    HCALC(ANGLES, H);
    const std::string hkl = indices_text(H);
    w.set_field_text(WIDCOM.IWID(1, 31), hkl);
    g_plotted.shown = true;
    for (int i = 1; i <= 4; ++i) g_plotted.angles(i) = ANGLES(i);

    // A picture of the frame alone carries what the fields around it show.
    plot().set_caption({{setting.str(), "hkl:   " + hkl},
                        {trim_right(scan_type(ISCAN)) + "   " + trim_right(max_text)}});
    plot().flush();
}

void show_plotted_indices() {
    if (!g_plotted.shown || RUNCOM.RUN_MODE <= 0) return;
    Arr1<float, 4> angles = g_plotted.angles;   // HCALC may set tiny angles to zero
    Arr1<float, 3> H;
    HCALC(angles, H);
    platform::window().set_field_text(WIDCOM.IWID(1, 31), indices_text(H));
}

}  // namespace kelvor
