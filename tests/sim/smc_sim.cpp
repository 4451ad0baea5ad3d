/*
 * Simulates the SMC9000 and SMC9300 controllers. on_line checks each ";"-terminated command and
 * answers queries at once from the model. Move, repeat, label and count lines are stored as
 * Statements in program_. "START:;" flattens program_ into Actions: groups of moves started
 * together, or count intervals. step_program advances through those Actions and is called on each
 * status query, from on_tick and once at the start. ack_for_ names the reply still waiting for
 * byte 6, so any other line arriving first is reported. counts_ is guarded by counts_m_ so
 * stored_counts can copy it while the program appends.
 */
#include "sim/smc_sim.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "sim/sim_text.h"

namespace kelvor::sim {

namespace {

// A line holding only this byte acknowledges the pending reply.
constexpr char ACK = '\x06';

// rfind from position 0 can only match at the start, so this is a prefix test.
bool starts(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }

// "+12.3456": a sign always, four decimals, no blanks.
std::string signed4(double v) {
    // Rounding first lets a tiny negative become zero; e.g. -0.00004 rounds to -0.0, which the
    // next line turns into +0.0, printed "+0.0000", while 12.34567 prints "+12.3457".
    double r = std::round(v * 10000.0) / 10000.0;
    if (r == 0.0) r = 0.0;   // no "-0.0000"
    char buf[48];
    std::snprintf(buf, sizeof buf, "%+.4f", r);
    return buf;
}

}  // namespace

// Fills motor_of_axis_ from the present motors and keeps the highest axis digit in axes_, which
// sets how many groups query_status writes.
SmcSim::SmcSim(SimProfile profile, SimOptions options) : ControllerSim(std::move(profile), options) {
    const SimProfile& p = this->profile();
    if (p.family != FAMILY_SMC9000 && p.family != FAMILY_SMC9300)
        throw std::runtime_error("an SMC simulator needs a profile of family 1 or 7");
    for (int m = 1; m <= 8; ++m) {
        const SimMotor& mo = p.motor(m);
        if (!mo.present) continue;
        if (mo.axis < '1' || mo.axis > '9')
            throw std::runtime_error(std::string("SMC motor ") + std::to_string(m) + " has no axis digit");
        // For example, axis '3' gives k = 3, so motor_of_axis_[3] = m and axes_ becomes at least
        // 3.
        const int k = mo.axis - '0';
        motor_of_axis_[static_cast<size_t>(k)] = m;
        axes_ = std::max(axes_, k);
        // Until a move line says otherwise, motors run at their run rate.
        if (mo.rates[0] > 0.0 && mo.steps_per_unit > 0.0) {
            MotorSetup s = model().setup_of(m);
            // rates[0] divided by steps_per_unit, the same conversion begin applies to a move
            // line's speed.
            s.speed = mo.rates[0] / mo.steps_per_unit;
            model().setup_motor(m, s);
        }
    }
    // Called only after the axis table and the initial speeds are in place.
    start();
}

SmcSim::~SmcSim() { stop(); }

std::vector<int64_t> SmcSim::stored_counts() const {
    // The copy is taken under the lock, so the caller never sees a half-appended list.
    std::lock_guard lock(counts_m_);
    return counts_;
}

// An axis outside 1 to 9 or without a motor is reported and gives 0, which callers take as "no
// motor".
int SmcSim::motor_of(int axis, const std::string& line) {
    const int m = axis >= 1 && axis <= 9 ? motor_of_axis_[static_cast<size_t>(axis)] : 0;
    if (m == 0) violation("no motor on axis " + std::to_string(axis) + ": " + line);
    return m;
}

// --- commands

void SmcSim::on_line(const std::string& line) {
    // The acknowledge is consumed here and nothing else is done with it.
    if (line.size() == 1 && line[0] == ACK) {
        ack_for_.clear();
        return;
    }
    // The expectation is dropped after reporting, so one missing acknowledge is reported once, not
    // on every later line.
    if (!ack_for_.empty()) {
        violation("no acknowledge after " + ack_for_ + " before " + line);
        ack_for_.clear();
    }
    if (line.empty() || line.back() != ';') {
        violation("not a command: " + line);
        return;
    }
    // body drops the ";"; the POS, GSB and CNT fields are read from it.
    const std::string body = line.substr(0, line.size() - 1);

    // The program is advanced first so the status shows moves or counts that have just ended.
    if (line == "?S;") {
        step_program();
        query_status(line);
        ack_for_ = line;
    } else if (starts(line, "?P") && line.size() == 4) {
        query_position(line, line[2] - '0');
    } else if (line == "?IO;") {
        // When the model gives no reading, the reply field is empty.
        const std::optional<bool> open = model().read_shutter();
        reply(line, {open ? (*open ? "1" : "0") : ""});
        ack_for_ = line;
    } else if (line == "?CNT;") {
        std::vector<std::string> lines;
        for (int64_t c : stored_counts()) lines.push_back(std::to_string(c));
        // Only the SMC9000 closes its count list with "CEND".
        if (!smc9300()) lines.push_back("CEND");
        reply(line, lines);
        ack_for_ = line;
    } else if (line == "Q;") {
        // Only the run is cancelled; program_ is kept and can be started again.
        abort_program();
        model().stop_all();
        ack_for_ = line;
    } else if (line == "IO0;" || line == "IO1;") {
        // No reply: a hang-up meant for the line comes in place of the shutter's move.
        if (hang_up_pending(line)) {
            reply(line, {});
            return;
        }
        model().command_shutter(line[2] == '1');
    } else if (starts(line, "*FI")) {
        filter_line(line, true);
    } else if (starts(line, "*HS")) {
        filter_line(line, false);
    } else if (starts(line, "POS") && body.size() > 5 && body[4] == ':') {
        const int m = motor_of(body[3] - '0', line);
        const std::optional<double> v = read_decimal(body.substr(5), 4);
        if (!v) violation("position field unreadable: " + line);
        // The position is loaded only when both the motor and the value are known; each failure
        // has already been reported.
        if (m != 0 && v) model().load(m, *v);
    } else if (line == "CLR;") {
        // Only the stored statements are cleared; counts_ is left as it is.
        program_.clear();
    } else if (line == "CCNT;") {
        std::lock_guard lock(counts_m_);
        counts_.clear();
    } else if (line == "START:;") {
        start_program();
    } else if (starts(line, "GSB10*")) {
        // E.g. "GSB10*5;" reads "5" and repeats block 10 five times; 0 or a negative count is
        // refused and nothing is stored.
        const std::optional<int64_t> n = read_integer(body.substr(6));
        if (!n || *n < 1) {
            violation("repeat count unreadable: " + line);
            return;
        }
        store({Statement::Kind::gsb, {}, static_cast<int>(*n), 0.0});
    } else if (line == "NL;") {
        // Stored, but start_program's take ignores this kind.
        store({Statement::Kind::nl, {}, 0, 0.0});
    } else if (line == "END;") {
        store({Statement::Kind::end, {}, 0, 0.0});
    } else if (line == "LIN10;") {
        store({Statement::Kind::label, {}, 0, 0.0});
    } else if (line == "RET;") {
        store({Statement::Kind::ret, {}, 0, 0.0});
    } else if (starts(line, "CNT")) {
        // Exactly one decimal: "CNT2.5;" gives 2.5, while "CNT2.50;" and "CNT2;" are unreadable.
        const std::optional<double> t = read_decimal(body.substr(3), 1);
        if (!t || *t < 0.0) {
            violation("count time unreadable: " + line);
            return;
        }
        store({Statement::Kind::cnt, {}, 0, *t});
    } else if (body.size() > 2 && body[1] == ':' && body[0] >= '1' && body[0] <= '9') {
        move_line(line);
    } else {
        violation("unknown command: " + line);
    }
}

// Groups "<k>:<value>;" for axes 1 to the highest of the profile.
void SmcSim::query_status(const std::string& line) {
    // running_ is read once, so every group in one reply uses the same value.
    const bool running = running_;
    std::string text;
    for (int k = 1; k <= axes_; ++k) {
        const int m = motor_of_axis_[static_cast<size_t>(k)];
        int v = 0;
        bool moving = false;
        if (m != 0) {
            moving = model().moving(m);
            const double pos = model().position(m);
            const MotorSetup s = model().setup_of(m);
            if (pos <= s.low_switch) v += 4;
            if (pos >= s.high_switch) v += 8;
        }
        // Bit 1 means at rest. E.g. on the SMC9000, an idle axis during a count gives 0. On the
        // SMC9300 the same axis gives 1, and an idle axis with no program gives 1 + 128 = 129. An
        // axis without a motor counts as standing.
        if (!moving && !(running && !smc9300())) v += 1;
        if (smc9300() && !running) v += 128;
        v += status_extra_;
        text += std::to_string(k) + ":" + std::to_string(v) + ";";
    }
    reply(line, {text});
}

// Both a missing motor and a failed reading are answered "ERR;".
void SmcSim::query_position(const std::string& line, int axis) {
    const int m = motor_of(axis, line);
    if (m == 0) {
        reply(line, {"ERR;"});
        return;
    }
    const std::optional<double> pos = model().read(m);
    if (!pos) {
        reply(line, {"ERR;"});   // a reading the program cannot take: it asks again
        return;
    }
    // E.g. axis 2 at 12.34567 gives "2:+12.3457;" on the SMC9300, and "+12.3457deg;" on the
    // SMC9000; motors above 4 get "mm;".
    if (smc9300())
        reply(line, {std::to_string(axis) + ":" + signed4(*pos) + ";"});
    else
        reply(line, {signed4(*pos) + (m <= 4 ? "deg;" : "mm;")});
}

// Takes "*FI<d>;" and "*HS<d>;", exactly five characters. On the SMC9000 a missing accessory is
// reported, but the code is still recorded; e.g. "*FI3;" sets filter_ to 3 and notes "filter 3".
void SmcSim::filter_line(const std::string& line, bool filter) {
    const char* what = filter ? "filter" : "half slits";
    if (smc9300()) {
        violation(std::string("the SMC9300 has no ") + what + ": " + line);
        return;
    }
    if (filter ? !profile().filter : !profile().half_slits)
        violation(std::string("no ") + what + " fitted: " + line);
    if (line.size() != 5 || line[3] < '0' || line[3] > '9') {
        violation(std::string(what) + " code unreadable: " + line);
        return;
    }
    const int d = line[3] - '0';
    (filter ? filter_ : half_slits_) = d;
    model().note(std::string(what) + " " + std::to_string(d));
}

// "<k>:A<pos>S<s>R<r>A<a>;" (SMC9300), "<k>:A<pos>S<l>;" and
// "<k>:A<pos>S500L<l>B<bb>;" (SMC9000), "<k>:<step>S<v>;" (relative, both).
void SmcSim::move_line(const std::string& line) {
    // The text between "<k>:" and ";"; e.g. "3:A12.5000S400R50A20;" gives "A12.5000S400R50A20".
    const std::string body = line.substr(2, line.size() - 3);
    Move mv;
    mv.motor = motor_of(line[0] - '0', line);
    mv.absolute = !body.empty() && body[0] == 'A';
    const size_t from = mv.absolute ? 1 : 0;
    // The number runs up to the first 'S'; with no 'S', the line is unreadable.
    const size_t s_at = body.find('S', from);
    const std::optional<double> value = s_at == std::string::npos ? std::nullopt
                                                                   : read_decimal(body.substr(from, s_at - from), 4);
    if (!value) {
        violation("position field unreadable: " + line);
        return;
    }
    mv.value = *value;
    // The fields after the number: a letter and its value each.
    std::string letters;
    std::vector<std::string> values;
    for (size_t i = s_at; i < body.size();) {
        letters += body[i];
        if (body[i] == 'B') {   // two characters, blank-padded or "**"
            values.push_back(body.substr(i + 1, 2));
            i += 3;
            continue;
        }
        size_t j = i + 1;
        while (j < body.size() && !std::isalpha(static_cast<unsigned char>(body[j]))) ++j;
        values.push_back(body.substr(i + 1, j - i - 1));
        i = j;
    }
    // Every field except B must be an integer, so field's dereference below only sees readable
    // values.
    for (size_t k = 0; k < values.size(); ++k)
        if (letters[k] != 'B' && !read_integer(values[k])) {
            violation("integer field unreadable: " + line);
            return;
        }
    // Returns the value of the first occurrence of c; it is only called for letters that the
    // pattern checks below have confirmed.
    auto field = [&](char c) {
        const size_t k = letters.find(c);
        return static_cast<double>(*read_integer(values[k]));
    };
    if (!mv.absolute) {
        // violation returns void, so this reports the fault and leaves without storing the move.
        if (letters != "S") return violation("not a relative move: " + line);
        mv.speed = field('S');
    } else if (smc9300()) {
        if (letters != "SRA") return violation("not an SMC9300 move: " + line);
        mv.speed = field('R');
    } else if (letters == "S") {
        mv.speed = field('S');
    } else if (letters == "SLB" && values[0] == "500" && values[2].size() == 2) {
        mv.speed = field('L');
    } else {
        return violation("not an SMC9000 move: " + line);
    }
    if (mv.speed <= 0.0) violation("move at no speed: " + line);
    // A move with an unknown axis is dropped; motor_of has already reported it.
    if (mv.motor != 0) store({Statement::Kind::move, mv, 0, 0.0});
}

void SmcSim::store(Statement s) { program_.push_back(std::move(s)); }

// --- the program

// The main part runs up to "END;" (a drive has none: all of it); "GSB10*n"
// runs block 10 ("LIN10;" to "RET;") n times.  Consecutive move lines start
// together and end before the next statement.
void SmcSim::start_program() {
    // A second start is reported, but it still replaces the running actions.
    if (running_) violation("START:; while the program runs");
    std::vector<Action> actions;
    std::vector<Move> group;
    // Closes the open move group as one Action, so those moves start together.
    auto flush = [&] {
        if (!group.empty()) actions.push_back({std::move(group), 0.0});
        group.clear();
    };
    // Moves join the open group; a count closes the group and adds its own Action; every other
    // kind is ignored.
    auto take = [&](const Statement& s) {
        if (s.kind == Statement::Kind::move) {
            group.push_back(s.move);
        } else if (s.kind == Statement::Kind::cnt) {
            flush();
            actions.push_back({{}, s.time});
        }
    };
    // label is the first "LIN10;", or program_.size() when there is none; the main part is only
    // scanned before it.
    size_t label = program_.size();
    for (size_t i = 0; i < program_.size(); ++i)
        if (program_[i].kind == Statement::Kind::label) {
            label = i;
            break;
        }
    // E.g. "1:A...;", "GSB10*2;", "END;", "LIN10;", "2:10.0000S400;", "CNT1.0;", "RET;" gives five
    // actions: [move 1], then twice [move 2] and [count 1.0].
    for (size_t i = 0; i < label; ++i) {
        const Statement& s = program_[i];
        if (s.kind == Statement::Kind::end) break;
        if (s.kind != Statement::Kind::gsb) {
            take(s);
            continue;
        }
        flush();
        if (label == program_.size()) {
            violation("GSB10 without block 10");
            continue;
        }
        for (int r = 0; r < s.repeat; ++r) {
            // The block body runs up to "RET;", or up to the end of program_ if there is no RET.
            for (size_t j = label + 1; j < program_.size() && program_[j].kind != Statement::Kind::ret; ++j)
                take(program_[j]);
            flush();
        }
    }
    flush();
    actions_ = std::move(actions);
    next_ = 0;
    in_action_ = false;
    // An empty result never runs; otherwise the first action is started at once.
    running_ = !actions_.empty();
    step_program();
}

void SmcSim::abort_program() {
    actions_.clear();
    next_ = 0;
    in_action_ = false;
    running_ = false;
}

// A count only sets its deadline; step_program takes the count once the deadline has passed.
void SmcSim::begin(const Action& a) {
    if (a.moves.empty()) {
        count_end_ = now() + a.time;
        return;
    }
    std::array<double, 4> targets{};
    // Exactly four absolute moves for motors 1 to 4, in order, go to move_circles together;
    // anything else is moved motor by motor.
    bool circles = a.moves.size() == 4;
    for (size_t i = 0; i < a.moves.size(); ++i) {
        const Move& mv = a.moves[i];
        if (!(mv.absolute && mv.motor == static_cast<int>(i) + 1)) circles = false;
        MotorSetup s = model().setup_of(mv.motor);
        // A motor already moving keeps its speed; e.g. 400 steps per second with 100 steps per
        // unit gives 4.
        if (mv.speed > 0.0 && !model().moving(mv.motor)) {
            s.speed = mv.speed / s.steps_per_unit;
            model().setup_motor(mv.motor, s);
        }
        if (i < 4) targets[i] = mv.value;
    }
    if (circles) {
        model().move_circles(targets);
        return;
    }
    for (const Move& mv : a.moves)
        model().move(mv.motor, mv.absolute ? mv.value : model().position(mv.motor) + mv.value);
}

// Starts each action once (in_action_) and returns while a motor still moves or the count time has
// not passed. Several actions can finish in one call. running_ falls to false after the last one.
void SmcSim::step_program() {
    while (running_) {
        if (next_ >= actions_.size()) {
            running_ = false;
            return;
        }
        const Action& a = actions_[next_];
        if (!in_action_) {
            begin(a);
            in_action_ = true;
        }
        if (a.moves.empty()) {
            if (now() < count_end_) return;
            // The count is taken only after its interval has ended, then appended under the lock.
            const int64_t c = model().count(a.time);
            std::lock_guard lock(counts_m_);
            counts_.push_back(c);
        } else {
            for (const Move& mv : a.moves)
                if (model().moving(mv.motor)) return;
        }
        in_action_ = false;
        ++next_;
    }
}

// Each tick advances the program, even when no status query comes in.
void SmcSim::on_tick() { step_program(); }

}  // namespace kelvor::sim
