// One command and its reply over a pseudo-terminal, through each back end of
// the serial port, beside a plain termios loop (one write of the line, then
// poll and read until the reply's CR) on the same pty with the same peer.
// Each back end reports its time as a multiple of the plain loop's
// (counter "x_raw"), measured in alternating blocks.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "instrument/controller/Comm.h"
#include "sim/pty_kit.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;

namespace {

const std::string COMMAND = "?S;";
const std::string REPLY = "0:s;";

// One line for the whole run: the pty, its peer and the program's records.
struct Line {
    test::Env env;
    sim::PtyPair pty;
    sim::ComPortOverride com{1, pty.slave_path()};
    sim::ScriptedPeer peer{pty, "\r", [](const std::string&) { return sim::answer(REPLY); }};
};

Line& line() {
    static Line l;
    return l;
}

// The plain loop: the line in one write, then poll and read until the
// reply's CR.
void plain_exchange(int fd) {
    static const std::string out = COMMAND + "\r";
    if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) std::abort();
    std::string reply;
    for (;;) {
        struct pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 1000);
        char buf[64];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) continue;
        reply.append(buf, static_cast<size_t>(n));
        if (reply.back() == '\r') break;
    }
    benchmark::DoNotOptimize(reply);
}

int open_plain(const Line& l) {
    const int fd = ::open(l.pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    ::tcgetattr(fd, &t);
    cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Nanoseconds for `count` plain exchanges.
double plain_block(const Line& l, int count) {
    const int fd = open_plain(l);
    plain_exchange(fd);   // the first after the opening is not timed, as for the back ends
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) plain_exchange(fd);
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    return ns;
}

void BM_PlainTermiosLoop(benchmark::State& state) {
    const int fd = open_plain(line());
    for (auto _ : state) plain_exchange(fd);
    ::close(fd);
}

// The back end's exchanges timed in blocks, each block followed by one of
// the plain loop on the same line, so that both see the same load of the
// machine.  The benchmark's time is that of a block of the back end;
// back_end_us and plain_us are one exchange's, x_raw their ratio over all
// blocks.  A block is long enough (a few hundred exchanges) that what the
// port's opening and the change of loop leave behind (a new reader thread
// settling, caches) weighs little: it is the exchange the program repeats
// that is measured.
void BM_BackEnd(benchmark::State& state) {
    constexpr int BLOCK = 400;
    Line& l = line();
    PORTCOM_t& P = PORTCOM;
    P.COMM_METHOD = static_cast<int32_t>(state.range(0));
    P.COM_PORT = 1;
    P.COM_BAUD = 9600;
    P.COM_DATABITS = 8;
    P.IN_TERMINATOR = 1;
    P.OUT_TERMINATOR = 1;
    P.READ_TIMEOUT = 1000;
    CTRLCOM.INTERFACE_TYPE = 7;
    double back_end_ns = 0, plain_ns = 0;
    std::string reply;
    int32_t n = 0;
    for (auto _ : state) {
        OPEN_COMMPORT();
        if (FLOWCOM.IFATAL != 0) {
            state.SkipWithError("the port did not open");
            return;
        }
        // The first exchange after the opening (the port's reader thread
        // may still be starting) is not timed.
        auto exchange = [&] {
            SEND_STRING_PORT(COMMAND, static_cast<int32_t>(COMMAND.size()));
            READ_STRING_PORT(reply, n);
            return reply == REPLY;
        };
        bool good = exchange();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < BLOCK && good; ++i) good = exchange();
        if (!good) {
            state.SkipWithError("wrong reply");
            CLOSE_COMMPORT();
            return;
        }
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        CLOSE_COMMPORT();
        l.env.win().clear_record();
        back_end_ns += ns;
        plain_ns += plain_block(l, BLOCK);
        state.SetIterationTime(ns / 1e9);
    }
    const double exchanges = static_cast<double>(state.iterations()) * BLOCK;
    state.counters["x_raw"] = plain_ns > 0 ? back_end_ns / plain_ns : 0;
    state.counters["back_end_us"] = back_end_ns / 1e3 / exchanges;
    state.counters["plain_us"] = plain_ns / 1e3 / exchanges;
}

}  // namespace

BENCHMARK(BM_PlainTermiosLoop)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_BackEnd)->Arg(1)->ArgName("termios")->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_BackEnd)->Arg(2)->ArgName("asio")->UseManualTime()->MinTime(0.5);

BENCHMARK_MAIN();
