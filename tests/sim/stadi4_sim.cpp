/*
 * Simulates the STADI4 interface. on_line takes each command and replies at once, except "DR",
 * "CK" and "SS". Those set held_ and held_command_, and on_tick sends their reply once the drives
 * stand or the scan is done. Positions and steps travel as six-digit hexadecimal step counts,
 * converted to model units with each motor's steps_per_unit. Lines for "XX" wait in data_, and
 * latched_by_ names the command that filled it. Counts and reference offsets sit under m_ for the
 * public accessors.
 */
#include "sim/stadi4_sim.h"

#include <algorithm>
#include <cmath>

#include "sim/sim_text.h"

namespace kelvor::sim {

namespace {

// The interface's own speed: 900 degrees a minute on every circle.
constexpr double CIRCLE_SPEED = 15.0;
// The upper bound SV accepts for the number of scan points.
constexpr int64_t MAX_POINTS = 251;
// Counts above six hexadecimal digits are capped at this when PI latches them.
constexpr int64_t MAX_COUNT = 0xFFFFFF;

// The single-axis commands; their index is the motor minus 1, so "CH" sets motor 3.
const std::array<std::string, 4> AXIS = {"TH", "OM", "CH", "PH"};

}  // namespace

// All four circles get CIRCLE_SPEED, whatever the profile says.
Stadi4Sim::Stadi4Sim(SimProfile profile, SimOptions options) : ControllerSim(std::move(profile), options) {
    for (int m = 1; m <= 4; ++m) {
        MotorSetup s = model().setup_of(m);
        s.speed = CIRCLE_SPEED;
        model().setup_motor(m, s);
    }
    start();
}

Stadi4Sim::~Stadi4Sim() { stop(); }

void Stadi4Sim::set_reference_offsets(const std::array<int64_t, 4>& steps) {
    std::lock_guard lock(m_);
    reference_offsets_ = steps;
}

std::vector<int64_t> Stadi4Sim::scan_counts() const {
    std::lock_guard lock(m_);
    return counts_;
}

// Every refused command is both reported and answered "IR00".
void Stadi4Sim::refuse(const std::string& line, const std::string& why) {
    violation(why + ": " + line);
    reply(line, {"IR00"});
}

// N hexadecimal fields of six digits from column FROM (0-based) to the end.
std::optional<std::array<int64_t, 4>> Stadi4Sim::fields(const std::string& line, size_t from, int n) {
    std::array<int64_t, 4> v{};
    // The length must match exactly; e.g. from 2 with n = 4 needs 26 characters. Entries past n
    // stay 0.
    if (line.size() != from + 6 * static_cast<size_t>(n)) return std::nullopt;
    for (int i = 0; i < n; ++i) {
        const std::optional<int64_t> f = read_hex6(std::string_view(line).substr(from + 6 * static_cast<size_t>(i), 6));
        if (!f) return std::nullopt;
        v[static_cast<size_t>(i)] = *f;
    }
    return v;
}

void Stadi4Sim::on_line(const std::string& line) {
    // Reported, but the command is still carried out.
    if (held_ != Held::none && line != "SP") violation(line + " while " + held_command_ + " runs");
    const std::string code = line.substr(0, 2);

    if (line == "XX") {
        // Faults see the fetch with what latched its line.
        const std::string fetch = latched_by_.empty() ? line : line + " " + latched_by_;
        if (data_.empty()) {
            reply(fetch, {"IR00"});
            return;
        }
        const std::string text = data_.front();
        // A spoilt delivery leaves the line for the next fetch.
        if (!fault_pending(fetch)) data_.pop_front();
        reply(fetch, {text});
    } else if (line == "OS000000" || line == "OS000001") {
        // A hang-up meant for the line comes in place of the shutter's move.
        if (hang_up_pending(line)) return reply(line, {});
        const bool open = line.back() == '1';
        model().command_shutter(open);
        // "IR08" when the shutter reached the commanded state, "IR05" otherwise.
        reply(line, {model().shutter_open() == open ? "IR08" : "IR05"});
    } else if (line == "P0") {
        model().note("init");
        reply(line, {"IROK"});
    } else if (line == "SP") {
        model().stop_all();
        held_ = Held::none;   // a held reply is not sent: the work was stopped
        targets_ = {};
    } else if (code == "DC" || code == "RA") {
        const auto f = fields(line, 2, 4);
        if (!f) return refuse(line, "four fields of six hexadecimal digits expected");
        for (int m = 1; m <= 4; ++m) {
            // E.g. a field of FFFFFE is 16777214, which is above 145000 and gives -1 step. DC
            // loads that as the position; RA only records it as a target.
            const int64_t steps = signed_steps((*f)[static_cast<size_t>(m - 1)]);
            if (code == "DC")
                model().load(m, static_cast<double>(steps) / model().setup_of(m).steps_per_unit);
            else
                targets_[static_cast<size_t>(m - 1)] = steps;
        }
        reply(line, {"IROK"});
    } else if (std::find(AXIS.begin(), AXIS.end(), code) != AXIS.end()) {
        const auto f = fields(line, 2, 1);
        if (!f) return refuse(line, "a field of six hexadecimal digits expected");
        const auto m = static_cast<size_t>(std::find(AXIS.begin(), AXIS.end(), code) - AXIS.begin());
        // Sets one target; the other targets stay as they were.
        targets_[m] = signed_steps((*f)[0]);
        reply(line, {"IROK"});
    } else if (line == "DR") {
        // Only motors with a target move, and the targets are cleared afterwards, so the next DR
        // needs new ones. Calling on_tick at once can finish a drive in which nothing moves.
        start_moves(targets_);
        targets_ = {};
        held_command_ = line;
        held_ = Held::drive;
        on_tick();
    } else if (line == "PP") {
        const auto pos = model().read_circles();
        if (!pos) return reply(line, {"IR00"});   // the positions could not be taken: asked again
        std::string text;
        for (int m = 1; m <= 4; ++m)
            text += hex6(std::llround((*pos)[static_cast<size_t>(m - 1)] * model().setup_of(m).steps_per_unit));
        // Replaces any lines still unfetched.
        data_ = {text};
        latched_by_ = line;
        reply(line, {"IROK"});
    } else if (line == "CK") {
        std::array<std::optional<int64_t>, 4> marks;
        // All four targets are 0, so start_moves drives every circle to zero with one move_circles
        // call.
        marks.fill(0);
        start_moves(marks);
        held_command_ = line;
        held_ = Held::search;
        on_tick();
    } else if (code == "SV") {
        // "SV" plus two head fields (time, points) and four step fields makes 38 characters; a
        // time of 100 is 1.00 s.
        const auto head = fields(line.substr(0, 14), 2, 2);
        const auto steps = line.size() == 38 ? fields(line, 14, 4) : std::nullopt;
        if (!head || !steps) return refuse(line, "six fields of six hexadecimal digits expected");
        Scan s;
        s.time_cs = (*head)[0];
        s.points = (*head)[1];
        for (size_t i = 0; i < 4; ++i) s.steps[i] = signed_steps((*steps)[i]);
        // The time is in hundredths, so 10 to 32000 is 0.10 to 320.00 s.
        if (s.time_cs < 10 || s.time_cs > 32000) return refuse(line, "count time outside 0.10 to 320.00 s");
        if (s.points < 1 || s.points > MAX_POINTS) return refuse(line, "number of steps outside 1 to 251");
        params_ = s;
        reply(line, {"IROK"});
    } else if (line == "SS") {
        if (!params_) return refuse(line, "no scan parameters");
        // The parameters are copied, so a later SV does not change a running scan; progress and
        // counts start afresh.
        scan_ = *params_;
        done_ = 0;
        counting_ = stepping_ = false;
        {
            std::lock_guard lock(m_);
            counts_.clear();
        }
        held_command_ = line;
        held_ = Held::scan;
        on_tick();
    } else if (line == "PI") {
        const std::vector<int64_t> c = scan_counts();
        data_.clear();
        latched_by_ = line;
        // Four counts to a line; e.g. six counts latch two lines of four and two fields.
        for (size_t i = 0; i < c.size(); i += 4) {
            std::string text;
            for (size_t j = i; j < std::min(i + 4, c.size()); ++j) text += hex6(std::min(c[j], MAX_COUNT));
            data_.push_back(text);
        }
        reply(line, {"IROK"});
    } else {
        refuse(line, "unknown command");
    }
}

// When all four targets are set, one move_circles call is made; otherwise each targeted motor
// moves alone. moved_ records which motors moved, for limit_drive.
void Stadi4Sim::start_moves(const std::array<std::optional<int64_t>, 4>& targets) {
    moved_ = {};
    std::array<double, 4> units{};
    bool all = true;
    for (int m = 1; m <= 4; ++m) {
        const auto& t = targets[static_cast<size_t>(m - 1)];
        all = all && t.has_value();
        if (t) units[static_cast<size_t>(m - 1)] = static_cast<double>(*t) / model().setup_of(m).steps_per_unit;
    }
    if (all) {
        model().move_circles(units);
        moved_.fill(true);
        return;
    }
    for (int m = 1; m <= 4; ++m)
        if (targets[static_cast<size_t>(m - 1)]) {
            model().move(m, units[static_cast<size_t>(m - 1)]);
            moved_[static_cast<size_t>(m - 1)] = true;
        }
}

// The first drive (1 to 4) among those moved that stands on a switch, 0 none.
int Stadi4Sim::limit_drive(const std::array<bool, 4>& moved) {
    for (int m = 1; m <= 4; ++m) {
        if (!moved[static_cast<size_t>(m - 1)]) continue;
        const MotorSetup s = model().setup_of(m);
        const double pos = model().position(m);
        if (pos <= s.low_switch || pos >= s.high_switch) return m;
    }
    return 0;
}

void Stadi4Sim::finish(const std::string& reply_text) {
    // held_ is cleared before the reply, so a command arriving after it is not reported as coming
    // during the held work.
    held_ = Held::none;
    reply(held_command_, {reply_text});
}

// Count at the present setting, then step; n times.
void Stadi4Sim::step_scan() {
    // The count time in seconds; with every step 0, all counts are taken at the same setting.
    const double t = static_cast<double>(scan_.time_cs) / 100.0;
    const bool steps = std::any_of(scan_.steps.begin(), scan_.steps.end(), [](int64_t s) { return s != 0; });
    while (held_ == Held::scan) {
        if (stepping_) {
            for (int m = 1; m <= 4; ++m)
                if (model().moving(m)) return;
            stepping_ = false;
            // After each step a switch ends the scan with "IR0<d>". Otherwise the scan ends once
            // the steps equal the points; e.g. with 3 points there are 3 counts and 3 steps, and
            // "IR06" follows the third step.
            if (const int d = limit_drive(moved_)) return finish("IR0" + std::to_string(d));
            if (done_ == scan_.points) return finish("IR06");
        }
        if (!counting_) {
            count_end_ = now() + t;
            counting_ = true;
        }
        if (now() < count_end_) return;
        counting_ = false;
        const int64_t c = model().count(t);
        {
            std::lock_guard lock(m_);
            counts_.push_back(c);
        }
        ++done_;
        // Without steps, the scan ends right after the last count.
        if (!steps) {
            if (done_ == scan_.points) return finish("IR06");
            continue;
        }
        std::array<std::optional<int64_t>, 4> targets;
        for (int m = 1; m <= 4; ++m)
            if (const int64_t s = scan_.steps[static_cast<size_t>(m - 1)])
                targets[static_cast<size_t>(m - 1)] = model().position_steps(m) + s;
        start_moves(targets);
        stepping_ = true;
    }
}

// A drive or search waits until no motor moves. The search then latches the offsets and answers
// "IR07". A drive answers with the first moved drive on a switch, e.g. "IR02", or "IROK".
void Stadi4Sim::on_tick() {
    switch (held_) {
    case Held::none: return;
    case Held::scan: return step_scan();
    case Held::drive:
    case Held::search:
        for (int m = 1; m <= 4; ++m)
            if (model().moving(m)) return;
        if (held_ == Held::search) {
            std::string text;
            {
                std::lock_guard lock(m_);
                for (int64_t s : reference_offsets_) text += hex6(s);
            }
            data_ = {text};
            latched_by_ = "CK";
            return finish("IR07");
        }
        const int d = limit_drive(moved_);
        return finish(d ? "IR0" + std::to_string(d) : "IROK");
    }
}

}  // namespace kelvor::sim
