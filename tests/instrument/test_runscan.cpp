// Step scans of the test family against the instrument model: the drive to
// the start, the points the motors visit, the counts at each, the limit test
// of the end, refused scans, and the halt in the middle of a scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/bench_fixture.h"
#include "instrument/Interface.h"

using namespace kelvor;
using kelvor::test::Lines;

namespace {

class Runscan : public test::Bench {
protected:
    Runscan() {
        model.place(1, 20.0);
        model.place(2, 10.0);  // omega 0 from the bisecting position
        model.place(3, 30.0);
        model.place(4, 40.0);
        model.place(8, 1.0);
        MOTCOM.IMOTOR(8) = 1;
        MOTCOM.STPDG(8) = 100.0f;
        limits(8, -2, 2);
        // Counts per second: ten times the omega motor's position.
        model.set_noise_free(true);
        model.set_rate([](const sim::CounterView& v) { return 10.0 * v.motors[1]; });
    }

    struct Result {
        int32_t axis = 0;
        int32_t ierr = -1;
        float used = 0.0f;
        ScanCounts counts;
        ScanAngles angles;
    };
    Result scan(int32_t axis, float step, int32_t n, int32_t nocentre = 0, float time = 1.0f) {
        Result r;
        r.axis = axis;
        RUNSCAN(r.axis, step, time, n, r.counts, r.ierr, r.used, nocentre, r.angles);
        return r;
    }
    static Lines only(const Lines& ops, const std::string& prefix) {
        Lines out;
        for (const auto& o : ops)
            if (o.rfind(prefix, 0) == 0) out.push_back(o);
        return out;
    }
};

}  // namespace

TEST_F(Runscan, CentredOmegaScanCountsAtEachPoint) {
    const Result r = scan(2, 0.5f, 5);
    EXPECT_EQ(r.ierr, 0);
    EXPECT_EQ(r.axis, 2);
    EXPECT_FLOAT_EQ(r.used, 1.0f);
    const Lines o = ops();
    EXPECT_EQ(only(o, "move"), (Lines{"move 2 9.000", "move 2 9.500", "move 2 10.000", "move 2 10.500",
                                      "move 2 11.000"}));
    EXPECT_EQ(only(o, "count").size(), 5u);
    // The first point at the start; omega 9 to 11 in the model's motor units.
    for (int i = 1; i <= 5; ++i) {
        EXPECT_FLOAT_EQ(r.angles(i), -1.0f + 0.5f * static_cast<float>(i - 1)) << i;
        EXPECT_EQ(r.counts(i), 90 + 5 * (i - 1)) << i;
    }
    EXPECT_EQ(r.counts(6), 0);
    EXPECT_NEAR(model.position(2), 11.0, 1e-9);
    // The cache forgot omega: the next read asks the model.
    EXPECT_EQ(POSCOM.IFLAG(2), 0);
    EXPECT_NEAR(field(52), 110.0, 1e-3);
    EXPECT_EQ(field_text(40), "Waiting at:");
    EXPECT_FALSE(win().plot().commands().empty());
    EXPECT_FALSE(model.shutter_open());
    EXPECT_TRUE(console().empty());
}

TEST_F(Runscan, AxesMoveTheirMotors) {
    struct Case {
        int32_t axis;
        int32_t nocentre;
        int32_t axis_after;
        Lines moves;  // after the drive to the start
        double tth, omega, height;  // model positions at the end
    };
    const Case cases[] = {
        // Theta/2theta: the omega motor follows by half the step.
        {1, 0, 1, {"move 1 20.000", "move 2 10.000", "move 1 20.200", "move 2 10.100"}, 20.2, 10.1, 1.0},
        // 2theta alone: the omega motor keeps its place, also at the start.
        {5, 0, 1, {"move 1 20.000", "move 1 20.200"}, 20.2, 10.0, 1.0},
        {5, 1, 1, {"move 1 20.200", "move 1 20.400"}, 20.4, 10.0, 1.0},
        {8, 0, 8, {"move 8 1.000", "move 8 1.200"}, 20.0, 10.0, 1.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        model.place(1, 20.0);
        model.place(2, 10.0);
        model.place(8, 1.0);
        for (int m = 1; m <= 8; ++m) POSCOM.IFLAG(m) = 0;
        ops();
        const Result r = scan(c.axis, 0.2f, 3, c.nocentre);
        EXPECT_EQ(r.ierr, 0);
        EXPECT_EQ(r.axis, c.axis_after);
        const Lines moves = only(ops(), "move");
        ASSERT_GE(moves.size(), c.moves.size());
        EXPECT_EQ(Lines(moves.end() - static_cast<long>(c.moves.size()), moves.end()), c.moves);
        EXPECT_NEAR(model.position(1), c.tth, 1e-9);
        EXPECT_NEAR(model.position(2), c.omega, 1e-9);
        EXPECT_NEAR(model.position(8), c.height, 1e-9);
        EXPECT_NEAR(r.angles(3) - r.angles(1), 0.4f, 1e-5);
    }
}

TEST_F(Runscan, RefusedScansSayWhyAndCountNothing) {
    struct Case {
        int32_t axis;
        float step;
        int32_t n;
        int32_t ierr;
        std::string warning;
    };
    const Case cases[] = {
        {2, 0.1f, 502, 4, "*** Error calling runscan:   502 steps requested              Max allowed: 501"},
        {2, 0.1f, 0, 4, "*** Error calling runscan:     0 steps requested              Max allowed: 501"},
        {6, 0.1f, 5, 4, "*** Error calling runscan: scan axis   6 cannot be scanned"},
        // Omega from 0 to 100 from the bisecting position: past its limit of 90.
        {2, 1.0f, 101, 1, "Scan refused: its end is out of limits at   20.00  100.00   30.00   40.00"},
        {8, 0.5f, 11, 1, "Scan refused: its end is out of limits at    6.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        win().clear_record();
        ops();
        const Result r = scan(c.axis, c.step, c.n, 1);
        EXPECT_EQ(r.ierr, c.ierr);
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
        EXPECT_EQ(console(), warning(c.warning));
        EXPECT_TRUE(only(ops(), "count").empty());
    }
}

TEST_F(Runscan, HaltInTheMiddleOfAScan) {
    ops();
    // The operator presses the halt icon while the first point counts.
    model.on_operation("count", [this] { win().push_event(platform::CB_HALT); });
    scan(3, 0.1f, 9, 1);
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    const Lines o = ops();
    EXPECT_EQ(only(o, "count").size(), 1u);
    EXPECT_NE(std::find(o.begin(), o.end(), "stop"), o.end());
    EXPECT_EQ(error_boxes(), Lines{"Diffractometer halted by user"});
    EXPECT_TRUE(win().plot().commands().empty());
}
