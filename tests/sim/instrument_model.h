// The mechanics of a diffractometer, for the tests: eight motors that move
// in whole steps at a finite speed and stop at limit switches, a shutter, a
// counter, and faults to inject.  It speaks no protocol: a controller family
// in front of it does (the in-process test family, or a controller simulator
// on a pseudo-terminal), and every family logs into the same record of
// operations that the tests assert on.
//
// Positions are in controller units (degrees or mm, offsets included), as a
// controller reports them.  Time comes from the clock given at construction
// (simulated in-process, real time scaled in a simulator thread).  Every
// member function may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/crystal_counts.h"

namespace kelvor::sim {

inline constexpr int MODEL_MOTORS = 8;

struct MotorSetup {
    double steps_per_unit = 100.0;   // steps per degree (mm for motors 5 to 8)
    double speed = 20.0;             // units per second
    // Limit switches, controller units: a move stops there and the switch
    // stays active while the motor stands at or beyond it.
    double low_switch = -std::numeric_limits<double>::infinity();
    double high_switch = std::numeric_limits<double>::infinity();
};

// What the counter sees while it counts: every motor's position (controller
// units, index 0 is motor 1), the shutter, the time (seconds on the model's
// clock) and the model's seed, for a rate with noise of its own.
struct CounterView {
    std::array<double, MODEL_MOTORS> motors{};
    bool shutter_open = false;
    double time_s = 0.0;
    uint64_t seed = 1;
};

// Counts per second as the detector would see them (a simulated crystal plugs
// in here).  The counter draws Poisson counts of it from a generator seeded
// with the model's seed.
using RateFunction = std::function<double(const CounterView& view)>;

class InstrumentModel {
public:
    using Clock = std::function<double()>;   // seconds

    explicit InstrumentModel(Clock clock, uint64_t seed = 1);

    // --- set-up
    void setup_motor(int m, const MotorSetup& setup);   // keeps the motor where it stands
    MotorSetup setup_of(int m) const;
    // Puts motor M at POS (controller units) without moving, as if it had
    // always stood there; nothing is logged.
    void place(int m, double pos);
    void set_shutter_readable(bool readable);
    void set_rate(RateFunction rate);   // default: a background of 2 counts/s
    void set_noise_free(bool on);       // counts are then round(rate x time)

    // --- mechanics (logged)
    void move(int m, double target);              // "move <m> <target>"
    void move_circles(const std::array<double, 4>& targets);   // "move all <t1> <t2> <t3> <t4>"
    void stop_all();                              // "stop"
    std::optional<double> read(int m);            // "read <m>"; empty: the read failed
    std::optional<std::array<double, 4>> read_circles();   // "read all"
    void load(int m, double pos);                 // "load <m> <pos>": the motor takes POS as its position
    void command_shutter(bool open);              // "shutter open" / "shutter close"
    std::optional<bool> read_shutter();           // "shutter read"; empty when not readable
    int64_t count(double seconds);                // "count <seconds>": counts over that time here
    void note(const std::string& what);           // a family's own event ("wake", "finish", ...)

    // --- state (not logged)
    bool moving(int m) const;
    bool any_moving() const;
    double position(int m) const;                 // controller units, whole steps
    int64_t position_steps(int m) const;
    bool shutter_open() const;
    int limit_switch_active() const;              // the first motor on a switch, 0 when none

    // --- faults
    // The next TIMES moves of motor M (or every move, TIMES -1) end STEPS
    // steps short of their target.
    void stop_short(int m, int64_t steps, int times);
    // The next TIMES reads of motor M fail (M 0: of any motor; reads of the
    // circles together fail with any).
    void fail_reads(int m, int times);
    // The shutter ignores every command and stays open or closed as it is.
    void jam_shutter(bool jammed);
    // Motor M runs on past its target until it is stopped (or meets a switch).
    void run_on(int m, bool on);
    // After the N-th logged operation from now, ACTION runs (outside the
    // model's lock): a test pushes the halt icon there.
    void on_operation(int n, std::function<void()> action);
    // The same after the next logged operation that begins with PREFIX.
    void on_operation(std::string prefix, std::function<void()> action);

    // --- the record of operations
    std::vector<std::string> log() const;
    void clear_log();

private:
    struct Motor {
        MotorSetup setup;
        int64_t from = 0;          // steps at the start of the present move
        int64_t to = 0;            // steps where the move ends
        double t0 = 0.0;           // start of the move, seconds
        int64_t short_steps = 0;
        int short_times = 0;
        int failing_reads = 0;
        bool runs_on = false;
    };

    int64_t steps_at(const Motor& mo, double t) const;
    bool moving_at(const Motor& mo, double t) const;
    void start_move(int m, double target, double t);
    void settle(Motor& mo, double t);
    double units(int m, int64_t steps) const;
    bool read_fails(int m);
    // Logs an operation; returns the action to run once the lock is released.
    std::function<void()> record(std::string entry);
    Motor& motor(int m);
    const Motor& motor(int m) const;

    Clock clock_;
    mutable std::mutex mutex_;
    std::array<Motor, MODEL_MOTORS> motors_{};
    bool shutter_open_ = false;
    bool shutter_readable_ = true;
    bool shutter_jammed_ = false;
    int any_read_failures_ = 0;
    RateFunction rate_;
    uint64_t seed_;
    CountNoise noise_;
    std::vector<std::string> log_;
    int countdown_ = 0;
    std::string prefix_;
    std::function<void()> action_;
};

}  // namespace kelvor::sim
