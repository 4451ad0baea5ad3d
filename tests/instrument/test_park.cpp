// Fixed positions: the park check, parking, the viewing positions.
#include <gtest/gtest.h>

#include "support/bench_fixture.h"
#include "instrument/Drive_fixed.h"
#include "instrument/Drive_positions.h"

using namespace kelvor;
using kelvor::test::Lines;

namespace {

// The constructor fills the park positions of motors 1 to 6, so every test starts with 2theta
// parking at 10, omega 0, and slits 5 and 6 at 2 and 3.
class Park : public test::Bench {
protected:
    Park() {
        const float park[6] = {10, 0, 0, 0, 2, 3};
        for (int m = 1; m <= 6; ++m) PARKCOM.PARK_POS(m) = park[m - 1];
    }
    // The instrument parked, with 2theta off by STEPS of the program's steps.
    void stand_parked(double tth_steps_off = 0.0) {
        sim::MotorSetup fine;
        // 200 model steps per degree, twice the program's 100, so a fraction of a program step can
        // stand: 1.5 program steps off puts 2theta at 10.015, which is 2003 whole model steps.
        fine.steps_per_unit = 200.0;
        model.setup_motor(1, fine);
        model.place(1, 10.0 + tth_steps_off / 100.0);
        // Omega is read relative to theta, so motor 2 at 5 with 2theta at 10 reads 5 - 10/2 = 0,
        // its park position.
        model.place(2, 5.0);
        model.place(5, 2.0);
        model.place(6, 3.0);
    }
    static size_t moves(const Lines& log) {
        size_t n = 0;
        // rfind with start 0 is a prefix test: only lines beginning with "move" are counted.
        for (const auto& l : log) n += l.rfind("move", 0) == 0;
        return n;
    }
};

}  // namespace

TEST_F(Park, CheckAllowsTwoSteps) {
    // 1.5 steps off passes and 2.5 below fails, so the tolerance lies between them.
    stand_parked(1.5);
    CHECK_PARK();
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    const Lines c = console();
    ASSERT_EQ(c.size(), 9u);
    EXPECT_EQ(c[2], " Checking motor positions, please wait:");
    EXPECT_EQ(c[3], "               MOTOR 1 Controller: 1     OK");

    // Without this the second check would be answered from the positions cached by the first.
    invalidate_position_cache();
    stand_parked(2.5);
    // Clearing the record makes console()[3] the motor 1 line of the second check.
    win().clear_record();
    CHECK_PARK();
    EXPECT_EQ(console()[3], " *****WARNING: MOTOR 1 Controller: 1 at  10.025 Park position is:   10.000");
    EXPECT_EQ(error_boxes(), Lines{"     Check odometers. If necessary use LDMT to reinitialise motor positions"});
    EXPECT_EQ(env.install_log().back(), "     Check odometers. If necessary use LDMT to reinitialise motor positions");
}

TEST_F(Park, SlitsWithoutMotorsAreTakenAsParked) {
    MOTCOM.SLITS_MOTORIZED = 0;
    stand_parked();
    CHECK_PARK();
    EXPECT_EQ(console().size(), 7u);   // two blank lines, the heading, four circles
    for (const auto& op : ops()) EXPECT_TRUE(op != "read 5" && op != "read 6") << op;
    EXPECT_FLOAT_EQ(POSCOM.STORED_POS(5), 2.0f);
    EXPECT_FLOAT_EQ(POSCOM.STORED_POS(6), 3.0f);
    // 2theta is moved away and the cache dropped so PARK has something to drive.
    model.place(1, 20.0);
    invalidate_position_cache();
    PARK();
    EXPECT_EQ(moves(ops()), 1u);   // the circles; the slits are not driven
}

TEST_F(Park, CirclesInOneDriveThenEachAuxiliaryMotor) {
    model.place(1, 30.0);
    model.place(5, 1.0);
    // With IMOTOR(7) at 0, no move for motor 7 appears in the log.
    MOTCOM.IMOTOR(7) = 0;
    PARK();
    Lines log = ops();
    std::erase_if(log, [](const std::string& l) { return l.rfind("move", 0) != 0; });
    EXPECT_EQ(log, (Lines{"move all 10.000 5.000 0.000 0.000", "move 5 2.000", "move 6 3.000"}));
}

TEST_F(Park, ParkPositionOutsideTheLimitsIsReported) {
    PARKCOM.PARK_POS(1) = 150.0f;
    PARK();
    // No move is made and IFATAL stays 0: the refusal is only a warning.
    EXPECT_EQ(moves(ops()), 0u);
    // The program's own note, broken between words.
    EXPECT_EQ(console(), test::warning_lines(
                             " The park position lies outside the present limits: the diffractometer was not parked",
                             Wrap::words));
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
}

TEST_F(Park, AMotorThatCannotBeParkedIsNamed) {
    // Slit 5 parks below its limits, phi is fixed by the operator: the
    // other motors are parked, each of the two named.
    model.place(1, 30.0);
    // Slit 6 is put away from its park position of 3 so that it needs its own move.
    model.place(6, 1.0);
    PARKCOM.PARK_POS(5) = -1.0f;
    PARK();
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    Lines log = ops();
    std::erase_if(log, [](const std::string& l) { return l.rfind("move", 0) != 0; });
    EXPECT_EQ(log, (Lines{"move all 10.000 5.000 0.000 0.000", "move 6 3.000"}));
    EXPECT_EQ(console(), warning(" Motor 5 could not be parked"));

    win().clear_record();
    POSCOM.FIXMOTOR(6) = true;
    // Slit 5 is made parkable again, so only motor 6 is named; only the last two console lines are
    // compared because the park writes other lines first.
    PARKCOM.PARK_POS(5) = 2.0f;
    PARK();
    Lines c = console();
    EXPECT_EQ(Lines(c.end() - 2, c.end()), warning(" Motor 6 could not be parked"));
}

TEST_F(Park, ViewingPositions) {
    PARKCOM.VIEW_POS(1) = 20.0f;
    PARKCOM.VIEW_POS(3) = 10.0f;
    PARKCOM.VIEW_POS(4) = 30.0f;
    struct Case {
        int n;
        float chi, phi;
    };
    for (const Case c : {Case{2, 10, 120}, Case{6, 190, 150}}) {
        SCOPED_TRACE(c.n);
        DRIVE_VIEW(c.n);
        EXPECT_FLOAT_EQ(ANGCOM.CANGL(3), c.chi);
        EXPECT_FLOAT_EQ(ANGCOM.CANGL(4), c.phi);
        // The model's positions must match CANGL, so the view angles were driven and not only
        // stored.
        EXPECT_NEAR(model.position(3), c.chi, 1e-9);
        EXPECT_NEAR(model.position(4), c.phi, 1e-9);
    }
}
