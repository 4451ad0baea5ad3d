// Waiting on the serial port.  No wait of the serial layer is without a
// deadline, and a wait that lasts longer than a moment takes the window's
// events meanwhile, so that the operator's halt icon is served.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvor {

enum class WaitEnd {
    ready,       // what was waited for has come
    timed_out,   // the deadline passed first
    halted,      // the operator pressed the halt icon
    failed,      // it can never come (the device failed or hung up)
};

// Waits up to `timeout_ms` until the descriptor `fd` is ready for `events`
// (POLLIN or POLLOUT).  The first moment (50 ms) is waited without the
// window, unless the wait is for a held reply that is not due within it
// (held_reply_due); after it the window waits for its events and the port together
// (wait_event_or_ready), waking only for an event, the port, the deadline or
// the due time of the wait notice, never on a tick of its own; the window's
// timer does not tick meanwhile, so that a wait nested in a motor wait
// leaves that wait's timer to start over when it ends.  Only the halt icon
// acts: every other event that arrives meanwhile is passed over, as in the
// motor waits.  `failed`: the port hung up or failed.
WaitEnd serial_wait(int fd, short events, int64_t timeout_ms);

// Bytes moved over the open port `fd` (a non-blocking descriptor), with a
// wait of up to `timeout_ms` through serial_wait when the port is not ready.
enum class Moved {
    done,     // bytes went out, or came in
    none,     // the wait passed without any
    failed,   // a write found no room within its deadline
    lost,     // the line hung up or the device failed: nothing will pass any more
    halted,   // the operator halted the wait
};
// Reads what is there, up to `capacity` bytes, once at least one has come.
Moved read_port_some(int fd, char* buf, size_t capacity, size_t& got, int64_t timeout_ms);
// Writes the bytes, as many at a time as the port takes; a wait for room
// longer than `timeout_ms` fails.  `sent` is how many went out.
Moved write_port_bytes(int fd, std::string_view bytes, size_t& sent, int64_t timeout_ms);

// A line the console shows once, when a serial wait is still going on at
// DUE_MS (on the serial_now_ms() clock): what the program is waiting for.
// It is dropped once shown, or by clear_wait_notice().
// MOTION: the wait is for the end of a move of the motors.
void set_wait_notice(int64_t due_ms, std::string text, bool motion = false);
void clear_wait_notice();
// True once the notice of a wait for a move has been shown in the command
// and no line has come since: the reads that wait in vain, and the retries
// that follow them, go on within the wait announced.  Their warnings then go
// to the logs alone (warn_in_wait), so that the console shows the notice and
// the outcome.
bool wait_announced();
void note_line_came();
void warn_in_wait(std::string_view text);

// How long a read waits for a reply that the interface holds until its work
// has ended (0: no such reply is awaited, the reply wait for a reply sent
// at once holds).  The drivers set it around the exchange (HeldReply).
int64_t held_reply_wait_in_force();
void set_held_reply_wait(int64_t ms);
// When that reply can come at the earliest (on the serial_now_ms() clock;
// 0: at once): a read begun a moment or more before then waits in the
// window from its start.  The drivers set it with the wait (HeldReply).
int64_t held_reply_due();
void set_held_reply_due(int64_t due_ms);

// True while the reply awaited is one the interface holds until a move of
// its motors has ended (the drivers set it with the wait, HeldReply).
bool motion_reply_awaited();
void set_motion_reply_awaited(bool awaited);

// Milliseconds on a steady clock for the serial deadlines: the program's
// own clock may be replaced in tests, the port's time may not.
int64_t serial_now_ms();

// A halt served during a serial wait or a motor wait (event_wait.h): the
// halt action (the instrument layer installs its stop of all motion) runs,
// then "Diffractometer halted by user" is reported through ERRORLOG.  While
// the action runs, no wait of either kind serves the halt icon again, and
// its own serial waits wait for replies sent at once (not for the held reply
// the halt interrupted).
void report_serial_halt();
// The line a halt is reported with: "Diffractometer halted by user", or,
// where a request to end halted the work, what asked for the end
// (platform::Window::end_cause): the signal, the loss of the display.
std::string halt_report_text();
// Installs the action; nullptr leaves only the report.
void set_serial_halt_action(void (*action)());
// The halt action run as a halt runs it (its waits cut short), without a
// halt of the operator's to report: a move whose end no reply confirmed is
// stopped so.
void run_serial_halt_action();
// True while the halt action runs: a second press is not handled again.
bool halt_in_progress();
// True once a halt has been served, until forget_served_halt() (a command
// begins): no exchange is asked again after a halt, so a read that waits in
// vain then ends the command (Comm_line.h).
bool halt_served();
void forget_served_halt();

// True while a halt is handled, once one has been served in this command,
// and once a request to end has halted the program's work
// (platform::Window::end_requested): the work a held reply would wait for
// has been stopped (or, where the controller cannot stop it, is no longer
// waited for), so every read is cut short (line_silence_limit_ms).
bool waits_cut_short();
// A read that waited its whole wait in vain (SILENT true) or a line that
// came (false).  A controller that let a read pass in vain, and has sent
// nothing since, is taken as silent until the next command begins
// (forget_served_halt): its later reads wait only a moment, except for
// the reply held for a move, which a motor slower than the program reckons
// only delays (motion_reply_awaited).
void note_silence(bool silent);
bool silent_in_command();

}  // namespace kelvor
