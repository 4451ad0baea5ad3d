/*
 * Simulates a serial controller for tests: a thread polls a wake pipe and the pty master, cuts the
 * program's bytes into lines at the profile's output terminator, records each one, and hands it to
 * the derived on_line(). The derived class answers through reply(), which spoils the answer with
 * the first matching injected fault and queues it; flush_output() then writes queued replies once
 * due and records them. traffic_, violations_ and faults_ are shared with test threads under m_,
 * and cv_ wakes waiters on each recorded line. out_, held_back_, deaf_ and mute_ belong to the
 * simulator thread, and the model clock is guarded separately by clock_m_.
 */
#include "sim/controller_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "sim/crystal_counter.h"
#include "sim/p4_sim.h"
#include "sim/smc_sim.h"
#include "sim/stadi4_sim.h"

namespace kelvor::sim {

// --- faults

namespace {

// Fills the fields every fault kind shares; the public factories below add their kind's own
// fields.
Fault make(Fault::Kind kind, std::string on, int times) {
    Fault f;
    f.kind = kind;
    f.on = std::move(on);
    f.times = times;
    return f;
}

}  // namespace

Fault Fault::silence(std::string on, int times) { return make(Kind::silence, std::move(on), times); }
Fault Fault::garble(std::string on, int times) { return make(Kind::garble, std::move(on), times); }
Fault Fault::replace(std::string on, std::vector<std::string> lines, int times) {
    Fault f = make(Kind::replace, std::move(on), times);
    f.lines = std::move(lines);
    return f;
}
Fault Fault::prefix(std::string on, std::string text, int times) {
    Fault f = make(Kind::prefix, std::move(on), times);
    f.text = std::move(text);
    return f;
}
Fault Fault::surplus(std::string on, std::vector<std::string> lines, int times) {
    Fault f = make(Kind::surplus, std::move(on), times);
    f.lines = std::move(lines);
    return f;
}
Fault Fault::late(std::string on, int ms, int times) {
    Fault f = make(Kind::late, std::move(on), times);
    f.ms = ms;
    return f;
}
Fault Fault::trickle(std::string on, int ms, int times) {
    Fault f = make(Kind::trickle, std::move(on), times);
    f.ms = ms;
    return f;
}
// These three are created with times 1, but deaf and mute are removed by strikes_at() when they
// strike, which never reads times.
Fault Fault::hang_up(std::string on) { return make(Kind::hang_up, std::move(on), 1); }
Fault Fault::deaf(std::string on) { return make(Kind::deaf, std::move(on), 1); }
Fault Fault::mute(std::string on) { return make(Kind::mute, std::move(on), 1); }
Fault Fault::held_back(std::string on, std::string until, int times) {
    Fault f = make(Kind::held_back, std::move(on), times);
    f.text = std::move(until);
    return f;
}
Fault Fault::truncate(std::string on, int cut, int times, size_t line) {
    Fault f = make(Kind::truncate, std::move(on), times);
    f.cut = cut;
    f.line = line;
    return f;
}

namespace {

const char* kind_name(Fault::Kind k) {
    switch (k) {
    case Fault::Kind::silence: return "silence";
    case Fault::Kind::garble: return "garble";
    case Fault::Kind::replace: return "replace";
    case Fault::Kind::prefix: return "prefix";
    case Fault::Kind::surplus: return "surplus";
    case Fault::Kind::late: return "late";
    case Fault::Kind::trickle: return "trickle";
    case Fault::Kind::hang_up: return "hang-up";
    case Fault::Kind::truncate: return "truncate";
    case Fault::Kind::deaf: return "deaf";
    case Fault::Kind::held_back: return "held back";
    case Fault::Kind::mute: return "mute";
    }
    return "";
}

}  // namespace

// --- the simulator

ControllerSim::ControllerSim(SimProfile profile, SimOptions options)
    : profile_(std::move(profile)),
      options_(options),
      real_anchor_(std::chrono::steady_clock::now()),
      factor_(options.speedup),
      started_(real_anchor_),
      model_([this] { return now(); }, options.seed),
      garble_state_(options.seed * 0x9E3779B97F4A7C15ull + 1) {
    // Both ends are non-blocking; stop() writes 's' and hang_up() writes 'h' here, and run() reads
    // one byte per wake-up.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
    model_.set_noise_free(options.noise_free);
    setup_motors();
}

// stop() returns at once if the thread was already joined, so the pipe is closed only after the
// loop can no longer poll it.
ControllerSim::~ControllerSim() {
    stop();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

// The model's motors take the profile's steps per unit, and switches a
// margin beyond the limits of each motor that has limits.  The omega motor
// of an instrument that drives omega relative to theta stands at omega +
// 2theta/2, so its switches take half of 2theta's range as well.  Slits
// stand open.
void ControllerSim::setup_motors() {
    const double margin = options_.switch_margin;
    auto has_limits = [&](int m) {
        const SimMotor& mo = profile_.motor(m);
        return mo.present && (std::fabs(mo.low) > 0.01 || std::fabs(mo.high) > 0.01);
    };
    for (int m = 1; m <= MODEL_MOTORS; ++m) {
        const SimMotor& mo = profile_.motor(m);
        MotorSetup s = model_.setup_of(m);
        if (mo.present && mo.steps_per_unit > 0.0) s.steps_per_unit = mo.steps_per_unit;
        // With a negative margin the model's own switch setup is kept. Example: low -10, high 90,
        // offset 5, margin 2 puts the switches at -7 and 97.
        if (margin >= 0.0 && has_limits(m)) {
            const double off = profile_.offsets[static_cast<size_t>(m)];
            double lo = mo.low + off, hi = mo.high + off;
            if (m == 2 && profile_.omega_relative) {
                // This skips setup_motor() for motor 2 as well. Example otherwise: motor 1 from 0
                // to 100 and motor 2 from -5 to 5 with no offset give -5 to 55, so the switches
                // sit at -7 and 57.
                if (!has_limits(1)) continue;   // omega's motor range then has no bound
                lo += 0.5 * profile_.motor(1).low;
                hi += 0.5 * profile_.motor(1).high;
            }
            s.low_switch = lo - margin;
            s.high_switch = hi + margin;
        }
        model_.setup_motor(m, s);
    }
    for (int m = 5; m <= 6; ++m) model_.place(m, 1.0);
}

void ControllerSim::start() { thread_ = std::thread([this] { run(); }); }

void ControllerSim::stop() {
    if (!thread_.joinable()) return;
    const char s = 's';
    // Any byte other than 'h' makes run() return, which lets join() finish.
    if (::write(wake_[1], &s, 1) != 1) std::abort();
    thread_.join();
}

// Model time is piecewise linear: the model time at the last speed change plus real time since
// then times the factor.
double ControllerSim::now() const {
    std::lock_guard lock(clock_m_);
    const std::chrono::duration<double> real = std::chrono::steady_clock::now() - real_anchor_;
    return model_anchor_ + real.count() * factor_;
}

void ControllerSim::set_speedup(double factor) {
    // now() takes clock_m_ itself, so it is read before the lock. Example: at model 10 s, a factor
    // of 1 makes the model gain one second per real second from 10 s on.
    const double t = now();
    std::lock_guard lock(clock_m_);
    model_anchor_ = t;
    real_anchor_ = std::chrono::steady_clock::now();
    factor_ = factor;
}

// Real time since construction, unaffected by speedup; this stamps every Traffic entry.
double ControllerSim::real_ms() const {
    const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - started_;
    return d.count();
}

void ControllerSim::use_crystal(const Crystal& crystal) { model_.set_rate(crystal_rate(crystal)); }

void ControllerSim::inject(Fault fault) {
    std::lock_guard lock(m_);
    faults_.push_back(std::move(fault));
}

void ControllerSim::clear_faults() {
    std::lock_guard lock(m_);
    faults_.clear();
}

// The hang-up is only signalled here, so the simulator thread itself clears out_ and hangs up the
// pty.
void ControllerSim::hang_up() {
    const char h = 'h';
    if (::write(wake_[1], &h, 1) != 1) std::abort();
}

// --- the record

std::vector<Traffic> ControllerSim::traffic() const {
    std::lock_guard lock(m_);
    return traffic_;
}

std::vector<std::string> ControllerSim::received() const {
    std::lock_guard lock(m_);
    std::vector<std::string> out;
    for (const Traffic& t : traffic_)
        if (t.from_program) out.push_back(t.text);
    return out;
}

std::vector<std::string> ControllerSim::sent() const {
    std::lock_guard lock(m_);
    std::vector<std::string> out;
    for (const Traffic& t : traffic_)
        if (!t.from_program) out.push_back(t.text);
    return out;
}

std::vector<std::string> ControllerSim::violations() const {
    std::lock_guard lock(m_);
    return violations_;
}

void ControllerSim::clear_record() {
    std::lock_guard lock(m_);
    traffic_.clear();
    violations_.clear();
}

// traffic_ is emptied only by clear_record(), so matches are counted from there; the predicate
// rescans the whole record on each notify.
bool ControllerSim::wait_received(const std::string& prefix, int ms, int n) const {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        int seen = 0;
        for (const Traffic& t : traffic_)
            if (t.from_program && t.text.rfind(prefix, 0) == 0) ++seen;
        return seen >= n;
    });
}

bool ControllerSim::wait_sent(size_t n, int ms) const {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        size_t seen = 0;
        // A silenced reply leaves an empty-text entry (see reply()), which also counts as a line
        // sent.
        for (const Traffic& t : traffic_) seen += t.from_program ? 0 : 1;
        return seen >= n;
    });
}

void ControllerSim::violation(const std::string& text) {
    std::lock_guard lock(m_);
    violations_.push_back(text);
}

// --- replies

bool ControllerSim::take_fault(const std::string& command, Fault& out) {
    std::lock_guard lock(m_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        const bool on_arrival = it->kind == Fault::Kind::deaf || it->kind == Fault::Kind::mute;
        if (it->times == 0 || on_arrival || command.rfind(it->on, 0) != 0) continue;
        // A matching fault that still has skips to give uses up this reply, so later faults for
        // the same command are not tried for it.
        if (it->skip > 0) {
            --it->skip;
            return false;
        }
        out = *it;
        // Negative times never reach zero, so such a fault stays for every matching reply.
        if (it->times > 0 && --it->times == 0) faults_.erase(it);
        return true;
    }
    return false;
}

// Unlike take_fault(), a fault still skipping is passed over and the search goes on.
bool ControllerSim::fault_pending(const std::string& command) const {
    std::lock_guard lock(m_);
    for (const Fault& f : faults_)
        if (f.times != 0 && f.skip == 0 && f.kind != Fault::Kind::deaf && f.kind != Fault::Kind::mute &&
            command.rfind(f.on, 0) == 0)
            return true;
    return false;
}

// Only the first eligible fault decides the answer, even if a hang-up follows it in the list.
bool ControllerSim::hang_up_pending(const std::string& command) const {
    std::lock_guard lock(m_);
    for (const Fault& f : faults_)
        if (f.times != 0 && f.skip == 0 && f.kind != Fault::Kind::deaf && f.kind != Fault::Kind::mute &&
            command.rfind(f.on, 0) == 0)
            return f.kind == Fault::Kind::hang_up;
    return false;
}

std::string ControllerSim::garbled(const std::string& text) {
    std::string g = text;
    for (char& c : g) {
        // Seeded from options.seed, so a given seed garbles the same way each run.
        garble_state_ = garble_state_ * 6364136223846793005ull + 1442695040888963407ull;
        // (state >> 33) % 20 is 0..19, giving the letters G to Z; terminators are appended later
        // and so survive.
        c = static_cast<char>('G' + (garble_state_ >> 33) % 20);
    }
    return g;
}

void ControllerSim::reply(const std::string& command, std::vector<std::string> lines) {
    // A muted controller drops the reply before any fault is looked at, so faults are not used up.
    if (mute_) return;
    Out o;
    o.due = std::chrono::steady_clock::now();
    Fault f;
    if (take_fault(command, f)) {
        o.fault = kind_name(f.kind);
        switch (f.kind) {
        case Fault::Kind::silence: lines.clear(); break;
        case Fault::Kind::garble:
            for (std::string& l : lines) l = garbled(l);
            break;
        case Fault::Kind::replace: lines = f.lines; break;
        case Fault::Kind::prefix:
            for (std::string& l : lines) l = f.text + l;
            break;
        case Fault::Kind::surplus: lines.insert(lines.end(), f.lines.begin(), f.lines.end()); break;
        case Fault::Kind::late: o.due += std::chrono::milliseconds(f.ms); break;
        case Fault::Kind::trickle: o.gap_ms = f.ms; break;
        case Fault::Kind::hang_up:
            lines.clear();
            o.hang_up = true;
            break;
        case Fault::Kind::deaf: break;   // taken when the line comes (read_input)
        case Fault::Kind::held_back: break;
        case Fault::Kind::mute: break;   // taken when the line comes (read_input)
        case Fault::Kind::truncate:
            if (f.line < lines.size()) {
                std::string& l = lines[f.line];
                // An out-of-range line index changes nothing, and a cut longer than the line
                // empties it. Example: "OK123" with cut 3 becomes "OK".
                l.resize(l.size() > static_cast<size_t>(f.cut) ? l.size() - static_cast<size_t>(f.cut) : 0);
            }
            break;
        }
    }
    for (const std::string& l : lines) o.bytes += l + profile_.in_end;
    o.shown = std::move(lines);
    // An empty held-back reply is not parked; it only gets the fault entry below.
    if (o.fault == kind_name(Fault::Kind::held_back) && !o.shown.empty()) {
        held_back_.emplace_back(f.text, std::move(o));
        return;
    }
    // A hang-up with no lines is still queued so that flush_output() carries it out in turn.
    if (o.shown.empty() && !o.hang_up) {
        if (!o.fault.empty()) {
            std::lock_guard lock(m_);
            traffic_.push_back({real_ms(), false, "", o.fault});
        }
        return;
    }
    out_.push_back(std::move(o));
}

void ControllerSim::flush_output() {
    const auto now = std::chrono::steady_clock::now();
    while (!out_.empty()) {
        Out& o = out_.front();
        // A reply not yet due blocks the ones behind it, so replies keep their order even under a
        // late fault.
        if (now < o.due) return;
        // The lines are recorded once, when the first write is tried, and waiters are woken before
        // the bytes are out.
        if (o.done == 0) {
            std::lock_guard lock(m_);
            for (const std::string& l : o.shown) traffic_.push_back({real_ms(), false, l, o.fault});
            cv_.notify_all();
        }
        while (o.done < o.bytes.size()) {
            if (pty_.master() < 0) {
                out_.clear();
                return;
            }
            // A trickled reply writes one byte per turn.
            const size_t chunk = o.gap_ms > 0 ? 1 : o.bytes.size() - o.done;
            const ssize_t n = ::write(pty_.master(), o.bytes.data() + o.done, chunk);
            // Bytes already written stay counted in done, so the next turn resumes from the same
            // spot.
            if (n <= 0) return;   // no room now (or no reader yet): the next turn goes on
            o.done += static_cast<size_t>(n);
            if (o.gap_ms > 0 && o.done < o.bytes.size()) {
                // Example: three bytes 10 ms apart give byte one now and the next two 10 ms and 20
                // ms later, polled at the 1 ms tick.
                o.due = now + std::chrono::milliseconds(o.gap_ms);
                return;
            }
        }
        // A hang-up acts only after its bytes, if any, are written, and discards everything queued
        // behind it.
        if (o.hang_up) {
            model_.note("hang-up");
            pty_.hang_up();
            out_.clear();
            return;
        }
        out_.pop_front();
    }
}

// --- the loop

void ControllerSim::read_input(std::string& partial) {
    char buf[512];
    const ssize_t n = ::read(pty_.master(), buf, sizeof buf);
    if (n <= 0) {
        // EIO: no slave is open at the moment (before the program opens the
        // port, after it closes it); look again shortly.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            // Waiting up to 5 ms on the wake pipe keeps this from spinning while no slave is open,
            // yet stop() still ends the wait.
            struct pollfd p{wake_[0], POLLIN, 0};
            ::poll(&p, 1, 5);
        }
        return;
    }
    partial.append(buf, static_cast<size_t>(n));
    const std::string& end = profile_.out_end;
    size_t at;
    // partial keeps an unfinished tail between reads. Example: with terminator "\r", "?S;\rMO"
    // yields the line "?S;" and leaves "MO".
    while ((at = partial.find(end)) != std::string::npos) {
        const std::string line = partial.substr(0, at);
        partial.erase(0, at + end.size());
        {
            std::lock_guard lock(m_);
            traffic_.push_back({real_ms(), true, line, ""});
        }
        cv_.notify_all();
        // Replies kept back for this line go out now, ahead of its own.
        for (auto it = held_back_.begin(); it != held_back_.end();) {
            if (line.rfind(it->first, 0) != 0) {
                ++it;
                continue;
            }
            it->second.due = std::chrono::steady_clock::now();
            out_.push_back(std::move(it->second));
            it = held_back_.erase(it);
        }
        // The line that makes the controller deaf is itself recorded but not carried out.
        if (!deaf_ && strikes_at(Fault::Kind::deaf, line)) {
            deaf_ = true;
            model_.note("deaf");
        }
        // A mute line is still passed to on_line(); only reply() drops its answer.
        if (!mute_ && strikes_at(Fault::Kind::mute, line)) {
            mute_ = true;
            model_.note("mute");
        }
        if (!deaf_) on_line(line);
    }
}

// A struck fault is removed whatever its times.
bool ControllerSim::strikes_at(Fault::Kind kind, const std::string& command) {
    std::lock_guard lock(m_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->kind != kind || command.rfind(it->on, 0) != 0) continue;
        if (it->skip > 0) {
            --it->skip;
            return false;
        }
        faults_.erase(it);
        return true;
    }
    return false;
}

void ControllerSim::run() {
    std::string partial;
    for (;;) {
        // Queued output or busy work polls every 1 ms so late and trickle timings hold; otherwise
        // every 20 ms.
        int timeout = 20;
        if (busy() || !out_.empty()) timeout = 1;
        struct pollfd p[2] = {{wake_[0], POLLIN, 0}, {pty_.master(), POLLIN, 0}};
        // Without a master fd only the wake pipe is polled.
        const nfds_t n_fds = pty_.master() >= 0 ? 2 : 1;
        if (::poll(p, n_fds, timeout) < 0 && errno != EINTR) return;
        if (p[0].revents & POLLIN) {
            char cmd = 0;
            // 'h' comes from hang_up(); any other byte or a failed read ends the loop.
            if (::read(wake_[0], &cmd, 1) == 1 && cmd == 'h') {
                model_.note("hang-up");
                out_.clear();
                pty_.hang_up();
                continue;
            }
            return;
        }
        // POLLHUP and POLLERR go to read_input() too, where a failing read waits briefly instead
        // of spinning.
        if (n_fds == 2 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) read_input(partial);
        on_tick();
        flush_output();
    }
}

// SMC9000 and SMC9300 share SmcSim; any other family not listed throws.
std::unique_ptr<ControllerSim> start_simulator(const SimProfile& profile, SimOptions options) {
    switch (profile.family) {
    case FAMILY_SMC9000:
    case FAMILY_SMC9300: return std::make_unique<SmcSim>(profile, options);
    case FAMILY_STADI4: return std::make_unique<Stadi4Sim>(profile, options);
    case FAMILY_P4: return std::make_unique<P4Sim>(profile, options);
    default: throw std::runtime_error("no simulator of " + family_name(profile.family));
    }
}

}  // namespace kelvor::sim
