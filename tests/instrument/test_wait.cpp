// Waiting for motors in the event wait, and the HALT command.
#include <gtest/gtest.h>

#include "support/bench_fixture.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_wait.h"
#include "instrument/Interface.h"
#include "instrument/controller/event_wait.h"
#include "instrument/controller/serial_wait.h"
#include "platform/window.h"
#include "state/flowcontrol.h"

using namespace kelvor;
using kelvor::test::Lines;

namespace {

class Waits : public test::Bench {};

}  // namespace

TEST_F(Waits, MotorAtRestReturnsAfterOneTick) {
    WTMTR(1);
    EXPECT_EQ(clock.now_ms(), POLL_INTERVAL_MS);
    EXPECT_EQ(win().timer_callback, 0);
    EXPECT_EQ(win().timer_interval, IDLE_INTERVAL_MS);
    // A moving motor is polled until it stops: 9 degrees at 20 a second.
    model.move(4, 9.0);
    WTMTR(4);
    EXPECT_FALSE(model.moving(4));
    EXPECT_EQ(clock.now_ms(), POLL_INTERVAL_MS + 450);
}

// A family that holds its replies answers the poll once its motors stand:
// the first poll goes out at once, after an event already waiting (the halt
// comes first and no poll is made), and a further one an interval later.
TEST_F(Waits, AFamilyHoldingItsRepliesIsPolledAtOnceAfterTheEventsWaiting) {
    static int polls = 0;
    polls = 0;
    DriverTable holding;
    holding.holds_replies = true;
    holding.WAIT_MOTOR = [](int32_t, int32_t& ISTAT) { ISTAT = ++polls < 2 ? 1 : 0; };
    wait_for_motor(&holding, 1);
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(clock.now_ms(), POLL_INTERVAL_MS);
    EXPECT_EQ(win().timer_callback, 0);

    set_serial_halt_action(nullptr);
    win().push_event(platform::CB_HALT);
    wait_for_motor(&holding, 1);
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(error_boxes(), Lines{"Diffractometer halted by user"});
    EXPECT_EQ(win().timer_callback, 0);
}

TEST_F(Waits, LineTypedWhileAMotorMovesWaitsForTheConsole) {
    model.move(3, 5.0);
    win().type_line("CPOS");
    WTMTR(3);
    EXPECT_FALSE(model.moving(3));
    win().console_status = platform::STATUS_ACTIVE;
    EXPECT_EQ(win().wait_event(), platform::CB_LINE);
    EXPECT_EQ(win().entered_line(), "CPOS");
}

TEST_F(Waits, HaltCommandWhileNothingMoves) {
    model.place(3, 4.0);
    model.command_shutter(true);
    SHUTCOM.SHUTTER_STATE = 1;
    RDMTR(3);
    ops();
    STPALL();
    const Lines log = ops();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "stop");
    EXPECT_EQ(log[1], "shutter close");
    EXPECT_FALSE(model.shutter_open());
    EXPECT_EQ(field_text(48), "Shutter: closed");
    EXPECT_NEAR(field(43), 4.0, 1e-4);
    for (int m = 1; m <= NMOTORS_MAX; ++m) EXPECT_EQ(POSCOM.IFLAG(m), 0) << m;
    EXPECT_TRUE(console().empty());
    EXPECT_EQ(FLOWCOM.IFATAL, 0);

    MOTCOM.NOSHUT = 1;
    model.command_shutter(true);
    ops();
    STPALL();
    EXPECT_EQ(ops()[0], "stop");
    EXPECT_TRUE(model.shutter_open());
}

TEST_F(Waits, HaltDuringTheControllersOwnWait) {
    model.move(1, 50.0);
    win().push_event(platform::CB_HALT);
    WAIT();
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(error_boxes(), Lines{"Diffractometer halted by user"});
    EXPECT_FALSE(model.any_moving());
    EXPECT_EQ(win().timer_callback, 0);
}

// A halt in a motor wait runs the halt action the program installed, once:
// a second press while it runs (its own reads wait again) is passed over.
TEST_F(Waits, HaltRunsTheInstalledActionOnceWhilePressesDuringItArePassedOver) {
    static platform::FakeWindow* window = nullptr;
    static int actions = 0;
    window = &win();
    actions = 0;
    set_serial_halt_action([] {
        if (++actions > 1) return;
        window->push_event(platform::CB_HALT);
        wait_in_event_loop([](void*) { return true; }, nullptr);
    });
    win().push_event(platform::CB_HALT);
    wait_in_event_loop([](void*) { return false; }, nullptr);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(error_boxes(), Lines{"Diffractometer halted by user"});
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(win().timer_callback, 0);
}
