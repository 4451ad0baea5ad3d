#include "instrument/controller/serial_wait.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/window.h"
#include "kit/FILES.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr int64_t MOMENT_MS = 50;
constexpr int TICK_MS = 10;

void (*g_halt_action)() = nullptr;
// The one mark of a halt being handled, for the serial and the motor waits
// alike, and whether a halt has been served since the command began.
bool g_halting = false;
bool g_halt_served = false;
bool g_silent = false;
[[maybe_unused]] const bool halt_registered = register_reset([] {
    g_halt_action = nullptr;
    g_halting = false;
    g_halt_served = false;
    g_silent = false;
});

struct WaitNotice {
    bool pending = false;
    int64_t due_ms = 0;
    std::string text;
    bool motion = false;
};
WaitNotice g_notice;
int64_t g_held_wait_ms = 0;
int64_t g_held_due_ms = 0;
bool g_motion_reply = false;
bool g_announced = false;
[[maybe_unused]] const bool notice_registered = register_reset([] {
    g_notice = {};
    g_announced = false;
    g_held_wait_ms = 0;
    g_held_due_ms = 0;
    g_motion_reply = false;
});

void show_notice_when_due() {
    if (!g_notice.pending || serial_now_ms() < g_notice.due_ms) return;
    g_notice.pending = false;
    g_announced = g_notice.motion;
    // Broken between words on the console, as the program's other notes;
    // the logs keep it whole.
    MESSAGE(g_notice.text, Wrap::words);
}

int slice_of(int64_t left, int64_t at_most) { return static_cast<int>(std::clamp<int64_t>(left, 0, at_most)); }

// poll() on the port for up to `ms`: 1 ready, 0 not yet, -1 the line is gone.
int poll_port(int fd, short events, int ms) {
    struct pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, ms);
    if (r < 0) return errno == EINTR ? 0 : -1;
    if (r == 0) return 0;
    if (p.revents & events) return 1;
    return -1;   // POLLHUP, POLLERR or POLLNVAL without the event
}

// A terminal read gives 0 bytes both at the end of the line (a hang-up) and,
// with no byte there, in some of its modes: poll() tells the two apart.
bool hung_up(int fd) {
    struct pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

}  // namespace

int64_t serial_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

WaitEnd serial_wait(int fd, short events, int64_t timeout_ms) {
    const int64_t end = serial_now_ms() + std::max<int64_t>(timeout_ms, 0);
    auto outcome = [](int r) { return r > 0 ? WaitEnd::ready : WaitEnd::failed; };

    // A reply held for work that goes on beyond the moment would only let
    // the moment pass in vain.
    const bool reply_later = events == POLLIN && g_held_due_ms > serial_now_ms() + MOMENT_MS;
    if (!reply_later) {
        if (const int r = poll_port(fd, events, slice_of(end - serial_now_ms(), MOMENT_MS)); r != 0) return outcome(r);
        if (serial_now_ms() >= end) return WaitEnd::timed_out;
    }

    platform::Window& w = platform::window();
    for (;;) {
        // Woken only by an event, the port, the deadline or the notice's due time.
        int64_t wake = end;
        if (g_notice.pending) wake = std::min(wake, g_notice.due_ms);
        const int code = w.wait_event_or_ready(fd, events, std::max<int64_t>(wake - serial_now_ms(), 0));
        if (code == platform::CB_HALT && !g_halting) return WaitEnd::halted;
        show_notice_when_due();
        // The window found the port ready (or hung up, or failed): the read
        // or write that follows tells which.
        if (code == platform::CB_READY) return WaitEnd::ready;
        // After any other event a slice is waited, so that a window that
        // answers at once (a close request repeated) cannot make this spin.
        const bool woken = code == platform::CB_DEADLINE;
        if (const int r = poll_port(fd, events, woken ? 0 : slice_of(end - serial_now_ms(), TICK_MS)); r != 0)
            return outcome(r);
        if (serial_now_ms() >= end) return WaitEnd::timed_out;
    }
}

Moved read_port_some(int fd, char* buf, size_t capacity, size_t& got, int64_t timeout_ms) {
    got = 0;
    if (fd < 0) return Moved::lost;
    const int64_t end = serial_now_ms() + std::max<int64_t>(timeout_ms, 0);
    for (;;) {
        // Waited for first: right after a command its reply is not there yet.
        const WaitEnd e = serial_wait(fd, POLLIN, end - serial_now_ms());
        if (e == WaitEnd::timed_out) return Moved::none;
        if (e == WaitEnd::halted) return Moved::halted;
        // Ready, or failed: what came before a hang-up is still read first.
        ssize_t n = 0;
        do n = ::read(fd, buf, capacity);
        while (n < 0 && errno == EINTR);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return Moved::done;
        }
        const bool nothing_there = (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) || (n == 0 && !hung_up(fd));
        if (!nothing_there) return Moved::lost;   // end of file (the line hung up) or a device error
        // Said to be ready, and yet no byte (the window wakes for the port
        // without looking again): waited for again within the deadline.
        if (e == WaitEnd::failed || serial_now_ms() >= end) return Moved::none;
    }
}

Moved write_port_bytes(int fd, std::string_view bytes, size_t& sent, int64_t timeout_ms) {
    sent = 0;
    if (fd < 0) return Moved::lost;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Moved::lost;
        switch (serial_wait(fd, POLLOUT, timeout_ms)) {
            case WaitEnd::ready: continue;
            case WaitEnd::halted: return Moved::halted;
            case WaitEnd::failed: return Moved::lost;
            case WaitEnd::timed_out: return Moved::failed;   // a byte that cannot go out in time has failed
        }
    }
    return Moved::done;
}

void run_serial_halt_action() {
    if (g_halt_action == nullptr || g_halting) return;
    const int64_t held = g_held_wait_ms, due = g_held_due_ms;
    const bool motion = g_motion_reply;
    const WaitNotice notice = g_notice;
    g_held_wait_ms = 0;
    g_held_due_ms = 0;
    g_motion_reply = false;
    g_notice = {};
    g_halting = true;
    g_halt_action();
    g_halting = false;
    g_held_wait_ms = held;
    g_held_due_ms = due;
    g_motion_reply = motion;
    g_notice = notice;
}

std::string halt_report_text() {
    const platform::Window& w = platform::window();
    const std::string cause = w.end_requested() ? w.end_cause() : std::string();
    if (cause.empty()) return "Diffractometer halted by user";
    return "Diffractometer halted by " + cause + ": the program ends";
}

void report_serial_halt() {
    g_halt_served = true;
    // Named by what asked for it: a request to end that comes while the
    // operator's halt is handled does not make it the request's.
    const std::string text = halt_report_text();
    run_serial_halt_action();
    ERRORLOG(text);
}

void set_serial_halt_action(void (*action)()) { g_halt_action = action; }

bool halt_in_progress() { return g_halting; }

bool halt_served() { return g_halt_served; }

void forget_served_halt() {
    g_halt_served = false;
    g_silent = false;
    g_announced = false;
}

bool waits_cut_short() { return g_halting || g_halt_served || platform::window().end_requested(); }

void note_silence(bool silent) { g_silent = silent; }

bool silent_in_command() { return g_silent; }

void set_wait_notice(int64_t due_ms, std::string text, bool motion) {
    g_notice = {true, due_ms, std::move(text), motion};
}

void clear_wait_notice() { g_notice = {}; }

bool wait_announced() { return g_announced; }

void note_line_came() { g_announced = false; }

void warn_in_wait(std::string_view text) {
    if (g_announced)
        LOGGED_WARNING(text);
    else
        WARNING(text);
}

int64_t held_reply_wait_in_force() { return g_held_wait_ms; }

void set_held_reply_wait(int64_t ms) { g_held_wait_ms = ms > 0 ? ms : 0; }

int64_t held_reply_due() { return g_held_due_ms; }

bool motion_reply_awaited() { return g_motion_reply; }

void set_motion_reply_awaited(bool awaited) { g_motion_reply = awaited; }

void set_held_reply_due(int64_t due_ms) { g_held_due_ms = due_ms > 0 ? due_ms : 0; }

}  // namespace kelvor
