// The serial port through both back ends on a pseudo-terminal: opening with
// the profile's settings, lines with each terminator, the echo, every fault of
// the line ending in its error within its deadline and the port usable after
// it, a port in use, and the halt icon during a long read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "instrument/controller/Comm.h"
#include "instrument/controller/event_wait.h"
#include "instrument/controller/serial_wait.h"
#include "sim/pty_kit.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;
using kelvor::test::TEST_READ_TIMEOUT_MS;
using Lines = std::vector<std::string>;

namespace {

constexpr int TERMIOS = 1, ASIO = 2;
constexpr int SMC9300 = 7, STADI4 = 2;

const char* terminator(int code) { return code == 1 ? "\r" : code == 2 ? "\n" : "\r\n"; }

int64_t ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

int g_halt_actions = 0;

class SerialPort : public ::testing::TestWithParam<int> {
protected:
    SerialPort() : com(1, pty.slave_path()) {
        PORTCOM_t& P = PORTCOM;
        P.COMM_METHOD = GetParam();
        P.COM_PORT = 1;
        P.COM_BAUD = 9600;
        P.COM_PARITY = 0;
        P.COM_DATABITS = 8;
        P.COM_STOPBITS = 0;
        P.IN_TERMINATOR = 1;
        P.OUT_TERMINATOR = 1;
        P.READ_TIMEOUT = TEST_READ_TIMEOUT_MS;
        CTRLCOM.INTERFACE_TYPE = SMC9300;
    }
    ~SerialPort() override {
        FLOWCOM.IFATAL = 0;
        CLOSE_COMMPORT();
    }

    void open() {
        OPEN_COMMPORT();
        ASSERT_EQ(FLOWCOM.IFATAL, 0) << errors().front();
    }

    struct Read {
        std::string text;
        int32_t n = -1;
    };
    Read read() {
        Read r;
        READ_STRING_PORT(r.text, r.n);
        return r;
    }
    Read exchange(const std::string& command) {
        SEND_STRING_PORT(command, static_cast<int32_t>(command.size()));
        return read();
    }

    Lines errors() {
        Lines out;
        for (const auto& b : env.win().boxes)
            if (b.kind == "error") out.push_back(b.text);
        return out;
    }
    bool shown(const std::string& line) {
        const Lines c = env.win().console_texts();
        return std::find(c.begin(), c.end(), line) != c.end();
    }
    bool termios_back_end() const { return GetParam() == TERMIOS; }

    test::Env env;
    sim::PtyPair pty;
    sim::ComPortOverride com;
};

TEST_P(SerialPort, OpensWithTheProfileSettingsInRawModeAndReleasesThePort) {
    for (int32_t baud : {4800, 19200}) {
        SCOPED_TRACE(baud);
        PORTCOM.COM_BAUD = baud;
        open();
        EXPECT_TRUE(shown("     *****OPENING COMMUNICATIONS ON COM1:....please wait....."));
        EXPECT_TRUE(shown("  Opened COM1:"));
        const termios t = pty.slave_settings();
        EXPECT_EQ(cfgetospeed(&t), baud == 4800 ? B4800 : B19200);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (CSTOPB | PARENB), 0u);
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        CLOSE_COMMPORT();   // the next round opens it again
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
    }
}

TEST_P(SerialPort, SettingsThePortDoesNotTakeAreShownSideBySideAndFailTheOpen) {
    PORTCOM.COM_DATABITS = 7;   // a pseudo-terminal always has 8
    OPEN_COMMPORT();
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(errors(), Lines{" Error opening comm port,   Requested port parameters:  9600    0    7    0"
                              "       Returned port parameters:  9600    0    8    0"});
    EXPECT_FALSE(shown("  Opened COM1:"));
    // Nothing holds the port after the failed open.
    FLOWCOM.IFATAL = 0;
    PORTCOM.COM_DATABITS = 8;
    open();
}

TEST_P(SerialPort, APortHeldByAnotherProcessIsRefused) {
    {
        sim::PortHolder other(pty.slave_path());
        ASSERT_TRUE(other.holding());
        OPEN_COMMPORT();
        EXPECT_EQ(FLOWCOM.IFATAL, 1);
        EXPECT_EQ(errors(), Lines{termios_back_end()
                                      ? "Error opening COM1 Check that no other version of the program is running"
                                      : "Error opening COM1 Check that no other version of the program is ruuning"});
    }
    FLOWCOM.IFATAL = 0;
    open();   // free again once the other has let go
}

TEST_P(SerialPort, LinesWithEachTerminatorCode) {
    for (int out = 1; out <= 3; ++out) {
        for (int in = 1; in <= 3; ++in) {
            SCOPED_TRACE(testing::Message() << "out " << out << " in " << in);
            PORTCOM.OUT_TERMINATOR = out;
            PORTCOM.IN_TERMINATOR = in;
            open();
            {
                // A CR inside the line is data unless CR ends the line.
                const std::string reply = in == 1 ? "IR00" : "I\rR00";
                sim::ScriptedPeer peer(pty, terminator(out), {sim::answer(reply, terminator(in))});
                const Read r = exchange("?S;");
                EXPECT_EQ(FLOWCOM.IFATAL, 0);
                EXPECT_EQ(r.text, reply);
                EXPECT_EQ(r.n, static_cast<int32_t>(reply.size()));
                EXPECT_EQ(peer.bytes(), std::string("?S;") + terminator(out));
            }
            CLOSE_COMMPORT();
        }
    }
}

TEST_P(SerialPort, CountsBelowOneAndTheTrafficEcho) {
    open();
    sim::ScriptedPeer peer(pty, "\r", {sim::answer("OK"), sim::silence(), sim::silence()});
    LOGCOM.LOG_COMM = 1;
    const Read r = exchange("A B\t");
    EXPECT_EQ(r.text, "OK");
    EXPECT_TRUE(shown(termios_back_end() ? " SENT STRING IS:A<32>B< 9>" : "     SENT STRING IS:A B\t"));
    EXPECT_TRUE(shown(" RETURNED STRING IS:OK"));
    SEND_STRING_PORT("ignored", 0);    // the terminator alone
    SEND_STRING_PORT("ignored", -1);   // nothing at all
    SEND_STRING_PORT("AB", 4);         // blank-padded
    ASSERT_TRUE(peer.wait_for_lines(3, 2000));
    EXPECT_EQ(peer.bytes(), "A B\t\r\rAB  \r");
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
}

// Each fault of the line: the read's outcome within its deadline, and an
// ordinary exchange afterwards.  A reply that does not come is the same on
// both back ends: a warning and an empty line, which the driver asks again.
TEST_P(SerialPort, EveryFaultEndsInItsErrorWithinItsDeadlineAndThePortStaysUsable) {
    const std::string timed_out = "****ERROR IN READSTRING: No bytes returned: Assumed port timed out";
    const std::string garbage = sim::garbage(40, 7).bytes;
    const std::string overflow = "****ERROR IN READString: buffer overflowed. First 100 chars were: " +
                                 sim::overlong(100).bytes.substr(0, 100);
    struct Case {
        const char* what;
        int family;
        sim::Reply reply;
        int in_terminator;
        std::string termios_error, asio_error;   // empty: none (an empty line is read then)
        std::string text;                        // the line read when it is not an error
        int64_t deadline_ms;
        std::string warning = "";                // shown on both back ends
    };
    // SMC: five empty reads of the read timeout (and its 10 ms per byte) with
    // 100 ms pauses; STADI4: the reply wait.
    const int64_t smc = 5 * (TEST_READ_TIMEOUT_MS + 10 + 100);
    const int gap = TEST_READ_TIMEOUT_MS + 50;
    const Case cases[] = {
        {"silence, SMC", SMC9300, sim::silence(), 1, "", "", "", smc, timed_out},
        {"silence, STADI4", STADI4, sim::silence(), 1, "", "", "", 300, timed_out},
        {"bytes trickled with gaps longer than the read timeout", SMC9300, sim::trickle("IR0800", gap), 1, "", "",
         "IR0800", 6 * gap + smc},
        {"garbage without a terminator", SMC9300, sim::garbage(40, 7), 1, "", "", "", smc,
         "****ERROR IN READSTRING: No end of line after " + garbage.substr(0, 10)},
        {"a line of 300 characters", SMC9300, sim::overlong(300), 1, overflow,
         "****ERROR IN READSTRINGPORT:  IRES =   -2", "", smc},
        {"LF without CR", SMC9300, sim::lf_without_cr("IR00"), 3, "", "", "IR00", smc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTRLCOM.INTERFACE_TYPE = c.family;
        PORTCOM.IN_TERMINATOR = c.in_terminator;
        open();
        env.win().boxes.clear();
        env.win().clear_record();
        {
            sim::ScriptedPeer peer(pty, "\r", [&](const std::string& line) {
                return line == "PING" ? sim::answer("PONG", terminator(c.in_terminator)) : c.reply;
            });
            ReplyWait wait(300);
            const auto start = std::chrono::steady_clock::now();
            const Read r = exchange("?S;");
            const int64_t took = ms_since(start);
            const std::string& error = termios_back_end() ? c.termios_error : c.asio_error;
            if (error.empty()) {
                EXPECT_EQ(FLOWCOM.IFATAL, 0);
                EXPECT_TRUE(errors().empty()) << errors().front();
                EXPECT_EQ(r.text, c.text);
            } else {
                EXPECT_EQ(FLOWCOM.IFATAL, 1);
                EXPECT_EQ(errors(), Lines{error});
            }
            EXPECT_LT(took, c.deadline_ms + 5000);
            if (!c.warning.empty()) {
                // The console may break the warning at a blank.
                std::string con;
                for (const std::string& l : env.win().console_texts()) con += l + " ";
                EXPECT_NE(con.find(c.warning), std::string::npos) << con;
            }
            if (c.in_terminator == 3 && !c.text.empty()) {
                EXPECT_TRUE(shown("****ERROR IN READString:  FOUND <LF> BUT NO <CR>"));
            }

            // What the fault left on the line never reaches the next command.
            FLOWCOM.IFATAL = 0;
            const Read next = exchange("PING");
            EXPECT_EQ(FLOWCOM.IFATAL, 0);
            EXPECT_EQ(next.text, "PONG");
        }
        CLOSE_COMMPORT();
    }
}

// Input left over from an earlier exchange (here a reply nobody asked for)
// is dropped before a line whose reply is read, so that the read takes that
// line's own reply; a line after which nothing is read leaves it there.
TEST_P(SerialPort, LeftOverInputIsDroppedBeforeALineWhoseReplyIsRead) {
    open();
    sim::ScriptedPeer peer(pty, "\r", [](const std::string& line) {
        return line == "?S;" ? sim::answer("1:1;") : sim::silence();
    });
    for (const ThenRead then : {ThenRead::nothing, ThenRead::reply}) {
        SCOPED_TRACE(then == ThenRead::reply ? "reply" : "nothing");
        peer.send(sim::answer("LATE"));
        ASSERT_TRUE(pty.wait_unread(5, 5000));
        SEND_STRING_PORT("?S;", 3, then);
        const Read r = read();
        EXPECT_EQ(r.text, then == ThenRead::reply ? "1:1;" : "LATE");
        if (then == ThenRead::nothing) {
            EXPECT_EQ(read().text, "1:1;");
        }
    }
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
}

TEST_P(SerialPort, AHangUpFailsTheReadAtOnceAndEveryLaterExchangeFast) {
    open();
    sim::ScriptedPeer peer(pty, "\r", {sim::hang_up()});
    const auto start = std::chrono::steady_clock::now();
    exchange("?S;");
    // The error names the port and says that the line is lost.
    const std::string lost = "The serial line to the controller on COM1 (" + pty.slave_path() +
                             ") was lost: the port hung up or its device failed";
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(errors(), Lines{lost});
    // A write to the dead line fails at once, with the same error: writing
    // it again could not help.
    FLOWCOM.IFATAL = 0;
    env.win().boxes.clear();
    env.win().clear_record();
    SEND_STRING_PORT("PING", 4);
    EXPECT_EQ(errors(), Lines{lost});
    for (const std::string& l : env.win().console_texts()) EXPECT_EQ(l.find("SENDCHARPORT"), std::string::npos) << l;
    FLOWCOM.IFATAL = 0;
    env.win().boxes.clear();
    read();
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(errors(), Lines{lost});
    EXPECT_LT(ms_since(start), 5000);
}

TEST_P(SerialPort, TheHaltIconEndsALongReadAndTheOuterTimerRunsOn) {
    CTRLCOM.INTERFACE_TYPE = STADI4;   // holds its reply until a move ends
    open();
    sim::ScriptedPeer peer(pty, "\r", {sim::silence()});
    set_serial_halt_action([] { ++g_halt_actions; });
    g_halt_actions = 0;
    env.win().set_timer(10, 990);   // a motor wait around the exchange
    env.win().push_event(platform::CB_LINE);   // passed over
    env.win().push_event(platform::CB_HALT);
    ReplyWait wait(60000);
    const auto start = std::chrono::steady_clock::now();
    exchange("DR");
    EXPECT_LT(ms_since(start), 5000);
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(errors(), Lines{"Diffractometer halted by user"});
    EXPECT_EQ(g_halt_actions, 1);
    EXPECT_EQ(env.win().timer().callback, 990);
    EXPECT_EQ(env.win().timer().interval_ms, 10);
}

// The halt of a motor wait, pressed again while the stop it runs reads the
// port: the second press is passed over, so the stop runs once, one halt is
// reported, and the stop's read takes its reply.
TEST_P(SerialPort, ASecondHaltWhileTheStopReadsThePortIsPassedOver) {
    CTRLCOM.INTERFACE_TYPE = STADI4;   // a reply sent at once
    open();
    sim::Reply late = sim::answer("IR08");
    late.delay_ms = 300;   // the read waits past its first moment: the window is asked
    sim::ScriptedPeer peer(pty, "\r", {late});
    static platform::FakeWindow* window = nullptr;
    static std::string stop_read;
    window = &env.win();
    stop_read.clear();
    g_halt_actions = 0;
    set_serial_halt_action([] {
        ++g_halt_actions;
        window->push_event(platform::CB_HALT);
        SEND_STRING_PORT("SP", 2);
        int32_t n = 0;
        READ_STRING_PORT(stop_read, n);
    });
    env.win().push_event(platform::CB_HALT);
    wait_in_event_loop([](void*) { return false; }, nullptr);
    EXPECT_EQ(g_halt_actions, 1);
    EXPECT_EQ(stop_read, "IR08");
    EXPECT_EQ(peer.lines(), Lines{"SP"});
    EXPECT_EQ(errors(), Lines{"Diffractometer halted by user"});
}

TEST_P(SerialPort, TheHaltIconEndsAStalledWrite) {
    set_serial_halt_action(nullptr);   // the halt stops nothing here: only the write ends
    open();
    pty.fill_line();
    env.win().push_event(platform::CB_HALT);
    SEND_STRING_PORT("?S;", 3);   // would fail after a second without the halt
    EXPECT_EQ(errors(), Lines{"Diffractometer halted by user"});
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, SerialPort, ::testing::Values(TERMIOS, ASIO),
                         [](const testing::TestParamInfo<int>& i) { return i.param == TERMIOS ? "Termios" : "Asio"; });

// A reply held for work that lasts beyond the first moment is awaited with
// the window from the start (so that its wait is one wake-up), one due at
// once or within the moment without it.  Nothing comes: each wait of 30 ms
// runs out within the moment.
TEST(SerialWait, AReplyHeldBeyondTheMomentIsAwaitedWithTheWindowFromTheStart) {
    struct CountingWindow : platform::FakeWindow {
        int port_waits = 0;
        int wait_event_or_ready(int fd, short events, int64_t timeout_ms) override {
            ++port_waits;
            return FakeWindow::wait_event_or_ready(fd, events, timeout_ms);
        }
    };
    test::Env env;
    auto owned = std::make_unique<CountingWindow>();
    CountingWindow& win = *owned;
    std::unique_ptr<platform::Window> before = platform::set_window(std::move(owned));
    sim::PtyPair pty;
    const int fd = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct Case {
        int64_t due_in_ms;   // 0: no held reply
        bool window;
    };
    for (const Case c : {Case{0, false}, Case{20, false}, Case{1000, true}}) {
        SCOPED_TRACE(c.due_in_ms);
        set_held_reply_due(c.due_in_ms > 0 ? serial_now_ms() + c.due_in_ms : 0);
        win.port_waits = 0;
        EXPECT_EQ(serial_wait(fd, POLLIN, 30), WaitEnd::timed_out);
        EXPECT_EQ(win.port_waits > 0, c.window);
    }
    set_held_reply_due(0);
    ::close(fd);
    platform::set_window(std::move(before));
}

TEST(SerialPortMethod, AnUnknownBackEndIsReportedByEachOperation) {
    test::Env env;
    PORTCOM.COMM_METHOD = 3;
    std::string s;
    int32_t n = 0;
    OPEN_COMMPORT();
    SEND_STRING_PORT("X", 1);
    READ_STRING_PORT(s, n);
    CLOSE_COMMPORT();
    Lines shown;
    for (const auto& b : env.win().boxes) shown.push_back(b.text);
    EXPECT_EQ(shown, (Lines{"INVALID COMM PORT TYPE = 3 IN OPEN_COMMPORT", "INVALID COMM PORT TYPE = 3 IN SEND_STRING_PORT",
                            "INVALID COMM PORT TYPE = 3 IN READ_STRING_PORT",
                            "INVALID COMM PORT TYPE = 3 IN CLOSE_COMMPORT"}));
}

TEST(SerialPortTermios, AnSmcThatStaysSilentIsReadFiveTimesWithTheEchoOn) {
    test::Env env;
    sim::PtyPair pty;
    sim::ComPortOverride com(1, pty.slave_path());
    PORTCOM = {};
    test::set_test_serial_port(TERMIOS);
    CTRLCOM.INTERFACE_TYPE = SMC9300;
    OPEN_COMMPORT();
    ASSERT_EQ(FLOWCOM.IFATAL, 0);
    sim::ScriptedPeer peer(pty, "\r", {sim::answer("A")});   // a part line only: no terminator
    peer.send({"AB"});
    LOGCOM.LOG_COMM = 1;
    env.win().clear_record();
    std::string s;
    int32_t n = 0;
    READ_STRING_PORT(s, n);
    EXPECT_EQ(env.win().console_texts(),
              (Lines{"  No bytes in read_string_port_API, iloop = 0 CURRENT RETURNED STRING IS:AB",
                     "  No bytes in read_string_port_API, iloop = 1 CURRENT RETURNED STRING IS:AB",
                     "  No bytes in read_string_port_API, iloop = 2 CURRENT RETURNED STRING IS:AB",
                     "  No bytes in read_string_port_API, iloop = 3 CURRENT RETURNED STRING IS:AB",
                     "  No bytes in read_string_port_API, iloop = 4 CURRENT RETURNED STRING IS:AB",
                     " **********WARNING**********",
                     "****ERROR IN READSTRING: No end of line after AB Assumed port timed out"}));
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(n, 0);
    FLOWCOM.IFATAL = 0;
    CLOSE_COMMPORT();
}

}  // namespace
