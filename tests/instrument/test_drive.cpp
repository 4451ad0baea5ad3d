// Driving the circles with verification against the instrument model: the
// drive that arrives, re-reads and re-drives, the drive that never arrives,
// the shutter before the direct beam, the halt, limits and fixed circles.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "support/bench_fixture.h"
#include "instrument/Drive.h"
#include "instrument/Drive_positions.h"
#include "platform/window.h"

using namespace kelvor;
using kelvor::test::Lines;

namespace {

class Drives : public test::Bench {
protected:
    int32_t drivep(int32_t iprint = 0) {
        int32_t ierr = -1;
        DRIVEP(iprint, ierr);
        return ierr;
    }
    int32_t drive(int m, float angle, int32_t mode = 0) {
        int32_t ierr = -1;
        DRIVE(m, angle, 0, mode, ierr);
        return ierr;
    }
    static size_t count_prefix(const Lines& l, const std::string& prefix) {
        size_t n = 0;
        for (const auto& s : l) n += s.rfind(prefix, 0) == 0;
        return n;
    }
};

const std::string TARGETS = "  20.00000   5.00000  30.00000  40.00000";
const std::string SHORT = "  20.00000   5.00000  29.98000  40.00000";

}  // namespace

TEST_F(Drives, DriveThatArrives) {
    cangl(20.004f, 5.0f, 30.0f, 40.0f);
    EXPECT_EQ(drivep(), 0);
    // Omega goes to the controller as an absolute position; the targets are
    // rounded to whole steps of 1/100 degree.
    const Lines log = ops();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(count_prefix(log, "move"), 1u);
    EXPECT_EQ(log[5], "move all 20.000 15.000 30.000 40.000");
    EXPECT_EQ(model.position_steps(1), 2000);
    EXPECT_EQ(model.position_steps(2), 1500);
    EXPECT_FLOAT_EQ(ANGCOM.CANGL(1), 20.0f);
    EXPECT_FLOAT_EQ(ANGCOM.CANGL(2), 5.0f);   // theta-relative again
    EXPECT_TRUE(console().empty());
    EXPECT_EQ(field_text(40), "Waiting at:");
    EXPECT_NEAR(field(43), 30.0, 1e-4);
    // A second drive to where the circles stand sends nothing.
    EXPECT_EQ(drivep(), 0);
    EXPECT_EQ(count_prefix(ops(), "move"), 0u);
}

TEST_F(Drives, MotorThatStopsShortIsReadAgainAndDrivenAgain) {
    model.stop_short(3, 2, 1);
    cangl(20, 5, 30, 40);
    EXPECT_EQ(drivep(), 0);
    const std::string head = "     Target of motor 3 not reached in DRIVEP";
    Lines expected = warning(head + ",  Targets were:" + TARGETS + " actual:" + SHORT + "  Attempting to read again");
    append(expected,
           warning(head + ", Targets were:" + TARGETS + " actual:" + SHORT + " Re-issuing drive instruction"));
    // The recovery line is cut at the console's 80 columns, as a warning's
    // text is; the install log has it in one line.
    const std::string recovered = "     Recovered from error in DRIVEP. Now at: " + TARGETS;
    const Lines wrapped = warning(recovered);
    expected.insert(expected.end(), wrapped.begin() + 1, wrapped.end());
    EXPECT_EQ(console(), expected);
    EXPECT_EQ(env.install_log().back(), recovered);

    const Lines log = ops();
    EXPECT_EQ(count_prefix(log, "move all"), 1u);
    EXPECT_EQ(count_prefix(log, "move 3 30.000"), 1u);   // only the motor that missed
    EXPECT_EQ(model.position_steps(3), 3000);
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
}

TEST_F(Drives, MotorThatNeverArrivesEndsInAnErrorAfterTheFifthAttempt) {
    model.stop_short(3, 2, -1);
    cangl(20, 5, 30, 40);
    drivep();
    const std::string text =
        "     Target of motor 3 not reached in DRIVEP, Targets were:" + TARGETS + " actual:" + SHORT;
    const Lines c = console();
    EXPECT_EQ(count_prefix(c, " **********WARNING"), 5u);   // one re-read, four re-drives
    // The last warning ends the console; the error itself stands in its box.
    const Lines last = warning(text + " Re-issuing drive instruction");
    EXPECT_EQ(Lines(c.end() - static_cast<long>(last.size()), c.end()), last);
    EXPECT_EQ(error_boxes(), Lines{text});
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    const Lines log = ops();
    EXPECT_EQ(count_prefix(log, "move all"), 1u);
    EXPECT_EQ(count_prefix(log, "move 3"), 4u);
}

TEST_F(Drives, ShutterClosesBefore2thetaNearsOrCrossesTheDirectBeam) {
    struct Case {
        float to;
        bool closes;
    };
    for (const Case c : {Case{-10.0f, true}, Case{0.5f, true}, Case{20.0f, false}}) {
        SCOPED_TRACE(c.to);
        model.place(1, 10.0);
        model.place(2, 5.0);   // omega 0 from the bisecting position
        invalidate_position_cache();
        model.command_shutter(true);
        SHUTCOM.SHUTTER_STATE = 1;
        ops();
        cangl(c.to, 0, 0, 0);
        drivep();
        const Lines log = ops();
        size_t close = log.size(), move = log.size();
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i] == "shutter close" && close == log.size()) close = i;
            if (log[i].rfind("move", 0) == 0 && move == log.size()) move = i;
        }
        ASSERT_LT(move, log.size());
        if (c.closes) {
            EXPECT_LT(close, move);
            EXPECT_FALSE(model.shutter_open());
            EXPECT_EQ(field_text(48), "Shutter: closed");
        } else {
            EXPECT_EQ(close, log.size());
            EXPECT_TRUE(model.shutter_open());
        }
        EXPECT_NEAR(model.position(1), c.to, 1e-9);
    }
}

TEST_F(Drives, HaltDuringTheWaitStopsEveryMotorAndEndsTheDrive) {
    model.command_shutter(true);
    SHUTCOM.SHUTTER_STATE = 1;
    ops();
    // The operator presses the halt icon twice, half a second into the move.
    model.on_operation("move", [this] {
        clock.advance(500);
        win().push_event(platform::CB_HALT);
        win().push_event(platform::CB_HALT);
    });
    cangl(40, 0, 80, 0);
    drivep();
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(error_boxes(), Lines{"Diffractometer halted by user"});
    const Lines log = ops();
    EXPECT_EQ(count_prefix(log, "stop"), 1u);
    EXPECT_EQ(count_prefix(log, "move"), 1u);   // nothing is driven again
    EXPECT_EQ(log.back(), "shutter read");      // the last thing the halt does
    EXPECT_FALSE(model.any_moving());
    EXPECT_NEAR(model.position(1), 10.0, 1e-9);   // 20 degrees a second for half a second
    EXPECT_FALSE(model.shutter_open());
    EXPECT_EQ(field_text(40), "Waiting at:");
    EXPECT_NEAR(field(41), 10.0, 1e-4);
    for (int m = 1; m <= NMOTORS_MAX; ++m) EXPECT_EQ(POSCOM.IFLAG(m), 0) << m;
    // The wait's timer is off again.
    EXPECT_EQ(win().timer_callback, 0);
}

// A drive that ends on an error leaves no "Moving to:" behind: the panel
// says where the circles were last read, whether the controller fell silent
// during the move (nothing newer can be read) or a motor never arrived.
TEST_F(Drives, PanelAfterADriveThatEndsOnAnError) {
    struct Case {
        const char* what;
        bool one_motor;   // DRIVE of chi, else DRIVEP
        bool silent;      // else chi always stops 2 steps short
        const char* label;
        float shown[4];   // NAN: "?", a circle the drive sent off and nothing read back since
    };
    const Case cases[] = {
        {"DRIVEP, controller silent", false, true, "Position unknown:", {NAN, NAN, NAN, NAN}},
        {"DRIVE, controller silent", true, true, "Position unknown:", {10, 2, NAN, 30}},
        {"DRIVEP, chi never arrives", false, false, "Waiting at:", {20, 5, 29.98f, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FLOWCOM.IFATAL = 0;
        model.fail_reads(0, 0);
        for (int m = 1; m <= 4; ++m) model.place(m, std::array<double, 4>{10, 7, 20, 30}[m - 1]);
        invalidate_position_cache();
        if (c.silent)
            model.on_operation("move", [this] { model.fail_reads(0, 1000); });
        else
            model.stop_short(3, 2, -1);
        if (c.one_motor) {
            drive(3, 30.0f);
        } else {
            cangl(20, 5, 30, 40);
            drivep();
        }
        EXPECT_EQ(FLOWCOM.IFATAL, 1);
        EXPECT_EQ(field_text(40), c.label);
        for (int k = 1; k <= 4; ++k) {
            if (std::isnan(c.shown[k - 1]))
                EXPECT_EQ(field_text(40 + k), "?") << k;
            else
                EXPECT_NEAR(field(40 + k), c.shown[k - 1], 1e-4) << k;
        }
        // Indices of a setting partly unknown are not shown.
        if (std::string(c.label) != "Waiting at:") {
            EXPECT_EQ(field_text(54), " ");
        }
    }
}

TEST_F(Drives, SettingsThatCannotBeDriven) {
    cangl(200, 0, 0, 0);
    EXPECT_EQ(drivep(0), 1);
    EXPECT_TRUE(console().empty());
    EXPECT_EQ(drivep(1), 1);
    EXPECT_EQ(console(), Lines{" *****Angles out of bounds:   200.000    0.000    0.000    0.000"});
    win().clear_record();
    POSCOM.FIXMOTOR(4) = true;
    cangl(20, 0, 0, 0);
    EXPECT_EQ(drivep(0), 3);
    EXPECT_EQ(console(), Lines{" *****At least one of the circles is set Fixed. No drive executed"});
    EXPECT_EQ(count_prefix(ops(), "move"), 0u);
}

TEST_F(Drives, OneStepIsNotDrivenByDrivepButIsByDrive) {
    model.place(4, 0.01);   // one step of phi
    cangl(0, 0, 0, 0);
    drivep();
    EXPECT_EQ(count_prefix(ops(), "move"), 0u);
    EXPECT_EQ(drive(4, 0.0f), 0);
    EXPECT_EQ(ops().back(), "read 4");   // the arrival read
    EXPECT_EQ(model.position_steps(4), 0);
}

TEST_F(Drives, DriveOf2thetaMovesOmegaByHalfInOneRequest) {
    model.place(2, 3.0);   // omega 3 from the bisecting position
    EXPECT_EQ(drive(1, 30.0f), 0);
    const Lines log = ops();
    EXPECT_EQ(count_prefix(log, "move all 30.000 18.000 0.000 0.000"), 1u);
    EXPECT_FLOAT_EQ(RDMTR(2), 3.0f);
    EXPECT_TRUE(console().empty());
}

TEST_F(Drives, DriveOfChiUnwindsByWholeTurnsFirst) {
    model.place(3, 10.0);
    EXPECT_EQ(drive(3, 350.0f), 0);
    const Lines log = ops();
    size_t load = log.size(), move = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i] == "load 3 370.000") load = i;
        if (log[i] == "move 3 350.000") move = i;
    }
    EXPECT_LT(load, move);
    ASSERT_LT(move, log.size());
    EXPECT_EQ(model.position_steps(3), 35000);
    EXPECT_GE(clock.now_ms(), 500);   // the new position settles before the drive
}

TEST_F(Drives, DriveOfAFixedMotorSaysNothingMoved) {
    POSCOM.FIXMOTOR(3) = true;
    EXPECT_EQ(drive(3, 20.0f), 0);
    EXPECT_EQ(console(), (Lines{" *****Request to move motor 3 but is fixed", " Motor 3 was not moved"}));
    EXPECT_EQ(count_prefix(ops(), "move"), 0u);
}

TEST_F(Drives, DeviceConstraintRefusedInModeTwoAlsoWhileACircleIsFixed) {
    // Device 6 with a narrow opening towards its axis: chi 30 at omega 10
    // leaves it.
    DEVCOM.DEVICE_NO = 6;
    DEVCOM.ZAXIS_RESTRICTION = 89.9f;
    DEVCOM.GASKET_RESTRICTION = 0.0f;
    model.place(2, 10.0);
    POSCOM.FIXMOTOR(4) = true;
    EXPECT_EQ(drive(3, 30.0f, 2), 2);
    EXPECT_EQ(count_prefix(ops(), "move"), 0u);
    EXPECT_EQ(drive(3, 30.0f, 0), 3);   // any other mode drives on
    EXPECT_EQ(model.position_steps(3), 3000);
}

TEST_F(Drives, AuxiliaryMotors) {
    // A target equal to the present aperture in whole steps sends nothing;
    // one outside the limits is refused in silence.
    model.place(5, 2.0);
    EXPECT_EQ(drive(5, 2.004f), 0);
    EXPECT_EQ(drive(5, 11.0f), 1);
    EXPECT_EQ(count_prefix(ops(), "move"), 0u);
    EXPECT_TRUE(console().empty());

    EXPECT_EQ(drive(6, 4.5f), 0);
    EXPECT_EQ(model.position_steps(6), 450);
    EXPECT_NEAR(field(47), 4.5, 1e-6);

    // A slit that always stops short: five attempts, each a warning, then
    // the error.
    model.stop_short(5, 3, -1);
    win().clear_record();
    EXPECT_EQ(drive(5, 3.0f), 1);
    const Lines c = console();
    EXPECT_EQ(count_prefix(c, " **********WARNING"), 5u);
    EXPECT_EQ(c[1], "     Motor target not reached for motor 5. Target =    3.000 actual =    2.970");
    EXPECT_EQ(error_boxes(), Lines{" ****** 5 consecutive failures to reach target in slit_drive"});
}

TEST_F(Drives, SlitsWithoutMotorsTakeTheValueAsGiven) {
    MOTCOM.SLITS_MOTORIZED = 0;
    PARKCOM.OFFSETS(5) = 7.0f;
    EXPECT_EQ(drive(5, 1.5f), 0);
    const Lines log = ops();
    EXPECT_EQ(count_prefix(log, "move") + count_prefix(log, "load"), 0u);
    EXPECT_FLOAT_EQ(RDMTR(5), 1.5f);
    EXPECT_NEAR(field(46), 1.5, 1e-6);
}

TEST_F(Drives, UnwindingThatTheControllerDoesNotTakeEndsInAnError) {
    // Without a driver the position never changes: the unwinding must not
    // go round for ever.
    CTRLCOM.INTERFACE_TYPE = 3;
    WRAP(3, 1000.0f);
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(error_boxes(), Lines{" *****Motor 3 could not be unwound by whole turns"});
}
