/*
 * Speaks the P4 line protocol in front of an InstrumentModel: take_line parses each command into
 * model operations, and on_tick sends the replies that must wait. "F" targets and "A" relative
 * moves are gathered per circle and sent together by a "D"; after "I1" and "C0,<time>" a "D" holds
 * a count instead. Queries wait until motors 1 to 4 stand and counts until their time has passed;
 * in wait-for-count mode later lines queue and on_tick replays them in order. turns_ keeps the
 * whole turns between the interface's count of a circle and the model's position, and targets are
 * moved into the model's turn.
 */
#include "sim/p4_sim.h"

#include <cmath>

#include "sim/sim_text.h"

namespace kelvor::sim {

namespace {

// A rate outside 100 to 600 steps per second runs at 600.
double rate_of(double steps_per_second) {
    // Example: 50 or 900 steps/s gives 600; 300 stays 300.
    return steps_per_second < 100.0 || steps_per_second > 600.0 ? 600.0 : steps_per_second;
}

// An angle as the interface reports it: in 0 to 360, F10.6.
std::string reported(double degrees) {
    // fmod keeps the sign, hence the added turn. Rounding can still print 360.000000 (-1e-7
    // becomes 359.9999999), so that text is replaced by zero.
    double a = std::fmod(degrees, 360.0);
    if (a < 0.0) a += 360.0;
    std::string s = fixed(a, 10, 6);
    return s == "360.000000" ? fixed(0.0, 10, 6) : s;
}

bool starts(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }

}  // namespace

P4Sim::P4Sim(SimProfile profile, SimOptions options) : ControllerSim(std::move(profile), options) {
    // Only present motors 1 to 4 get an axis name; unnamed characters map to 0. Speed is the
    // profile's first rate over steps_per_unit: 300 steps/s at 100 steps per degree is 3 degrees
    // per second.
    for (int m = 1; m <= 4; ++m) {
        const SimMotor& mo = this->profile().motor(m);
        if (!mo.present) continue;
        motor_of_name_[static_cast<unsigned char>(mo.axis)] = m;
        MotorSetup s = model().setup_of(m);
        s.speed = rate_of(mo.rates[0]) / s.steps_per_unit;
        model().setup_motor(m, s);
    }
    start();
}

P4Sim::~P4Sim() { stop(); }

int P4Sim::motor_named(char name, const std::string& line) {
    // Indexing by unsigned char keeps negative chars in range; callers skip their action when 0
    // comes back.
    const int m = motor_of_name_[static_cast<unsigned char>(name)];
    if (m == 0) violation("no motor named " + std::string(1, name) + ": " + line);
    return m;
}

std::string P4Sim::query_reply() {
    const auto pos = model().read_circles();
    // 2 with the shutter closed, open_status_ when open; a switch on any circle adds bit 1 (32770
    // becomes 32771).
    int status = model().shutter_open() ? open_status_.load() : 2;
    for (int m = 1; m <= 4; ++m) {
        const MotorSetup s = model().setup_of(m);
        const double p = model().position(m);
        if (p <= s.low_switch || p >= s.high_switch) {
            status |= 1;
            break;
        }
    }
    std::array<double, 4> a{};
    for (size_t i = 0; i < 4; ++i) a[i] = pos ? (*pos)[i] : model().position(static_cast<int>(i) + 1);
    std::string text = reported(a[0]) + " " + reported(a[1]) + " " + reported(a[3]) + " " + reported(a[2]) + " " +
                       integer(status, 5) + " " + integer(0, 5);
    // Four 10-character fields with blanks take 44 characters; 40 cuts chi to seven characters and
    // drops both statuses.
    if (!pos) text.resize(40);   // the positions could not be taken: a reply too short to read
    return text;
}

// The count takes the whole degrees it is sent, whatever turns it held
// (729.7 given 5 counts 5.7); the circle takes the new angle nearest where
// it stands, and the count keeps the whole turns between the two.
void P4Sim::whole_degrees(int m, double k) {
    const size_t i = static_cast<size_t>(m);
    const double p = model().position(m);
    if (m <= 2 || ranged_[i]) {
        // 2theta, omega and a chi or phi given a range keep their count
        // within a turn: the whole degrees are taken as near where the
        // circle stands as whole turns allow (349 for -10.3 counts -10.3).
        const double to = k + (p - std::floor(p));
        // For p -10.3 and k 349: the fraction is 0.7, to is 349.7, (p - to)/360 is -1, so the
        // model is loaded at -10.3.
        model().load(m, to + 360.0 * std::round((p - to) / 360.0));
        return;
    }
    // Example: p 9.7 with turns 0 and k 365 gives to 365.7, at 5.7 and turns 1, so the count reads
    // 365.7 while the model stands at 5.7.
    const double count = p + 360.0 * turns_[i];
    const double to = k + (count - std::floor(count));
    const double at = to + 360.0 * std::round((p - to) / 360.0);
    turns_[i] = std::round((to - at) / 360.0);
    model().load(m, at);
}

void P4Sim::start_moves() {
    std::array<double, 4> to{};
    bool all = true;
    for (int m = 1; m <= 4; ++m) {
        const size_t i = static_cast<size_t>(m);
        // A single move_circles goes out only when all four circles have a target and none a
        // relative move; otherwise each circle with either moves alone, in order 1 to 4.
        all = all && targets_[i].has_value() && !deltas_[i].has_value();
        // A target is in the interface's count, so whole turns come off: with turns 1, a target of
        // 365.7 moves the model to 5.7. A relative move starts from the model's position and
        // overrides a target for the same circle.
        to[i - 1] = targets_[i] ? *targets_[i] - 360.0 * turns_[i] : model().position(m);
        if (deltas_[i]) to[i - 1] = model().position(m) + *deltas_[i];
    }
    if (all) {
        model().move_circles(to);
    } else {
        for (int m = 1; m <= 4; ++m)
            if (targets_[static_cast<size_t>(m)] || deltas_[static_cast<size_t>(m)])
                model().move(m, to[static_cast<size_t>(m - 1)]);
    }
    targets_ = {};
    deltas_ = {};
}

void P4Sim::on_line(const std::string& line) {
    // Once a count is held or lines are queued, every new line queues behind them, so lines keep
    // their order.
    if (lines_wait_for_count_ && (!held_counts_.empty() || !waiting_lines_.empty())) {
        waiting_lines_.push_back(line);
        busy_ = true;
        return;
    }
    take_line(line);
}

void P4Sim::take_line(const std::string& line) {
    // The wake (a carriage return as the text) and the empty line after a
    // failed send get no answer.
    if (line.empty() || line == "\r") return;

    if (line == "U0,0") {
        // on_tick runs at once, so a query with every circle standing is answered without waiting
        // for a tick.
        ++held_queries_;
        busy_ = true;
        on_tick();
    } else if (line == "D") {
        if (count_armed_) {
            count_armed_ = false;
            // The count is disarmed before the check, so the next "D" moves motors instead.
            if (!count_time_) return violation("a count without a count time");
            held_counts_.push_back({now() + *count_time_, *count_time_});
            busy_ = true;
            on_tick();
        } else {
            start_moves();
        }
    } else if (line == "I1") {
        count_armed_ = true;
        // "I1" forgets any earlier count time, so "C0," must follow it.
        count_time_.reset();
    } else if (starts(line, "C0,")) {
        count_time_ = read_fixed(std::string_view(line).substr(3), 6, 3);
        if (!count_time_ || *count_time_ <= 0.0) {
            count_time_.reset();
            violation("count time unreadable: " + line);
        }
    } else if (line == "W+1" || line == "W-1") {
        // No reply: a hang-up meant for the line comes in place of the shutter's move.
        if (hang_up_pending(line)) {
            reply(line, {});
            return;
        }
        model().command_shutter(line[1] == '+');
    } else if (starts(line, "EZ") && line.size() == 12 && line[3] == ',') {
        const int m = motor_named(line[2], line);
        const auto x = read_fixed(std::string_view(line).substr(4), 8, 3);
        if (!x) return violation("fraction field unreadable: " + line);
        if (m) model().load(m, model().position(m) - *x);
    } else if (line.size() >= 4 && line[0] == 'U' && line[2] == ',') {
        const int m = motor_named(line[1], line);
        const auto k = read_integer(std::string_view(line).substr(3));
        if (!k) return violation("whole degrees unreadable: " + line);
        if (m) whole_degrees(m, static_cast<double>(*k));
    } else if ((line[0] == 'F' || line[0] == 'A') && line.size() == 11 && line[2] == ',') {
        const int m = motor_named(line[1], line);
        const auto v = read_fixed(std::string_view(line).substr(3), 8, 3);
        if (!v) return violation("angle field unreadable: " + line);
        if (m) (line[0] == 'F' ? targets_ : deltas_)[static_cast<size_t>(m)] = *v;
    } else if (line[0] == 'S' && line.size() == 13 && line[2] == ',') {
        const int m = motor_named(line[1], line);
        const auto rate = read_fixed(std::string_view(line).substr(3), 10, 6);
        if (!rate || *rate < 100.0 || *rate > 600.0) return violation("rate outside 100 to 600: " + line);
        // A rate sent while the motor moves is dropped, not kept for later.
        if (m && !model().moving(m)) {
            MotorSetup s = model().setup_of(m);
            s.speed = *rate / s.steps_per_unit;
            model().setup_motor(m, s);
        }
    } else if (line[0] == 'B' && line.size() == 22) {
        const int m = motor_named(line[1], line);
        const auto lo = read_fixed(std::string_view(line).substr(2, 10), 10, 5);
        const auto hi = read_fixed(std::string_view(line).substr(12, 10), 10, 5);
        if (!lo || !hi) return violation("range unreadable: " + line);
        if (m != 3 && m != 4) return violation("a range for a motor other than chi or phi: " + line);
        // Limits both within 0.01 of zero clear the range, making the circle free again.
        ranged_[static_cast<size_t>(m)] = std::fabs(*lo) > 0.01 || std::fabs(*hi) > 0.01;
    } else {
        violation("unknown command: " + line);
    }
}

void P4Sim::on_tick() {
    if (held_queries_ > 0) {
        bool moving = false;
        for (int m = 1; m <= 4; ++m) moving = moving || model().moving(m);
        if (!moving)
            for (; held_queries_ > 0; --held_queries_) reply("U0,0", {query_reply()});
    }
    // Each count is drawn when answered, so the rate sees motors and shutter as they stand then.
    while (!held_counts_.empty() && now() >= held_counts_.front().end) {
        const int64_t c = model().count(held_counts_.front().time);
        held_counts_.pop_front();
        reply("D", {std::to_string(c)});
    }
    // The lines that waited for the count, until one starts another.
    while (held_counts_.empty() && !waiting_lines_.empty()) {
        const std::string line = std::move(waiting_lines_.front());
        waiting_lines_.pop_front();
        // take_line may re-enter on_tick, which carries on with the queue; each line is popped
        // before it is taken, so none runs twice.
        take_line(line);
    }
    busy_ = held_queries_ > 0 || !held_counts_.empty() || !waiting_lines_.empty();
}

}  // namespace kelvor::sim
