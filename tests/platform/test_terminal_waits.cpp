// The terminal front end waits without working: a wait on the console, a
// timer or the serial port sleeps until what it waits for comes (input, the
// port ready, a signal, its own deadline) and wakes for nothing else.  The
// wake-ups are counted as the thread's voluntary context switches (each time
// it went to sleep), not timed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "instrument/controller/serial_wait.h"
#include "platform/terminal_window.h"
#include "support/pipes.h"
#include "support/test_env.h"

using namespace kelvor;
using namespace kelvor::platform;
using kelvor::test::Pipes;

namespace {

long sleeps_so_far() {
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

// The program's window is the terminal over pipes; a pipe stands for the
// serial port, its write end for the controller.
class TerminalWaits : public ::testing::Test {
protected:
    TerminalWaits() {
        auto w = std::make_unique<TerminalWindow>(p.in[0], p.out[1], p.err[1]);
        win = w.get();
        set_window(std::move(w));
        EXPECT_EQ(::pipe2(port, O_NONBLOCK), 0);
        win->set_halt_status(STATUS_ACTIVE);
    }
    ~TerminalWaits() override {
        ::close(port[0]);
        ::close(port[1]);
    }
    Moved read_port(int64_t timeout_ms) { return read_port_some(port[0], buf, sizeof buf, got, timeout_ms); }
    // FN on another thread after MS milliseconds.
    template <class F>
    std::thread later(int ms, F fn) {
        return std::thread([ms, fn] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            fn();
        });
    }

    Pipes p;
    test::Env env;
    TerminalWindow* win = nullptr;
    int port[2] = {-1, -1};
    char buf[64] = {};
    size_t got = 0;
};

TEST_F(TerminalWaits, APortWaitSleepsUntilItsDeadlineOrTheReply) {
    // Nothing comes: the wait ends at its deadline, after a moment's poll
    // and one sleep.
    long before = sleeps_so_far();
    EXPECT_EQ(read_port(400), Moved::none);
    EXPECT_LE(sleeps_so_far() - before, 4);

    // A held reply: one sleep until its bytes come, however long it is held.
    const int controller = port[1];
    before = sleeps_so_far();
    std::thread reply = later(300, [controller] { ASSERT_EQ(::write(controller, "OK\r", 3), 3); });
    const Moved m = read_port(60000);
    reply.join();
    EXPECT_EQ(m, Moved::done);
    EXPECT_EQ(std::string(buf, got), "OK\r");
    EXPECT_LE(sleeps_so_far() - before, 4);
}

TEST_F(TerminalWaits, CtrlCEndsAPortWaitAtOnce) {
    // Pressed before the wait began.
    raise(SIGINT);
    EXPECT_EQ(read_port(60000), Moved::halted);

    // Pressed while the wait sleeps, its signal taken by another thread (as
    // when it comes between the last look and the sleep): the wait wakes at
    // once all the same, not at its deadline.
    sigset_t intr, old;
    sigemptyset(&intr);
    sigaddset(&intr, SIGINT);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &intr, &old), 0);
    const long before = sleeps_so_far();
    std::thread press = later(200, [intr] {
        pthread_sigmask(SIG_UNBLOCK, &intr, nullptr);   // the thread began with the mask of the one that made it
        raise(SIGINT);                                  // raise() signals its own thread
    });
    const Moved m = read_port(60000);
    press.join();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    EXPECT_EQ(m, Moved::halted);
    EXPECT_LE(sleeps_so_far() - before, 4);
}

TEST_F(TerminalWaits, TheConsoleAndATimerWakeOnlyForWhatTheyWaitFor) {
    // A slow timer (a dwell's tick): one sleep until it is due.
    win->set_timer(800, 990);
    long before = sleeps_so_far();
    EXPECT_EQ(win->wait_event(), 990);
    EXPECT_LE(sleeps_so_far() - before, 2);
    win->set_timer(0, 0);

    // The prompt: asleep until the operator types.
    win->set_console_status(STATUS_ACTIVE);
    const int typist = p.in[1];
    before = sleeps_so_far();
    std::thread type = later(800, [typist] { ASSERT_EQ(::write(typist, "CPOS\n", 5), 5); });
    const int code = win->wait_event();
    type.join();
    EXPECT_EQ(code, CB_LINE);
    EXPECT_EQ(win->entered_line(), "CPOS");
    EXPECT_LE(sleeps_so_far() - before, 2);
}

TEST_F(TerminalWaits, ThePortWaitHoldsTheCloseRequestAndLeavesTheTimerAsSet) {
    // Without the halt icon (outside the real mode) the request only waits.
    win->set_halt_status(STATUS_INACTIVE);
    raise(SIGTERM);
    win->set_timer(5000, 990);
    ASSERT_EQ(::write(port[1], "x", 1), 1);
    EXPECT_EQ(win->wait_event_or_ready(port[0], POLLIN, 60000), CB_READY);
    char c = 0;
    ASSERT_EQ(::read(port[0], &c, 1), 1);
    EXPECT_EQ(win->wait_event_or_ready(port[0], POLLIN, 30), CB_DEADLINE);
    EXPECT_EQ(win->timer().callback, 990);
    win->set_timer(0, 0);
    EXPECT_EQ(win->wait_event(), CB_CLOSE);   // once the instrument is no longer waited for
}

// A request to end while the instrument is waited for is the halt, at once
// and once (the stop that follows waits on the port again); once the work
// has ended it comes as the program's end, not as a question.
TEST_F(TerminalWaits, ARequestToEndHaltsTheWaitOnceAndTheProgramEndsAfterIt) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        Pipes q;
        TerminalWindow t(q.in[0], q.out[1], q.err[1]);
        t.set_halt_status(STATUS_ACTIVE);
        t.set_timer(10, 990);
        EXPECT_EQ(t.wait_event(), 990);
        EXPECT_FALSE(t.end_requested());
        std::thread request = later(100, [sig] { ::kill(::getpid(), sig); });
        EXPECT_EQ(t.wait_event_or_ready(port[0], POLLIN, 20000), CB_HALT);
        request.join();
        EXPECT_TRUE(t.end_requested());
        ASSERT_EQ(::write(port[1], "x", 1), 1);
        EXPECT_EQ(t.wait_event_or_ready(port[0], POLLIN, 20000), CB_READY);
        char c = 0;
        ASSERT_EQ(::read(port[0], &c, 1), 1);
        EXPECT_EQ(t.wait_event(), 990);
        t.set_timer(0, 0);
        EXPECT_EQ(t.wait_event(), CB_END);
    }
}

// The end of input is no request to end: whenever it comes, the wait on
// the instrument (the port, a timer) runs to its own end, and the prompt
// meets the end of input once the lines typed before it have been taken, as
// the close request, which asks the quit question (not as the end after a
// halt).
TEST_F(TerminalWaits, TheEndOfInputHaltsNoWaitAndComesAtThePrompt) {
    struct Case {
        const char* what;
        const char* typed;
        bool end_before_the_line;
    };
    const Case cases[] = {
        {"the input ends while the command waits", "GOTO\n", false},
        {"a script: the lines and their end together", "GOTO\n", true},
        {"a line typed ahead waits to run", "GOTO\nEXIT\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pipes q;
        TerminalWindow t(q.in[0], q.out[1], q.err[1]);
        t.set_halt_status(STATUS_ACTIVE);
        q.type(c.typed);
        if (c.end_before_the_line) q.end_input();
        t.set_console_status(STATUS_ACTIVE);
        ASSERT_EQ(t.wait_event(), CB_LINE);
        t.set_console_status(STATUS_INACTIVE);
        if (!c.end_before_the_line) q.end_input();
        EXPECT_EQ(t.wait_event_or_ready(port[0], POLLIN, 300), CB_DEADLINE);
        t.set_timer(10, 990);
        EXPECT_EQ(t.wait_event(), 990);
        EXPECT_EQ(t.wait_event(), 990);
        t.set_timer(0, 0);
        EXPECT_FALSE(t.end_requested());
        t.set_console_status(STATUS_ACTIVE);
        if (std::string(c.typed).find("EXIT") != std::string::npos) {
            ASSERT_EQ(t.wait_event(), CB_LINE);
            EXPECT_EQ(t.entered_line(), "EXIT");
        }
        EXPECT_EQ(t.wait_event(), CB_CLOSE);
    }
}

}  // namespace
