#include "shell/PLOTSCAN.h"

#include <algorithm>
#include <string>

#include "orientation/UBCALCS.h"
#include "platform/plot.h"
#include "platform/window.h"
#include "shell/kit/fortran_format.h"
#include "shell/kit/text_util.h"
#include "state/RUNCOM.h"
#include "state/graphics.h"

namespace kelvor {

namespace {

platform::Plot& plot() { return platform::window().plot(); }

// A count of points that the arrays really hold: no more than declared.
int32_t points(int32_t NDIM, int32_t N) { return std::min(N, NDIM); }

// v held between lo and hi; a value that is not a number (a failed fit)
// goes to lo rather than off the drawing.
float held(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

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
constexpr int PEAK_LABEL_CHARS = 9;   // F9.4

// A position label under the axis: one F8.3 number in a text of 25.
void axis_label(float x, float value) {
    plot().move(x, 0.5f * PLOTCOM.PLOT_YAXIS);
    plot().text(pad_right(fmt_f(value, AXIS_LABEL_CHARS, 3), 25));
}

// True when the segment from (ax,ay) to (bx,by) meets the rectangle
// [x0,x1] x [y0,y1] (Liang and Barsky's clipping).
bool segment_meets(float ax, float ay, float bx, float by, float x0, float y0, float x1, float y1) {
    float t0 = 0.0f, t1 = 1.0f;
    const float dx = bx - ax, dy = by - ay;
    const float p[4] = {-dx, dx, -dy, dy};
    const float q[4] = {ax - x0, x1 - ax, ay - y0, y1 - ay};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0f) {
            if (q[i] < 0.0f) return false;
            continue;
        }
        const float t = q[i] / p[i];
        if (p[i] < 0.0f) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

// True when anything drawn in the frame so far (a line, a filled square)
// meets the rectangle [x0,x1] x [y0,y1].
bool drawing_meets(float x0, float y0, float x1, float y1) {
    using K = platform::PlotCommand::Kind;
    float px = 0.0f, py = 0.0f;
    for (const platform::PlotCommand& c : plot().commands()) {
        if (c.kind == K::move) {
            px = c.x1;
            py = c.y1;
        } else if (c.kind == K::line) {
            if (segment_meets(px, py, c.x1, c.y1, x0, y0, x1, y1)) return true;
            px = c.x1;
            py = c.y1;
        } else if (c.kind == K::fill_rect) {
            const float rx0 = std::min(c.x1, c.x2), rx1 = std::max(c.x1, c.x2);
            const float ry0 = std::min(c.y1, c.y2), ry1 = std::max(c.y1, c.y2);
            if (rx0 <= x1 && rx1 >= x0 && ry0 <= y1 && ry1 >= y0) return true;
        }
    }
    return false;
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
    const std::string hkl = Line().f(H(1), 6, 1).f(H(2), 6, 1).f(H(3), 6, 1).str();
    w.set_field_text(WIDCOM.IWID(1, 31), hkl);

    // A picture of the frame alone carries what the fields around it show.
    plot().set_caption({{setting.str(), "hkl:   " + hkl},
                        {trim_right(scan_type(ISCAN)) + "   " + trim_right(max_text)}});
    plot().flush();
}

void PLOT_DATA_LINE(const float* X, const float* Y, int32_t NDIM, int32_t N, int32_t ICOLOUR) {
    const PLOTCOM_t& P = PLOTCOM;
    N = points(NDIM, N);
    if (N < 1) return;
    plot().colour(ICOLOUR);
    // The first point stands at the left edge, raised only from below.
    plot().move(0.0f, std::max(0.0f, P.PLOT_YAXIS + P.PLOT_YSCALE * Y[0]));
    for (int32_t i = 2; i <= N; ++i) {
        const float x = held(P.PLOT_XSCALE * (X[i - 1] - P.PLOT_X0), 0.0f, P.PLOT_XMAX);
        const float y = held(P.PLOT_YAXIS + P.PLOT_YSCALE * Y[i - 1], 0.0f, P.PLOT_YMAX);
        plot().line(x, y);
    }
    plot().flush();
}

void PLOT_DATA_SYMBOL(const float* X, const float* Y, int32_t NDIM, int32_t N, int32_t ICOLOUR) {
    const PLOTCOM_t& P = PLOTCOM;
    N = points(NDIM, N);
    if (N < 1) return;
    plot().colour(ICOLOUR);
    const float y1 = P.PLOT_YAXIS + P.PLOT_YSCALE * Y[0];
    plot().fill_rect(0.0f, y1 - 1.0f, 1.0f, y1 + 1.0f);
    for (int32_t i = 2; i <= N - 1; ++i) {
        float x = P.PLOT_XSCALE * (X[i - 1] - P.PLOT_X0);
        if (x < 0.0f) x = 1.0f;
        if (x > P.PLOT_XMAX) x = P.PLOT_XMAX - 1.0f;
        float y = P.PLOT_YAXIS + P.PLOT_YSCALE * Y[i - 1];
        if (y > P.PLOT_YMAX) y = P.PLOT_YMAX - 1.0f;
        // A point left of the frame (x set to 1) is not drawn.
        if (y > 1.0f && x > 1.0f) plot().fill_rect(x - 1.0f, y - 1.0f, x + 1.0f, y + 1.0f);
    }
    const float yn = P.PLOT_YAXIS + P.PLOT_YSCALE * Y[N - 1];
    plot().fill_rect(P.PLOT_XMAX - 1.0f, yn - 1.0f, P.PLOT_XMAX, yn + 1.0f);
    plot().flush();
}

void PLOT_MARKER(float X) {
    const PLOTCOM_t& P = PLOTCOM;
    const float x = P.PLOT_XSCALE * (X - P.PLOT_X0);
    // Outside the plotted range, or no position at all (a failed fit): nothing.
    if (!(x >= 0.0f && x <= P.PLOT_XMAX)) return;
    // The value stands upright beside the marker where nothing is drawn:
    // under the curve just above the axis, left of the marker or else right
    // of it, or else at the top of the frame.  Written upwards, the text
    // takes a character height left of its pen and its length above it.
    const float cw = CHARCOM.PLOT_CHARSIZE(1), ch = CHARCOM.PLOT_CHARSIZE(2);
    const float length = PEAK_LABEL_CHARS * cw;
    const float left = x - 1.0f, right = x + ch + 1.0f;
    const float low = P.PLOT_YAXIS + 2.0f, high = P.PLOT_YMAX - length - 2.0f;
    const float places[4][2] = {{left, low}, {right, low}, {left, high}, {right, high}};
    float pen_x = 0.9f * x, pen_y = 0.6f * P.PLOT_YMAX;  // where it stood when nothing else is free
    for (const auto& p : places) {
        const float x0 = p[0] - ch, y1 = p[1] + length;
        if (x0 < 0.0f || p[0] > P.PLOT_XMAX || p[1] < 0.0f || y1 > P.PLOT_YMAX) continue;
        if (drawing_meets(x0, p[1], p[0], y1)) continue;
        pen_x = p[0];
        pen_y = p[1];
        break;
    }
    plot().colour(1);
    plot().move(x, 0.8f * P.PLOT_YMAX);
    plot().line(x, P.PLOT_YMAX);
    plot().char_size(cw, ch);
    plot().move(pen_x, pen_y);
    plot().text(fmt_f(X, PEAK_LABEL_CHARS, 4), 90.0f);
    plot().flush();
}

void CLEAR_PLOT() {
    if (RUNCOM.RUN_MODE <= 0) return;
    plot().clear();
    plot().flush();
}

}  // namespace kelvor
