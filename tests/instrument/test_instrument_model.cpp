// The instrument model the controller simulators build on: motion in whole
// steps at its speed, limit switches, faults, the counter, and the record.
#include <gtest/gtest.h>

#include <thread>

#include "support/bench_fixture.h"
#include "instrument/Interface.h"

using namespace kelvor;
using kelvor::test::Lines;

namespace {

class Model : public test::Bench {};

}  // namespace

TEST_F(Model, MotorsMoveInWholeStepsAtTheirSpeed) {
    sim::MotorSetup s;
    s.steps_per_unit = 50.0;
    s.speed = 4.0;   // 200 steps a second
    model.setup_motor(3, s);
    model.move(3, -10.013);   // -500.65 steps: -501
    clock.advance(1000);
    EXPECT_TRUE(model.moving(3));
    EXPECT_EQ(model.position_steps(3), -200);
    clock.advance(1500);
    EXPECT_TRUE(model.moving(3));
    EXPECT_EQ(model.position_steps(3), -500);
    clock.advance(5);
    EXPECT_FALSE(model.moving(3));
    EXPECT_DOUBLE_EQ(model.position(3), -10.02);
    EXPECT_EQ(ops(), Lines{"move 3 -10.013"});
}

TEST_F(Model, LimitSwitchesStopTheMotorAndStayActive) {
    sim::MotorSetup s;
    s.low_switch = -5.0;
    s.high_switch = 95.0;
    model.setup_motor(1, s);
    model.move(1, 120.0);
    clock.advance(10000);
    EXPECT_DOUBLE_EQ(model.position(1), 95.0);
    EXPECT_EQ(model.limit_switch_active(), 1);
    // The same way again goes nowhere; back off the switch it moves.
    model.move(1, 100.0);
    EXPECT_FALSE(model.moving(1));
    model.move(1, 50.0);
    clock.advance(10000);
    EXPECT_EQ(model.limit_switch_active(), 0);
    // The program's limit test of a drive sees an active switch.
    model.place(1, 96.0);
    CHECK_LIMITS();
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(error_boxes(), Lines{"Limit switch active on motor 1"});
}

TEST_F(Model, MotorThatRunsOnUntilStopped) {
    model.run_on(4, true);
    model.move(4, 1.0);
    clock.advance(60000);
    EXPECT_TRUE(model.moving(4));
    model.stop_all();
    EXPECT_FALSE(model.any_moving());
    EXPECT_DOUBLE_EQ(model.position(4), 1200.0);
}

TEST_F(Model, CounterSeesTheMotorsAndTheShutter) {
    model.set_noise_free(true);
    model.set_rate([](const sim::CounterView& v) { return v.shutter_open ? 100.0 * v.motors[4] : 1.0; });
    model.place(5, 2.5);
    float rate = 0, used = 0;
    XCOUNT(2.0f, rate, used);
    EXPECT_FLOAT_EQ(rate, 1.0f);
    model.command_shutter(true);
    XCOUNT(2.0f, rate, used);
    EXPECT_FLOAT_EQ(rate, 250.0f);
    EXPECT_FLOAT_EQ(used, 2.0f);
    EXPECT_EQ(clock.now_ms(), 4000);   // the counts take their time
    EXPECT_NEAR(field(52), 250.0, 1e-6);
    // With noise, the same seed gives the same counts.
    sim::InstrumentModel twin{[this] { return clock.seconds(); }};
    twin.set_rate([](const sim::CounterView&) { return 50.0; });
    sim::InstrumentModel fresh{[this] { return clock.seconds(); }};
    fresh.set_rate([](const sim::CounterView&) { return 50.0; });
    EXPECT_EQ(twin.count(10.0), fresh.count(10.0));
}

TEST_F(Model, UsableFromAnotherThread) {
    std::thread t([this] {
        for (int i = 0; i < 200; ++i) model.move(3, i % 2 ? 10.0 : -10.0);
    });
    for (int i = 0; i < 200; ++i) (void)model.moving(3);
    t.join();
    EXPECT_EQ(model.log().size(), 200u);
}
