/*
 * Plays the test script against the program: show_modal runs scripted steps on a dialog,
 * wait_event hands out ready conditional events, then scripted events, then timer ticks, and the
 * boxes and the browser pop their queued answers. wait_event_or_ready borrows the timer: it sets
 * its own slice timer, so each round through wait_event either returns a script event or ticks
 * once, then polls the descriptor for the rest of the slice, and it puts the program's timer back
 * whatever the outcome.
 */
#include "platform/fake_window.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/clock.h"

namespace kelvor::platform {

int FakeDialogs::show_modal(DialogModel& dialog) {
    shown.push_back(dialog.template_id());
    dialog.reopen();
    dialog.notify(DialogNotice::init);
    while (!dialog.closed()) {
        if (script.empty()) {
            // With the script used up, the cancel goes through activate first, so a cancel
            // callback runs; close is forced only when that callback leaves the dialog open.
            dialog.activate(DIALOG_CANCEL);
            if (!dialog.closed()) dialog.close(DIALOG_CANCEL);
            break;
        }
        auto step = std::move(script.front());
        script.pop_front();
        step(dialog);
    }
    dialog.notify(DialogNotice::destroy);
    return dialog.result();
}

std::vector<std::string> FakeWindow::console_texts() const {
    std::vector<std::string> out;
    out.reserve(console.size());
    for (const auto& l : console) out.push_back(l.text);
    return out;
}

int FakeWindow::wait_event() {
    // Conditional events are tried in order and only the first ready one is taken; the others stay
    // for later waits.
    for (auto p = pending_.begin(); p != pending_.end(); ++p)
        if (p->ready()) {
            const int code = p->code;
            pending_.erase(p);
            return code;
        }
    // While the program waits on the instrument (a timer runs, the console
    // takes no input) typed lines wait for the console, as on the terminal;
    // other events come in order.
    const bool holding_lines = timer_callback != 0 && console_status != STATUS_ACTIVE;
    auto next = events_.begin();
    // Only line events are skipped; the first other event is returned and the held lines keep
    // their place in the queue.
    if (holding_lines)
        while (next != events_.end() && next->code == CB_LINE) ++next;
    if (next != events_.end()) {
        Event e = std::move(*next);
        events_.erase(next);
        if (e.code == CB_LINE) entered_ = std::move(e.line);
        return e.code;
    }
    // A running timer keeps ticking, each tick one interval later on the
    // clock (a simulated clock in the tests moves on at once); with nothing
    // else to come the window is closed.
    if (timer_callback != 0) {
        sleep_ms(timer_interval);
        return timer_callback;
    }
    return CB_CLOSE;
}

int FakeWindow::wait_event_or_ready(int fd, short events, int64_t timeout_ms) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds(std::max<int64_t>(timeout_ms, 0));
    const TimerSetting outer = timer();
    set_timer(SLICE_MS, SLICE_TICK);
    int code = CB_DEADLINE;
    for (;;) {
        code = wait_event();
        if (code != SLICE_TICK) break;
        const int64_t left = duration_cast<milliseconds>(end - steady_clock::now()).count();
        struct pollfd p{fd, events, 0};
        // The poll waits what is left of the timeout, capped at SLICE_MS and clamped at zero; a
        // poll error other than EINTR counts as ready.
        const int r = ::poll(&p, 1, static_cast<int>(std::clamp<int64_t>(left, 0, SLICE_MS)));
        if (r > 0 || (r < 0 && errno != EINTR)) {
            code = CB_READY;
            break;
        }
        if (steady_clock::now() >= end) {
            code = CB_DEADLINE;
            break;
        }
    }
    set_timer(outer.interval_ms, outer.callback);
    return code;
}

int FakeWindow::yes_no_box(std::string_view text, std::string_view t, bool yes_at_end_of_input) {
    boxes.push_back({"yes_no", std::string(text), std::string(t)});
    // With no queued answer, the default the caller passes decides the result.
    if (yes_no_answers.empty()) return yes_at_end_of_input ? ANSWER_YES : 7;
    const int a = yes_no_answers.front();
    yes_no_answers.pop_front();
    return a;
}

FileChoice FakeWindow::file_browser(std::string_view t, std::string_view filter, std::string_view default_name,
                                    std::string_view start_dir) {
    boxes.push_back({"browser", std::string(filter) + " " + std::string(default_name) + " " + std::string(start_dir),
                     std::string(t)});
    if (file_choices.empty()) return {};
    FileChoice c = file_choices.front();
    file_choices.pop_front();
    return c;
}

}  // namespace kelvor::platform
