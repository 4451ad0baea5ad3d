// The read path of an undisturbed run: the exchange a collection repeats
// most, in the form of each kind of controller, over a pseudo-terminal
// through each back end of the serial port, beside a plain termios loop (one
// write of the line, then poll and read until the reply's end) on the same
// line with the same peer.  The P4's position query is answered with its 55
// characters and CR LF and read as the replies of an interface that holds
// them are read; the SMC9300's status is read as a reply sent at once.
//
// Measured is the CPU time of the program's thread for one exchange (user
// and system: what the program spends on its line), beside the plain loop's,
// in alternating blocks so that both meet the same load of the machine.  The
// benchmark's time is that CPU time; cpu_us and plain_cpu_us are one
// exchange's, x_plain_cpu their ratio.
//
// The peer answers from a process of its own (this program run again to
// serve), so that a tool that follows this process counts the program alone
// and the peer keeps its pace: under
//   valgrind --tool=callgrind --toggle-collect='*program_exchanges*'
// the instructions of the program's exchanges (over the iterations times
// 401) can be compared with another build of the program, apart from the
// load of the machine: through the termios back end they repeat within a
// few per cent, through Asio they vary more with how the reply's bytes come.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "instrument/controller/Comm.h"
#include "sim/pty_kit.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;

namespace {

struct Kind {
    const char* name;
    int32_t interface_type;   // CONTROL of the family's profile
    int32_t in_terminator;    // COMPOR: 1 CR, 3 CR LF
    int32_t read_timeout_ms;
    std::string command, reply, reply_end;
};

const Kind KINDS[] = {
    {"P4 query", 6, 3, 2000, "U0,0", " 20.000000  10.000000  40.000000  30.000000     0     0", "\r\n"},
    {"SMC9300 status", 7, 1, 1000, "?S;", "0:s;", "\r"},
};

// The line for the whole run, and the peer's process on its master side.
sim::PtyPair* g_pty = nullptr;

// The peer: each line that comes (ended by CR) answered with the reply of
// the kind whose command it is, until this program ends (CONTROL closes).
[[noreturn]] void serve(int master, int control) {
    std::string line;
    for (;;) {
        struct pollfd p[2] = {{master, POLLIN, 0}, {control, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) continue;
        if (p[1].revents != 0) std::_Exit(0);
        char buf[256];
        const ssize_t n = ::read(master, buf, sizeof buf);
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\r') {
                line += buf[i];
                continue;
            }
            for (const Kind& k : KINDS) {
                if (line != k.command) continue;
                const std::string out = k.reply + k.reply_end;
                if (::write(master, out.data(), out.size()) != static_cast<ssize_t>(out.size())) std::_Exit(1);
            }
            line.clear();
        }
    }
}

// The argument that starts this program as the peer: the master's and the
// control pipe's descriptors.
constexpr const char* SERVE_PEER = "--serve-peer";

// This program started again as the peer, in a process of its own.
void start_peer() {
    g_pty = new sim::PtyPair;
    int control[2];
    if (::pipe(control) != 0) std::abort();
    if (::fork() == 0) {
        ::close(control[1]);
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) std::_Exit(1);
        const std::string master = std::to_string(::dup(g_pty->master())), pipe = std::to_string(control[0]);
        ::execl(self, self, SERVE_PEER, master.c_str(), pipe.c_str(), nullptr);
        std::_Exit(1);
    }
    ::close(control[0]);   // the write end closes as this program ends
}

constexpr int BLOCK = 400;

// The program's thread's CPU time in seconds.
double thread_cpu_s() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The program's exchanges of a block, each line sent and its reply read;
// false at a wrong reply.  Not inlined: callgrind counts it by its name.
[[gnu::noinline]] bool program_exchanges(const Kind& k, int count) {
    std::string reply;
    int32_t n = 0;
    for (int i = 0; i < count; ++i) {
        SEND_STRING_PORT(k.command, static_cast<int32_t>(k.command.size()));
        READ_STRING_PORT(reply, n);
        if (reply != k.reply) return false;
    }
    return true;
}

// The plain loop: the line in one write, then poll and read until the
// reply's last character.
bool plain_exchanges(const Kind& k, int fd, int count) {
    const std::string out = k.command + "\r";
    const char last = k.reply_end.back();
    for (int i = 0; i < count; ++i) {
        if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return false;
        for (std::string got; got.empty() || got.back() != last;) {
            struct pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) return false;
            char buf[128];
            const ssize_t r = ::read(fd, buf, sizeof buf);
            if (r > 0) got.append(buf, static_cast<size_t>(r));
        }
    }
    return true;
}

int open_plain(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

void BM_ReadPath(benchmark::State& state) {
    const Kind& k = KINDS[state.range(0)];
    test::Env env;
    const std::string path = g_pty->slave_path();
    sim::ComPortOverride com(1, path);
    PORTCOM_t& P = PORTCOM;
    P.COMM_METHOD = static_cast<int32_t>(state.range(1));
    P.COM_PORT = 1;
    P.COM_BAUD = 9600;
    P.COM_DATABITS = 8;
    P.IN_TERMINATOR = k.in_terminator;
    P.OUT_TERMINATOR = 1;
    P.READ_TIMEOUT = k.read_timeout_ms;
    CTRLCOM.INTERFACE_TYPE = k.interface_type;
    double program_s = 0.0, plain_s = 0.0;
    for (auto _ : state) {
        OPEN_COMMPORT();
        // The first exchange after the opening is not timed.
        bool good = FLOWCOM.IFATAL == 0 && program_exchanges(k, 1);
        const double t0 = thread_cpu_s();
        good = good && program_exchanges(k, BLOCK);
        const double used = thread_cpu_s() - t0;
        CLOSE_COMMPORT();
        env.win().clear_record();
        const int fd = open_plain(path);
        good = good && plain_exchanges(k, fd, 1);
        const double p0 = thread_cpu_s();
        good = good && plain_exchanges(k, fd, BLOCK);
        plain_s += thread_cpu_s() - p0;
        ::close(fd);
        if (!good) {
            state.SkipWithError("an exchange failed");
            return;
        }
        program_s += used;
        state.SetIterationTime(used);
    }
    const double exchanges = static_cast<double>(state.iterations()) * BLOCK;
    state.counters["cpu_us"] = program_s * 1e6 / exchanges;
    state.counters["plain_cpu_us"] = plain_s * 1e6 / exchanges;
    state.counters["x_plain_cpu"] = plain_s > 0 ? program_s / plain_s : 0;
    state.SetLabel(k.name);
}

void kinds_and_back_ends(benchmark::internal::Benchmark* b) {
    b->ArgNames({"kind", "back_end"});
    for (int64_t kind = 0; kind < 2; ++kind)
        for (int64_t back_end = 1; back_end <= 2; ++back_end) b->Args({kind, back_end});
}

}  // namespace

BENCHMARK(BM_ReadPath)->Apply(kinds_and_back_ends)->UseManualTime()->MinTime(0.5)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], SERVE_PEER) == 0) serve(std::atoi(argv[2]), std::atoi(argv[3]));
    start_peer();   // before any thread exists
    std::printf("kinds: 0 P4 query (a reply held), 1 SMC9300 status (sent at once); back ends: 1 termios, 2 Asio\n");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
