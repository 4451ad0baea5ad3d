// The scan plot against the coordinates, labels and field texts worked out
// by hand from the plotting rules.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "platform/plot.h"
#include "instrument/controller/PLOTSCAN.h"
#include "kit/PLOTSCAN_draw.h"
#include "state/RUNCOM.h"
#include "state/graphics.h"
#include "state/kelvor.h"
#include "support/test_env.h"

namespace kelvor {
namespace {

using Kind = platform::PlotCommand::Kind;

// One expected drawing command; texts are compared exactly.
struct Cmd {
    Kind kind;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int colour = 0;
    std::string text = {};
    float angle = 0;
};

Cmd clear() { return {Kind::clear}; }
Cmd colour(int c) { return {Kind::colour, 0, 0, 0, 0, c}; }
Cmd move(float x, float y) { return {Kind::move, x, y}; }
Cmd line(float x, float y) { return {Kind::line, x, y}; }
Cmd rect(float x1, float y1, float x2, float y2) { return {Kind::fill_rect, x1, y1, x2, y2}; }
Cmd size(float w, float h) { return {Kind::char_size, w, h}; }
Cmd text(std::string s, float angle = 0) { return {Kind::text, 0, 0, 0, 0, 0, std::move(s), angle}; }

// A position label: an F8.3 number in a text of 25 characters.
std::string label(const char* number) { return std::string(number) + std::string(17, ' '); }

void expect_commands(const std::vector<platform::PlotCommand>& got, const std::vector<Cmd>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("command " + std::to_string(i));
        const auto& g = got[i];
        const auto& w = want[i];
        ASSERT_EQ(g.kind, w.kind);
        EXPECT_NEAR(g.x1, w.x1, 1e-3);
        EXPECT_NEAR(g.y1, w.y1, 1e-3);
        EXPECT_NEAR(g.x2, w.x2, 1e-3);
        EXPECT_NEAR(g.y2, w.y2, 1e-3);
        EXPECT_EQ(g.colour, w.colour);
        EXPECT_EQ(g.text, w.text);
        EXPECT_EQ(g.angle, w.angle);
    }
}

// Field numbers of the plot row, as the window builder stores them.
int field(int k) { return WIDCOM.IWID(1, k); }

class PlotScan : public ::testing::Test {
protected:
    void SetUp() override {
        RUNCOM.RUN_MODE = 1;
        PLOTCOM.PLOT_XMAX = 300.0f;
        PLOTCOM.PLOT_YAXIS = 20.0f;
        PLOTCOM.PLOT_YMAX = 200.0f;
        CHARCOM.PLOT_CHARSIZE(1) = 6.0f;
        CHARCOM.PLOT_CHARSIZE(2) = 12.0f;
        for (int k : {13, 14, 15, 16, 18, 20, 31}) WIDCOM.IWID(1, k) = 500 + k;
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) UBCOM.UB(i, j) = i == j ? 0.1f : 0.0f;
        WAVECOM.WAVEL1 = 0.7107f;
    }
    const std::vector<platform::PlotCommand>& drawn() { return env.win().plot().commands(); }
    std::string text_of(int k) { return env.win().field_texts[field(k)]; }

    test::Env env;
    Arr1<float, 4> angles;
};

TEST_F(PlotScan, KnownScanIsDrawnAtTheWorkedCoordinates) {
    // Reflection 1 0 0 in the bisecting position: 2theta from the wavelength.
    angles(1) = 2.0f * std::asin(0.7107f * 0.1f / 2.0f) * 57.2958f;
    angles(2) = angles(3) = angles(4) = 0.0f;
    const float x[] = {10.0f, 10.5f, 11.0f, 11.5f, 12.0f};
    const float y[] = {5.0f, 40.0f, 100.0f, 40.0f, 5.0f};
    PLOTSCAN(angles, x, y, 5, 5, 2);

    // TOP 100: 1.71 plot units per count; D 2: 150 units per degree.
    EXPECT_FLOAT_EQ(PLOTCOM.PLOT_YSPAN, 180.0f);
    EXPECT_NEAR(PLOTCOM.PLOT_YSCALE, 1.71f, 1e-6);
    EXPECT_FLOAT_EQ(PLOTCOM.PLOT_XSCALE, 150.0f);
    EXPECT_FLOAT_EQ(PLOTCOM.PLOT_X0, 10.0f);
    expect_commands(drawn(), {
        clear(), colour(1),
        move(0, 20), line(300, 20),
        move(0, 20), line(0, 18), move(75, 20), line(75, 18), move(150, 20), line(150, 18),
        move(225, 20), line(225, 18), move(300, 20), line(300, 18),
        size(6, 12),
        move(0, 10), text(label("  10.000")),
        move(252, 10), text(label("  12.000")),   // its 8 characters end at the frame's edge
        move(54, 10), text(label("  10.500")),
        move(129, 10), text(label("  11.000")),
        move(204, 10), text(label("  11.500")),
        // The count scale: half the top and the top (95 per cent of the height).
        colour(1),
        move(0, 105.5f), line(3.6f, 105.5f), move(6, 101.3f), text("50"),
        move(0, 191), line(3.6f, 191), move(6, 186.8f), text("100"),
        colour(2),
        rect(0, 27.55f, 1, 29.55f),
        rect(74, 87.4f, 76, 89.4f),
        rect(149, 190, 151, 192),
        rect(224, 87.4f, 226, 89.4f),
        rect(299, 27.55f, 300, 29.55f),
    });
    EXPECT_EQ(text_of(20), "Max:     100 at   11.000      ");
    EXPECT_EQ(text_of(18), "Omega scan  ");
    EXPECT_EQ(text_of(31), "   1.0   0.0   0.0");
    EXPECT_NEAR(env.win().field_values[field(13)], angles(1), 1e-6);
    EXPECT_EQ(env.win().field_values[field(16)], 0.0);
    // The caption of a picture of the frame alone: what the fields show.
    const platform::PlotCaption& cap = env.win().plot().caption();
    EXPECT_EQ(cap.above, (std::vector<std::string>{"Angles:    4.07    0.00    0.00    0.00",
                                                   "hkl:      1.0   0.0   0.0"}));
    EXPECT_EQ(cap.below, (std::vector<std::string>{"Omega scan   Max:     100 at   11.000"}));
}

// A flat scan is scaled as if its top were 10 counts; counts too large for
// an integer still give a scale (asterisks), never an overflow.
TEST_F(PlotScan, CountScaleOfAFlatScanAndOfHugeCounts) {
    using K = platform::PlotCommand::Kind;
    auto scale_texts = [&] {
        std::vector<std::string> t;
        for (const auto& c : drawn())
            if (c.kind == K::text && c.angle == 0.0f && c.text.size() < 25) t.push_back(c.text);
        return t;
    };
    const float x[] = {1.0f, 2.0f, 3.0f};
    const float flat[] = {3.0f, 3.0f, 3.0f};
    PLOTSCAN(angles, x, flat, 3, 3, 3);
    EXPECT_EQ(scale_texts(), (std::vector<std::string>{"5", "10"}));
    const float huge[] = {1.0f, 5.0e9f, 1.0f};
    PLOTSCAN(angles, x, huge, 3, 3, 3);
    EXPECT_EQ(scale_texts(), (std::vector<std::string>{"*******", "*******"}));
    EXPECT_EQ(env.win().plot().caption().below, (std::vector<std::string>{"Chi scan   Max: ******* at    2.000"}));
    // Clearing the frame forgets the caption with the drawing.
    CLEAR_PLOT();
    EXPECT_TRUE(env.win().plot().caption().above.empty());
}

TEST_F(PlotScan, MaximumFieldAndHeightRules) {
    const float x[] = {1.0f, 2.0f, 3.0f};
    struct Case {
        const char* what;
        float y[3];
        const char* max_text;
        float first_y;   // plot height of the first point
    } cases[] = {
        // Below 10 counts the scale is that of 10: 3 counts stand at 28.5 % of the span.
        {"flat 3 counts", {3, 3, 3}, "Max:       3 at    1.000      ", 20 + 0.285f * 180},
        {"equal maxima, first wins", {7, 50, 50}, "Max:      50 at    2.000      ", 20 + 0.95f * 180 * 7 / 50},
        {"all zero", {0, 0, 0}, "Max:       0 at    1.000      ", 20},
        {"fractional count", {12.5f, 99.7f, 3}, "Max:      99 at    2.000      ", 20 + 0.95f * 180 * 12.5f / 99.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PLOTSCAN(angles, x, c.y, 3, 3, 1);
        EXPECT_EQ(text_of(20), c.max_text);
        const auto& first = drawn()[drawn().size() - 3];
        ASSERT_EQ(first.kind, Kind::fill_rect);
        EXPECT_NEAR((first.y1 + first.y2) / 2, c.first_y, 1e-3);
    }
}

TEST_F(PlotScan, ScanTypeTexts) {
    const float x[] = {0.0f, 1.0f};
    const float y[] = {1.0f, 2.0f};
    const std::pair<int, const char*> cases[] = {
        {1, "Om-2th scan "}, {2, "Omega scan  "}, {3, "Chi scan    "}, {4, "Phi scan    "},
        {5, "2Theta scan "}, {8, "Sample Z    "}, {6, "Unknown     "}, {7, "Unknown     "}, {0, "Unknown     "},
    };
    for (const auto& [iscan, shown] : cases) {
        PLOTSCAN(angles, x, y, 2, 2, iscan);
        EXPECT_EQ(text_of(18), shown) << "ISCAN " << iscan;
    }
}

TEST_F(PlotScan, OnePointScanIsHalfSquaresAtBothEdges) {
    const float x[] = {5.0f};
    const float y[] = {20.0f};
    PLOTSCAN(angles, x, y, 1, 1, 3);
    EXPECT_FLOAT_EQ(PLOTCOM.PLOT_XSCALE, 30000.0f);
    const std::vector<platform::PlotCommand> tail(drawn().end() - 3, drawn().end());
    const float yp = 20 + 0.95f * 180;
    expect_commands(tail, {colour(2), rect(0, yp - 1, 1, yp + 1), rect(299, yp - 1, 300, yp + 1)});
    // Both end labels show the one position.
    EXPECT_EQ(drawn()[16].text, label("   5.000"));
    EXPECT_EQ(drawn()[18].text, label("   5.000"));
}

TEST_F(PlotScan, NoPointsGiveAnEmptyFrameAndNoReadBeforeTheArrays) {
    const float x[] = {1.0f, 2.0f};
    const float y[] = {1.0f, 2.0f};
    PLOTSCAN(angles, x, y, 2, 2, 2);
    env.win().field_texts.clear();
    PLOTSCAN(angles, x, y, 2, 0, 2);
    expect_commands(drawn(), {clear()});
    EXPECT_TRUE(env.win().field_texts.empty());
    // More points asked for than the arrays hold: only the declared ones are used.
    PLOTSCAN(angles, x, y, 2, 5, 2);
    EXPECT_FLOAT_EQ(PLOTCOM.PLOT_XSCALE, 300.0f);
    EXPECT_EQ(text_of(20), "Max:       2 at    2.000      ");
}

TEST_F(PlotScan, FittedLineIsHeldInsideTheFrame) {
    const float x[] = {10.0f, 12.0f};
    const float y[] = {0.0f, 100.0f};
    PLOTSCAN(angles, x, y, 2, 2, 2);   // 150 units per degree, 1.71 per count
    const size_t before = drawn().size();
    const float lx[] = {9.0f, 9.5f, 11.0f, 13.0f};
    const float ly[] = {-50.0f, -50.0f, 150.0f, 50.0f};
    PLOT_DATA_LINE(lx, ly, 4, 4, 5);
    const std::vector<platform::PlotCommand> added(drawn().begin() + static_cast<long>(before), drawn().end());
    expect_commands(added, {
        colour(5),
        move(0, 0),           // first point: at the left edge, raised from below
        line(0, 0),           // left of the frame and below it
        line(150, 200),       // above the frame: along the upper edge
        line(300, 105.5f),    // right of the frame
    });
    // A fit that failed at some points: they are held at the lower bounds,
    // never drawn at positions that are not numbers.
    const float nan = std::nanf("");
    const float bx[] = {10.0f, nan, 11.0f};
    const float by[] = {nan, 50.0f, nan};
    const size_t before_nan = drawn().size();
    PLOT_DATA_LINE(bx, by, 3, 3, 5);
    const std::vector<platform::PlotCommand> held(drawn().begin() + static_cast<long>(before_nan), drawn().end());
    expect_commands(held, {colour(5), move(0, 0), line(0, 105.5f), line(150, 0)});
    // The first point is raised only from below: above the frame it stays.
    const float hy[] = {500.0f, 1.0f};
    PLOT_DATA_LINE(lx, hy, 4, 1, 3);
    EXPECT_NEAR(drawn().back().y1, 20 + 1.71f * 500, 1e-2);
}

TEST_F(PlotScan, SymbolsLeftOfTheFrameOrBelowItAreNotDrawn) {
    const float x[] = {10.0f, 12.0f};
    const float y[] = {0.0f, 100.0f};
    PLOTSCAN(angles, x, y, 2, 2, 2);
    const size_t before = drawn().size();
    // Inner points: one left of the frame, one right of it, one far above,
    // one under the axis.
    const float sx[] = {10.0f, 9.0f, 13.0f, 11.0f, 10.5f, 12.0f};
    const float sy[] = {10.0f, 10.0f, 10.0f, 1000.0f, -20.0f, 10.0f};
    PLOT_DATA_SYMBOL(sx, sy, 6, 6, 2);
    const std::vector<platform::PlotCommand> added(drawn().begin() + static_cast<long>(before), drawn().end());
    const float y10 = 20 + 17.1f;
    expect_commands(added, {
        colour(2),
        rect(0, y10 - 1, 1, y10 + 1),
        rect(298, y10 - 1, 300, y10 + 1),   // held at the right edge
        rect(149, 198, 151, 200),           // held under the upper edge
        rect(299, y10 - 1, 300, y10 + 1),
    });
}

TEST_F(PlotScan, MarkerInsideAndOutsideThePlottedRange) {
    const float x[] = {10.0f, 12.0f};
    const float y[] = {0.0f, 100.0f};
    PLOTSCAN(angles, x, y, 2, 2, 2);
    const size_t before = drawn().size();
    PLOT_MARKER(9.99f);
    PLOT_MARKER(12.01f);
    PLOT_MARKER(std::nanf(""));   // a fit that found no peak
    EXPECT_EQ(drawn().size(), before);
    PLOT_MARKER(10.0f);
    PLOT_MARKER(11.0f);
    const std::vector<platform::PlotCommand> added(drawn().begin() + static_cast<long>(before), drawn().end());
    expect_commands(added, {
        // Right of a marker at the left edge, left of any other, just above the axis.
        colour(1), move(0, 160), line(0, 200), size(6, 12), move(13, 22), text("  10.0000", 90),
        colour(1), move(150, 160), line(150, 200), size(6, 12), move(149, 22), text("  11.0000", 90),
    });
}

TEST_F(PlotScan, ClearPlotOnlyInModeOne) {
    const float x[] = {10.0f, 12.0f};
    const float y[] = {0.0f, 100.0f};
    PLOTSCAN(angles, x, y, 2, 2, 2);
    const size_t drawn_before = drawn().size();
    for (int mode : {0, -1}) {
        RUNCOM.RUN_MODE = mode;
        CLEAR_PLOT();
        EXPECT_EQ(drawn().size(), drawn_before) << "mode " << mode;
    }
    RUNCOM.RUN_MODE = 1;
    CLEAR_PLOT();
    expect_commands(drawn(), {clear()});
}



// The peak's value is written where nothing of the scan is drawn, also for
// a broad peak, whose curve passes where the value once stood; and the
// last position label ends inside the frame.
TEST_F(PlotScan, LabelsStayClearOfTheCurveAndInsideTheFrame) {
    using K = platform::PlotCommand::Kind;
    for (float width : {0.06f, 0.18f, 0.5f}) {
        constexpr int N = 41;
        float x[N], y[N];
        for (int i = 0; i < N; ++i) {
            x[i] = 12.0f + 0.05f * static_cast<float>(i);
            const float d = (x[i] - 13.0f) / width;
            y[i] = 30.0f + 2500.0f * std::exp(-0.5f * d * d);
        }
        PLOTSCAN(angles, x, y, N, N, 2);
        PLOT_DATA_LINE(x, y, N, N, 5);
        PLOT_MARKER(13.0f);
        const std::vector<platform::PlotCommand> cmds = drawn();
        float px = 0, py = 0, cw = 0, ch = 0;
        std::vector<std::array<float, 4>> ink;   // segments and squares: x0, y0, x1, y1
        bool found = false;
        for (const auto& c : cmds) {
            if (c.kind == K::move) {
                px = c.x1;
                py = c.y1;
            } else if (c.kind == K::line) {
                ink.push_back({px, py, c.x1, c.y1});
                px = c.x1;
                py = c.y1;
            } else if (c.kind == K::fill_rect) {
                ink.push_back({c.x1, c.y1, c.x2, c.y2});
            } else if (c.kind == K::char_size) {
                cw = c.x1;
                ch = c.y1;
            } else if (c.kind == K::text && c.angle == 0.0f && c.text.find("14.000") != std::string::npos) {
                EXPECT_LE(px + 8 * cw, PLOTCOM.PLOT_XMAX) << width;
            } else if (c.kind == K::text && c.angle == 90.0f) {
                found = true;
                // The upright text's box: a character height left of the pen,
                // nine characters above it.  No stroke or square of the
                // scan may pass through it (sampled finely along each).
                const float x0 = px - ch, x1 = px, y0 = py, y1 = py + 9 * cw;
                for (const auto& s : ink) {
                    for (int k = 0; k <= 200; ++k) {
                        const float t = k / 200.0f;
                        const float sx = s[0] + t * (s[2] - s[0]), sy = s[1] + t * (s[3] - s[1]);
                        const bool inside = sx > x0 && sx < x1 && sy > y0 && sy < y1;
                        EXPECT_FALSE(inside) << "width " << width << " at " << sx << "," << sy;
                        if (inside) break;
                    }
                }
                EXPECT_GE(x0, 0.0f);
                EXPECT_LE(y1, PLOTCOM.PLOT_YMAX);
            }
        }
        EXPECT_TRUE(found) << width;
    }
}

}  // namespace
}  // namespace kelvor
