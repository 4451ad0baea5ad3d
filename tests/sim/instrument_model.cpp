/*
 * Simulates eight stepping motors, a shutter and a counter behind one mutex, and logs each
 * mechanical operation into a record. A motor keeps no running position: each move stores its
 * start step, end step and start time, and steps_at derives where the motor stands from the clock,
 * so no thread is needed to advance it. Starting, stopping or loading first settles the present
 * move at the step it has reached. Each logged operation takes the lock and calls record, and only
 * after releasing the lock runs any action armed with on_operation.
 */
#include "sim/instrument_model.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace kelvor::sim {

namespace {

// How far a motor that runs on would go: far beyond any limit.
constexpr double RUN_ON_UNITS = 1.0e6;

// Three decimals, so log entries read like "move 2 12.500".
std::string fixed3(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

}  // namespace

// The default rate is a constant 2 counts per second whatever the motors and shutter do; the same
// seed feeds the noise generator and every CounterView.
InstrumentModel::InstrumentModel(Clock clock, uint64_t seed)
    : clock_(std::move(clock)), rate_([](const CounterView&) { return 2.0; }), seed_(seed), noise_(seed) {}

InstrumentModel::Motor& InstrumentModel::motor(int m) {
    // Motors are numbered 1 to MODEL_MOTORS; any other number throws rather than indexing outside
    // motors_.
    if (m < 1 || m > MODEL_MOTORS) throw std::out_of_range("instrument model: no motor " + std::to_string(m));
    return motors_[static_cast<size_t>(m - 1)];
}

const InstrumentModel::Motor& InstrumentModel::motor(int m) const {
    if (m < 1 || m > MODEL_MOTORS) throw std::out_of_range("instrument model: no motor " + std::to_string(m));
    return motors_[static_cast<size_t>(m - 1)];
}

// --- motion, computed from the move's start and the time passed

int64_t InstrumentModel::steps_at(const Motor& mo, double t) const {
    // Motion is linear at speed times steps_per_unit steps per second, counts only whole steps and
    // ends exactly at to. Example: from 0 to 500 at 20 units/s and 100 steps/unit is 2000 steps/s,
    // so 0.1 s after t0 the motor stands at 200, and from 0.25 s on at 500. A time before t0
    // counts as no steps.
    const int64_t dist = mo.to - mo.from;
    if (dist == 0) return mo.to;
    const double rate = mo.setup.speed * mo.setup.steps_per_unit;   // steps per second
    const double done = std::floor(rate * std::max(0.0, t - mo.t0));
    if (done >= static_cast<double>(std::llabs(dist))) return mo.to;
    const int64_t d = static_cast<int64_t>(done);
    return mo.from + (dist > 0 ? d : -d);
}

bool InstrumentModel::moving_at(const Motor& mo, double t) const { return steps_at(mo, t) != mo.to; }

// Uses the present steps_per_unit, so the same step count reads differently after setup_motor
// changes it.
double InstrumentModel::units(int m, int64_t steps) const {
    return static_cast<double>(steps) / motor(m).setup.steps_per_unit;
}

// Ends the present move where the motor stands now.
void InstrumentModel::settle(Motor& mo, double t) {
    const int64_t now = steps_at(mo, t);
    // From here on steps_at returns this step at any later time, until a new move starts.
    mo.from = mo.to = now;
    mo.t0 = t;
}

void InstrumentModel::start_move(int m, double target, double t) {
    Motor& mo = motor(m);
    // Called with the lock held; settling first makes a new move start where an interrupted one
    // stands, at time t.
    settle(mo, t);
    const double spu = mo.setup.steps_per_unit;
    int64_t to = std::llround(target * spu);
    // A running-on motor keeps only the target's direction and goes 1e6 units that way; a target
    // at the present step runs upward.
    if (mo.runs_on) to = mo.from + (to >= mo.from ? 1 : -1) * std::llround(RUN_ON_UNITS * spu);
    // The end is pulled back toward the start by short_steps: from 0 to 1000 with 5 short steps
    // ends at 995. A count of -1 is never decremented, so every move is short.
    if (mo.short_times != 0 && to != mo.from) {
        to -= (to > mo.from ? 1 : -1) * mo.short_steps;
        if (mo.short_times > 0) --mo.short_times;
    }
    // The switches stop the motor where the path meets them.
    const int64_t lo = std::isfinite(mo.setup.low_switch) ? std::llround(mo.setup.low_switch * spu) : INT64_MIN;
    const int64_t hi = std::isfinite(mo.setup.high_switch) ? std::llround(mo.setup.high_switch * spu) : INT64_MAX;
    // A path crossing a switch ends on it; a motor at or beyond a switch cannot go further that
    // way but may move back. Example: low switch -10 at 100 steps/unit is lo -1000; from 0 a
    // target of -15 ends at -1000, and a later target of -20 is no move at all.
    if (to < lo && mo.from > lo) to = lo;
    if (to > hi && mo.from < hi) to = hi;
    if ((mo.from <= lo && to < mo.from) || (mo.from >= hi && to > mo.from)) to = mo.from;
    mo.to = to;
}

// --- set-up

void InstrumentModel::setup_motor(int m, const MotorSetup& setup) {
    std::lock_guard lock(mutex_);
    Motor& mo = motor(m);
    // The position is read in units under the old setup and converted with the new steps_per_unit:
    // 12.34 at 100 steps/unit is step 1234, at 200 it becomes 2468. Any move in progress ends
    // there.
    const double pos = units(m, steps_at(mo, clock_()));
    mo.setup = setup;
    mo.from = mo.to = std::llround(pos * setup.steps_per_unit);
}

MotorSetup InstrumentModel::setup_of(int m) const {
    std::lock_guard lock(mutex_);
    return motor(m).setup;
}

void InstrumentModel::place(int m, double pos) {
    std::lock_guard lock(mutex_);
    Motor& mo = motor(m);
    mo.from = mo.to = std::llround(pos * mo.setup.steps_per_unit);
    // t0 is reset so the motor reads as standing from now on; record is not called, so no action
    // can fire.
    mo.t0 = clock_();
}

void InstrumentModel::set_noise_free(bool on) {
    std::lock_guard lock(mutex_);
    noise_.set_noise_free(on);
}

void InstrumentModel::set_shutter_readable(bool readable) {
    std::lock_guard lock(mutex_);
    shutter_readable_ = readable;
}

void InstrumentModel::set_rate(RateFunction rate) {
    std::lock_guard lock(mutex_);
    rate_ = std::move(rate);
}

// --- the record

std::function<void()> InstrumentModel::record(std::string entry) {
    // Called with the lock held. The entry is logged before the trigger test, so the operation
    // that fires the action is already in the log. An empty prefix matches nothing; a countdown of
    // n fires on the n-th logged operation, 0 or less never by count.
    const bool matches = !prefix_.empty() && entry.rfind(prefix_, 0) == 0;
    log_.push_back(std::move(entry));
    if (matches || (countdown_ > 0 && --countdown_ == 0)) {
        // Both triggers are cleared and action_ is moved out, so an armed action runs at most
        // once.
        countdown_ = 0;
        prefix_.clear();
        return std::exchange(action_, {});
    }
    return {};
}

std::vector<std::string> InstrumentModel::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void InstrumentModel::clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

void InstrumentModel::on_operation(int n, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    // Arming by count drops any prefix trigger and replaces the previous action; the prefix form
    // drops the count.
    countdown_ = n;
    prefix_.clear();
    action_ = std::move(action);
}

void InstrumentModel::on_operation(std::string prefix, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    countdown_ = 0;
    prefix_ = std::move(prefix);
    action_ = std::move(action);
}

// Each operation runs under the lock; the action it may trigger runs after.

void InstrumentModel::move(int m, double target) {
    std::function<void()> after;
    {
        std::lock_guard lock(mutex_);
        start_move(m, target, clock_());
        after = record("move " + std::to_string(m) + " " + fixed3(target));
    }
    // The action runs after the lock is released because it may call back into the model, whose
    // members lock mutex_ again; a std::mutex must not be locked twice from one thread.
    if (after) after();
}

void InstrumentModel::move_circles(const std::array<double, 4>& targets) {
    std::function<void()> after;
    {
        std::lock_guard lock(mutex_);
        // One clock reading for all four circles, so they start at the same instant; motors 5 to 8
        // are left alone.
        const double t = clock_();
        std::string entry = "move all";
        for (int m = 1; m <= 4; ++m) {
            start_move(m, targets[static_cast<size_t>(m - 1)], t);
            entry += " " + fixed3(targets[static_cast<size_t>(m - 1)]);
        }
        after = record(entry);
    }
    if (after) after();
}

void InstrumentModel::stop_all() {
    std::function<void()> after;
    {
        std::lock_guard lock(mutex_);
        const double t = clock_();
        // All eight motors are settled, not just the circles.
        for (Motor& mo : motors_) settle(mo, t);
        after = record("stop");
    }
    if (after) after();
}

bool InstrumentModel::read_fails(int m) {
    Motor& mo = motor(m);
    // A positive count fails that many reads of this motor; zero or less fails none.
    if (mo.failing_reads > 0) {
        --mo.failing_reads;
        return true;
    }
    return false;
}

std::optional<double> InstrumentModel::read(int m) {
    std::optional<double> result;
    std::function<void()> after;
    {
        std::lock_guard lock(mutex_);
        // The motor's own failures are spent first; the any-motor count is spent only on a read
        // that would otherwise succeed. Failed reads are still logged.
        bool failed = read_fails(m);
        if (!failed && any_read_failures_ > 0) {
            --any_read_failures_;
            failed = true;
        }
        if (!failed) result = units(m, steps_at(motor(m), clock_()));
        after = record("read " + std::to_string(m));
    }
    if (after) after();
    return result;
}

std::optional<std::array<double, 4>> InstrumentModel::read_circles() {
    std::optional<std::array<double, 4>> result;
    std::function<void()> after;
    {
        std::lock_guard lock(mutex_);
        bool failed = false;
        // read_fails stands before the ||, so every circle's count is spent even after an earlier
        // circle failed: one "read all" costs each circle one failure. Swapped operands would
        // short-circuit and keep the later counts.
        for (int m = 1; m <= 4; ++m) failed = read_fails(m) || failed;
        if (!failed && any_read_failures_ > 0) {
            --any_read_failures_;
            failed = true;
        }
        if (!failed) {
            const double t = clock_();
            std::array<double, 4> a{};
            for (int m = 1; m <= 4; ++m) a[static_cast<size_t>(m - 1)] = units(m, steps_at(motor(m), t));
            result = a;
        }
        after = record("read all");
    }
    if (after) after();
    return result;
}

void InstrumentModel::load(int m, double pos) {
    std::function<void()> after;
    {
        std::lock_guard lock(mutex_);
        Motor& mo = motor(m);
        // Settling and then overwriting from and to stops any move in progress: the motor stands
        // at POS.
        settle(mo, clock_());
        mo.from = mo.to = std::llround(pos * mo.setup.steps_per_unit);
        after = record("load " + std::to_string(m) + " " + fixed3(pos));
    }
    if (after) after();
}

void InstrumentModel::command_shutter(bool open) {
    std::function<void()> after;
    {
        std::lock_guard lock(mutex_);
        // A jammed shutter keeps its state, yet the command is still logged and can fire an
        // action.
        if (!shutter_jammed_) shutter_open_ = open;
        after = record(open ? "shutter open" : "shutter close");
    }
    if (after) after();
}

std::optional<bool> InstrumentModel::read_shutter() {
    std::optional<bool> result;
    std::function<void()> after;
    {
        std::lock_guard lock(mutex_);
        if (shutter_readable_) result = shutter_open_;
        after = record("shutter read");
    }
    if (after) after();
    return result;
}

int64_t InstrumentModel::count(double seconds) {
    int64_t counts = 0;
    std::function<void()> after;
    {
        std::lock_guard lock(mutex_);
        // The rate sees all eight motors at one clock reading taken at the call; the counts over
        // the whole time come from that single rate, and a negative rate counts as zero.
        CounterView view;
        view.time_s = clock_();
        for (int m = 1; m <= MODEL_MOTORS; ++m)
            view.motors[static_cast<size_t>(m - 1)] = units(m, steps_at(motor(m), view.time_s));
        view.shutter_open = shutter_open_;
        view.seed = seed_;
        counts = noise_.counts(std::max(0.0, rate_(view)), seconds);
        after = record("count " + fixed3(seconds));
    }
    if (after) after();
    return counts;
}

void InstrumentModel::note(const std::string& what) {
    std::function<void()> after;
    {
        std::lock_guard lock(mutex_);
        after = record(what);
    }
    if (after) after();
}

// --- state

bool InstrumentModel::moving(int m) const {
    std::lock_guard lock(mutex_);
    return moving_at(motor(m), clock_());
}

bool InstrumentModel::any_moving() const {
    std::lock_guard lock(mutex_);
    const double t = clock_();
    for (const Motor& mo : motors_)
        if (moving_at(mo, t)) return true;
    return false;
}

double InstrumentModel::position(int m) const {
    std::lock_guard lock(mutex_);
    return units(m, steps_at(motor(m), clock_()));
}

int64_t InstrumentModel::position_steps(int m) const {
    std::lock_guard lock(mutex_);
    return steps_at(motor(m), clock_());
}

bool InstrumentModel::shutter_open() const {
    std::lock_guard lock(mutex_);
    return shutter_open_;
}

int InstrumentModel::limit_switch_active() const {
    std::lock_guard lock(mutex_);
    const double t = clock_();
    for (int m = 1; m <= MODEL_MOTORS; ++m) {
        const Motor& mo = motor(m);
        const double pos = units(m, steps_at(mo, t));
        // The lowest-numbered motor at or beyond a switch wins; infinite switches never match.
        if (pos <= mo.setup.low_switch || pos >= mo.setup.high_switch) return m;
    }
    return 0;
}

// --- faults

void InstrumentModel::stop_short(int m, int64_t steps, int times) {
    std::lock_guard lock(mutex_);
    motor(m).short_steps = steps;
    motor(m).short_times = times;
}

void InstrumentModel::fail_reads(int m, int times) {
    std::lock_guard lock(mutex_);
    // Motor 0 sets the any-motor count shared by read and read_circles; other numbers go through
    // motor() and throw when out of range.
    if (m == 0)
        any_read_failures_ = times;
    else
        motor(m).failing_reads = times;
}

void InstrumentModel::jam_shutter(bool jammed) {
    std::lock_guard lock(mutex_);
    shutter_jammed_ = jammed;
}

void InstrumentModel::run_on(int m, bool on) {
    std::lock_guard lock(mutex_);
    motor(m).runs_on = on;
}

}  // namespace kelvor::sim
