// The drawing routines of the scan plot.
#include "kit/PLOTSCAN_draw.h"

#include <algorithm>

#include "platform/plot.h"
#include "platform/window.h"
#include "kit/fortran_format.h"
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

constexpr int PEAK_LABEL_CHARS = 9;   // F9.4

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

}  // namespace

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
