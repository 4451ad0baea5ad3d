/*
 * Puts the windowless front end's few live parts into effect: the dialog result, the timer and
 * port waits, and output written straight to its two descriptors. One deadline, timer_next_, is
 * moved one interval past the monotonic clock by set_timer, wait_event and wait_event_or_ready
 * alike, so a port wait restarts the tick. Without a callback wait_event ends at once with CB_END.
 * No box reads input: a yes/no question prints the answer it takes.
 */
#include "platform/detached_window.h"

#include "platform/clock.h"
#include "platform/fd_write.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>

namespace kelvor::platform {

namespace {

long long steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Polls until the descriptor is ready or the deadline passes, recomputing the time left after each
// interrupted poll; a zero or negative timeout gives CB_DEADLINE without polling.
int port_wait(int fd, short events, int64_t timeout_ms) {
    const long long deadline = steady_ms() + (timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
        const long long left = deadline - steady_ms();
        if (left <= 0) return CB_DEADLINE;
        struct pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (n > 0) return CB_READY;
        if (n < 0 && errno != EINTR) return CB_READY;   // the port's fault shows when it is used
    }
}

}  // namespace

// Cancels without running any callback or notice; reopen clears an earlier result first, so
// DIALOG_CANCEL is what comes back.
int DetachedDialogs::show_modal(DialogModel& dialog) {
    dialog.reopen();
    dialog.close(DIALOG_CANCEL);
    return dialog.result();
}

void DetachedWindow::set_timer(int interval_ms, int callback) {
    // A zero callback forces a zero interval and a negative interval counts as zero, so
    // set_timer(-5, 3) ticks at once on every wait.
    timer_ = {callback != 0 ? std::max(interval_ms, 0) : 0, callback};
    timer_next_ = monotonic_ms() + timer_.interval_ms;
}

int DetachedWindow::wait_event() {
    if (timer_.callback == 0) return CB_END;
    for (long long left; (left = timer_next_ - monotonic_ms()) > 0;)
        ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left, INT_MAX)));
    timer_next_ = monotonic_ms() + timer_.interval_ms;
    return timer_.callback;
}

int DetachedWindow::wait_event_or_ready(int fd, short events, int64_t timeout_ms) {
    const int code = port_wait(fd, events, timeout_ms);
    timer_next_ = monotonic_ms() + timer_.interval_ms;   // the timer starts over
    return code;
}

void DetachedWindow::append_line(std::string_view text) { write_all(out_fd_, std::string(text) + "\n"); }


int DetachedWindow::yes_no_box(std::string_view text, std::string_view title, bool yes_at_end_of_input) {
    const bool yes = yes_at_end_of_input;
    write_all(out_fd_, std::string(title) + ": " + std::string(text) + (yes ? " [Y/N] Y\n" : " [Y/N] N\n"));
    // The code returned matches the answer printed on the line above.
    return yes ? ANSWER_YES : 7;
}

void DetachedWindow::notice_box(std::string_view text, std::string_view title) {
    write_all(out_fd_, std::string(title) + ": " + std::string(text) + "\n");
}

void DetachedWindow::info_box(std::string_view text, std::string_view title) {
    write_all(out_fd_, std::string(title) + ": " + std::string(text) + "\n");
}

void DetachedWindow::error_box(std::string_view text, std::string_view title) {
    write_all(err_fd_, std::string(title) + " ERROR: " + std::string(text) + "\n");
}

}  // namespace kelvor::platform
