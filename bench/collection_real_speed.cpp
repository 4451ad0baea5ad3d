// A short shell collection (DC S) in real mode against the simulator of each
// controller family on a pseudo-terminal, at the controller's own pace (time
// scale 1), through each serial back end, with the terminal front end the
// program runs in without a display: the bytes on the line, the program's
// CPU time per reflection beside the wall time, its share of a core and how
// often it woke up.
//
// The simulators run in child processes started before anything else, one
// per family (this program run again to serve), so that this process's CPU
// time is the program's alone, also where a tool such as callgrind follows
// it; the child's is read from /proc and shown beside it.  The reflections are
// omega/2theta step scans of 1.5 + 0.3 tan(theta) degrees in steps of 0.08,
// 0.2 s a step (some 4 s of counting each), of the form 0 1 2 of a 6 A
// cubic crystal at the profile's wavelength.
//
// The P4, which the program steps point by point (seven lines and two
// replies a point), is also measured per point: a theta/2theta scan beside
// a plain loop that makes the same exchange with blocking reads and
// nothing else.
//
// A last benchmark waits at the prompt with nothing typed: what an idle
// program costs between commands.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "datacollection/data_records.h"
#include "datacollection/scan_settings.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_wait.h"
#include "instrument/Interface.h"
#include "instrument/controller/Comm.h"
#include "instrument/controller/serial_wait.h"
#include "kit/FILES.h"
#include "orientation/Unitcell.h"
#include "platform/terminal_window.h"
#include "shell/KLVR_DISP.h"
#include "shell/PLATFORMGino.h"
#include "shell/READPROF.h"
#include "sim/controller_sim.h"
#include "sim/crystal.h"
#include "sim/pty_kit.h"
#include "sim/sim_profile.h"
#include "state/all.h"
#include "support/test_env.h"

// Last: it defines CTIME, a name the program's headers use.
#include <termios.h>

using namespace kelvor;

namespace {

constexpr std::array<const char*, 4> FAMILIES{"SMC9000", "SMC9300", "STADI4", "P4"};

// The family's example profile with back end METHOD; the SMC reads give up
// after the tests' read timeout (the SMC9000's query reply is read 20 ms
// after it is sent), the STADI4 and P4 take the profile's.
void write_profile(const std::string& path, const std::string& family, int32_t method) {
    std::ifstream in(std::string(KELVOR_SOURCE_DIR) + "/src/resources/DIFPROF_" + family + ".DAT");
    std::ofstream out(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("COMPOR", 0) == 0) {
            if (family.rfind("SMC", 0) == 0) {
                char buf[128];
                std::snprintf(buf, sizeof buf, "COMPOR %5d%5d 9600%5d%5d%5d%5d%5d%5d%5d", method, 1, 0, 8, 0, 1, 1,
                              test::TEST_READ_TIMEOUT_MS, family == "SMC9000" ? 20 : 0);
                line = buf;
            } else {
                line.replace(7, 5, "    " + std::to_string(method));
            }
        }
        out << line << "\n";
    }
}

// The first wavelength of the profile at PATH.
double profile_wavelength(const std::string& path) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("WAVEL", 0) != 0) continue;
        std::istringstream fields(line.substr(5));
        int n = 0;
        double w = 0.0;
        if (fields >> n >> w) return w;
    }
    return 0.70930;
}

sim::CrystalConfig crystal_config(const sim::SimProfile& prof, double wavelength) {
    sim::CrystalConfig c;
    c.ub = sim::ub_from_cell(6.0, 6.0, 6.0, 90.0, 90.0, 90.0, sim::axis_rotation({1.0, 2.0, 3.0}, 20.0));
    c.wavel1 = wavelength;
    c.background = 5.0;
    sim::match_profile(c, prof);
    return c;
}

// --- the simulators' processes

// Serves the program until its control pipe closes.  Asked with 'b' it
// answers the bytes on the line since the last 'c' (both ways, terminators
// included).
[[noreturn]] void run_simulator(const std::string& profile_path, int control, int answers) {
    const sim::SimProfile prof = sim::read_sim_profile(profile_path);
    auto simulator = sim::start_simulator(prof, {.speedup = 1.0, .seed = 7});
    simulator->model().place(1, prof.offsets[1]);
    sim::Crystal crystal(crystal_config(prof, profile_wavelength(profile_path)));
    crystal.add_reflections_in_range(2.0, 60.0, 2000.0);
    simulator->use_crystal(crystal);
    const std::string path = simulator->slave_path() + "\n";
    if (::write(answers, path.data(), path.size()) != static_cast<ssize_t>(path.size())) std::_Exit(1);
    char c = 0;
    while (::read(control, &c, 1) == 1) {
        if (c == 'c') simulator->clear_record();
        if (c == 'b') {
            long long bytes = 0;
            for (const sim::Traffic& t : simulator->traffic()) bytes += static_cast<long long>(t.text.size()) + 1;
            const std::string text = std::to_string(bytes) + "\n";
            if (::write(answers, text.data(), text.size()) != static_cast<ssize_t>(text.size())) break;
        }
    }
    simulator->model().set_rate([](const sim::CounterView&) { return 2.0; });
    simulator.reset();
    std::_Exit(0);
}

// The argument that starts this program as a simulator's process: the
// profile, then the control and answer pipes.
constexpr const char* SERVE_SIMULATOR = "--serve-simulator";

struct Simulator {
    pid_t pid = -1;
    int control = -1, answers = -1;
    std::string slave;
    std::string dir;
    std::string profile_path;
};
std::array<Simulator, FAMILIES.size()> g_sims;

std::string read_answer(const Simulator& s) {
    std::string text;
    char c = 0;
    while (::read(s.answers, &c, 1) == 1 && c != '\n') text += c;
    return text;
}

void start_simulator_process(size_t family) {
    Simulator& s = g_sims[family];
    char dir[] = "/tmp/kelvor_bench_XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    s.dir = dir;
    s.profile_path = s.dir + "/DIFPROF.DAT";
    write_profile(s.profile_path, FAMILIES[family], 1);
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) std::abort();
    s.pid = ::fork();
    if (s.pid == 0) {
        ::close(to_child[1]);
        ::close(from_child[0]);
        // The pipes of the simulators started before: each ends when the
        // benchmark closes its control pipe, so none may hold another's open.
        for (size_t f = 0; f < family; ++f) {
            ::close(g_sims[f].control);
            ::close(g_sims[f].answers);
        }
        // A program of its own (this one, started again to serve), so that
        // a tool that follows this process (callgrind) counts the program
        // alone and the simulator keeps its pace.
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) std::_Exit(1);
        const std::string control = std::to_string(to_child[0]), answers = std::to_string(from_child[1]);
        ::execl(self, self, SERVE_SIMULATOR, s.profile_path.c_str(), control.c_str(), answers.c_str(), nullptr);
        std::_Exit(1);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    s.control = to_child[1];
    s.answers = from_child[0];
    s.slave = read_answer(s);
}

void stop_simulator_process(Simulator& s) {
    ::close(s.control);
    int status = 0;
    ::waitpid(s.pid, &status, 0);
    std::remove(s.profile_path.c_str());
    ::rmdir(s.dir.c_str());
}

void ask(const Simulator& s, char c) {
    if (::write(s.control, &c, 1) != 1) std::abort();
}

long long line_bytes(const Simulator& s) {
    ask(s, 'b');
    return std::stoll(read_answer(s));
}

// CPU seconds of a simulator's process so far.
double simulator_cpu_s(const Simulator& s) {
    std::ifstream in("/proc/" + std::to_string(s.pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // Fields 14 and 15 (user and system time); the third field follows the name.
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The program's CPU seconds and the times it went to sleep waiting
// (voluntary context switches: each is one wake-up).
struct Usage {
    double cpu_s = 0;
    long wakes = 0;
};
Usage own_usage() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return {static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
            u.ru_nvcsw};
}

// The terminal front end reading from a pipe the benchmark types into and
// writing to /dev/null, installed for the life of this object.
class Terminal {
public:
    Terminal() {
        if (::pipe(in_) != 0) std::abort();
        null_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        auto w = std::make_unique<platform::TerminalWindow>(in_[0], null_, null_);
        win_ = w.get();
        before_ = platform::set_window(std::move(w));
    }
    ~Terminal() {
        platform::set_window(std::move(before_));
        ::close(in_[0]);
        ::close(in_[1]);
        ::close(null_);
    }
    void type(const std::string& text) {
        if (::write(in_[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    }
    platform::TerminalWindow& win() { return *win_; }

private:
    int in_[2] = {-1, -1};
    int null_ = -1;
    platform::TerminalWindow* win_ = nullptr;
    std::unique_ptr<platform::Window> before_;
};

// As the event loop does: each line typed is read at the prompt and
// dispatched; IFATAL is noted and cleared after each.
int32_t run_lines(Terminal& t, std::initializer_list<const char*> lines) {
    int32_t fatal = 0;
    for (const char* l : lines) t.type(std::string(l) + "\n");
    for (size_t i = 0; i < lines.size(); ++i) {
        t.win().set_console_status(platform::STATUS_ACTIVE);
        t.win().set_halt_status(platform::STATUS_ACTIVE);
        if (t.win().wait_event() != platform::CB_LINE) return -1;
        int32_t exitflag = 0;
        KLVR_DISP(exitflag);
        if (FLOWCOM.IFATAL != 0) fatal = FLOWCOM.IFATAL;
        FLOWCOM.IFATAL = 0;
    }
    return fatal;
}

std::map<std::pair<int64_t, int64_t>, double> g_cpu_per_reflection;   // by family and back end

// --- the program

// The program started in real mode on the simulator of FAMILY through back
// end METHOD, in ENV, with the crystal's matrix; false when the controller
// did not answer.
bool start_program(size_t family, int32_t method, test::Env& env) {
    const std::string profile = env.dir() + "DIFPROF.DAT";
    write_profile(profile, FAMILIES[family], method);
    set_system_dir_override(env.dir());
    READ_DIFPROF();
    RUNCOM.RUN_MODE = 1;
    SCANCOM.MAX_SCAN_POINTS = SCAN_DIM;
    link_units();
    set_serial_halt_action(STPALL);
    open_controller_port();
    WAKE_MOTORS();
    if (FLOWCOM.IFATAL != 0) return false;
    if (MOTCOM.SLITS_MOTORIZED != 1) {
        LDMTR(5, 1.0f);
        LDMTR(6, 1.0f);
    }
    const sim::SimProfile prof = sim::read_sim_profile(profile);
    const sim::CrystalConfig c = crystal_config(prof, WAVECOM.WAVEL1);
    WAVECOM.NWAVEL = 1;
    WAVECOM.WAVRATIO = 0.0f;
    sim::store_program_matrix(c.ub, UBCOM.UB);
    OMTOB(1);
    return true;
}

void stop_program() {
    FLOWCOM.IFATAL = 0;
    CLOSE_COMMPORT();
    set_serial_halt_action(nullptr);
    set_system_dir_override("");
}

void BM_ShellCollection(benchmark::State& state) {
    const auto family = static_cast<size_t>(state.range(0));
    const auto method = static_cast<int32_t>(state.range(1));
    const Simulator& s = g_sims[family];
    for (auto _ : state) {
        test::Env env;
        Terminal term;
        sim::ComPortOverride com(1, s.slave);
        if (!start_program(family, method, env)) {
            state.SkipWithError("the controller did not answer");
            break;
        }

        test::set_omega_2theta_scans(0.08f, 0.2f, 1.5f, 0.3f, "Cubic test crystal");
        DCCOM_t& D = DCCOM;
        // h 0 only: the reflections 0 1 2 and 0 2 1 of the shell (d 2.68 A).
        for (int i = 1; i <= 6; ++i) D.HKLR(i) = i % 2 == 1 ? 0 : 1;
        D.HKLR(2) = 0;
        auto tth = [](double d) { return static_cast<float>(2.0 * std::asin(WAVECOM.WAVEL1 / (2.0 * d)) * 57.29578); };
        test::set_one_shell(tth(2.8), tth(2.6));
        D.IUSE_STD = {};
        D.NSTD = 0;
        test::set_data_file(env.dir(), "run.rfl");

        ask(s, 'c');
        const Usage u0 = own_usage();
        const double sim0 = simulator_cpu_s(s);
        const auto t0 = std::chrono::steady_clock::now();
        const int32_t fatal = run_lines(term, {"DC S", "y", ""});
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const Usage u1 = own_usage();
        const double cpu = u1.cpu_s - u0.cpu_s, sim_cpu = simulator_cpu_s(s) - sim0;
        const long long bytes = line_bytes(s);
        const auto n = static_cast<double>(test::data_records(env.file_lines("run.rfl")).size());
        stop_program();
        if (fatal != 0 || n == 0) {
            state.SkipWithError("the collection failed");
            break;
        }
        state.SetIterationTime(wall);
        state.counters["reflections"] = n;
        state.counters["s_per_refl"] = wall / n;
        state.counters["bytes_per_refl"] = static_cast<double>(bytes) / n;
        state.counters["cpu_ms_per_refl"] = cpu * 1e3 / n;
        state.counters["core_pct"] = 100.0 * cpu / wall;
        state.counters["wakes_per_s"] = static_cast<double>(u1.wakes - u0.wakes) / wall;
        state.counters["sim_cpu_ms_per_refl"] = sim_cpu * 1e3 / n;
        g_cpu_per_reflection[{state.range(0), method}] = cpu / n;
        if (g_cpu_per_reflection.count({state.range(0), 1}) && method != 1)
            state.counters["x_termios_cpu"] = (cpu / n) / g_cpu_per_reflection[{state.range(0), 1}];
    }
}

// --- the P4's points

constexpr size_t P4 = 3;
// A theta/2theta point: 2theta by 0.08 degrees, omega by 0.04 with the
// same start, the query held until they stand, a count of 0.25 s (the
// interface's shortest) held until it has ended.
constexpr float POINT_STEP = 0.08f;
constexpr float POINT_TIME = 0.25f;
// The program's cost of a point is the difference between a long and a
// short scan over the difference of their points, so that what a scan
// costs once (the setting read, the shutter, the plot) drops out.  The
// plain loop and the program take turns, ROUNDS times, so that both meet
// the same load of the machine.
constexpr int32_t FEW_POINTS = 5;
constexpr int32_t MANY_POINTS = 15;
constexpr int32_t PLAIN_POINTS = MANY_POINTS - FEW_POINTS;
constexpr int ROUNDS = 6;

struct PerPoint {
    double cpu_s = 0;
    long wakes = 0;
    int32_t points = 0;
    double cpu_us() const { return points > 0 ? cpu_s * 1e6 / points : 0.0; }
    double wakes_each() const { return points > 0 ? static_cast<double>(wakes) / points : 0.0; }
};

// The plain loop on the simulator's line: the lines written one by one,
// each reply read with blocking reads up to its line feed.  False when the
// line cannot be opened or the exchange fails.
bool plain_loop(PerPoint& sum, double& wall) {
    const int fd = ::open(g_sims[P4].slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (fd < 0 || ::tcgetattr(fd, &t) != 0) return false;
    ::cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
    ::tcflush(fd, TCIOFLUSH);
    bool ok = true;
    auto send = [fd, &ok](std::string_view line) {
        const std::string bytes = std::string(line) + "\r";
        ok = ok && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    };
    auto reply = [fd, &ok] {
        char buf[256];
        for (bool ended = false; ok && !ended;) {
            const ssize_t r = ::read(fd, buf, sizeof buf);
            ok = r > 0;
            ended = ok && std::memchr(buf, '\n', static_cast<size_t>(r)) != nullptr;
        }
    };
    const Usage u0 = own_usage();
    const auto t0 = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < PLAIN_POINTS && ok; ++i) {
        send("AT,   0.080");
        send("AO,   0.040");
        send("D");
        send("U0,0");
        reply();
        send("I1");
        send("C0, 0.250");
        send("D");
        reply();
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const Usage u1 = own_usage();
    ::close(fd);
    sum.cpu_s += u1.cpu_s - u0.cpu_s;
    sum.wakes += u1.wakes - u0.wakes;
    sum.points += PLAIN_POINTS;
    return ok;
}

// The program's scans of FEW_POINTS and MANY_POINTS, started where the
// motors stand; their difference is added to SUM.
bool program_points(PerPoint& sum, double& wall) {
    auto scan = [&wall](int32_t points, Usage& used) {
        int32_t axis = 1, ierr = 0;
        float timeused = 0.0f;
        ScanCounts counts;
        ScanAngles angles;
        const Usage u0 = own_usage();
        const auto t0 = std::chrono::steady_clock::now();
        RUNSCAN(axis, POINT_STEP, POINT_TIME, points, counts, ierr, timeused, 1, angles);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const Usage u1 = own_usage();
        used = {u1.cpu_s - u0.cpu_s, u1.wakes - u0.wakes};
        return ierr == 0 && FLOWCOM.IFATAL == 0;
    };
    Usage few, many;
    if (!scan(FEW_POINTS, few) || !scan(MANY_POINTS, many)) return false;
    sum.cpu_s += many.cpu_s - few.cpu_s;
    sum.wakes += many.wakes - few.wakes;
    sum.points += MANY_POINTS - FEW_POINTS;
    return true;
}

// The program's points through back end METHOD beside the plain loop's.
void BM_P4Points(benchmark::State& state) {
    const auto method = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        test::Env env;
        Terminal term;
        sim::ComPortOverride com(1, g_sims[P4].slave);
        if (!start_program(P4, method, env)) {
            state.SkipWithError("the controller did not answer");
            break;
        }
        PerPoint program, plain;
        double wall = 0.0;
        bool ok = true;
        for (int r = 0; r < ROUNDS && ok; ++r) {
            ok = program_points(program, wall);
            // The program lets go of the line while the plain loop holds it.
            CLOSE_COMMPORT();
            ok = plain_loop(plain, wall) && ok;
            OPEN_COMMPORT();
            ok = ok && FLOWCOM.IFATAL == 0;
        }
        stop_program();
        if (!ok) {
            state.SkipWithError("a scan or the plain loop failed");
            break;
        }
        state.SetIterationTime(wall);
        state.counters["cpu_us_per_point"] = program.cpu_us();
        state.counters["wakes_per_point"] = program.wakes_each();
        state.counters["plain_cpu_us_per_point"] = plain.cpu_us();
        state.counters["plain_wakes_per_point"] = plain.wakes_each();
        state.counters["x_plain_loop_cpu"] = program.cpu_s / plain.cpu_s * plain.points / program.points;
    }
}

// The prompt with nothing typed for two seconds: the program's CPU and
// wake-ups while it waits for the operator.
void BM_IdlePrompt(benchmark::State& state) {
    for (auto _ : state) {
        test::Env env;
        Terminal term;
        platform::TerminalWindow& w = term.win();
        w.set_console_status(platform::STATUS_ACTIVE);
        w.set_prompt("KELVOR>");
        const Usage u0 = own_usage();
        const auto t0 = std::chrono::steady_clock::now();
        std::thread typist([&term] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            term.type("HELP\n");
        });
        const int code = w.wait_event();
        typist.join();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const Usage u1 = own_usage();
        if (code != platform::CB_LINE) {
            state.SkipWithError("no line came");
            break;
        }
        state.SetIterationTime(wall);
        state.counters["cpu_ms_per_s"] = (u1.cpu_s - u0.cpu_s) * 1e3 / wall;
        state.counters["wakes_per_s"] = static_cast<double>(u1.wakes - u0.wakes) / wall;
    }
}

// The STADI4 and P4 through both back ends; the SMC families, whose drives
// at real speed make a reflection last some 40 s, through one each (the
// SMC9000 through Asio, the SMC9300 through termios, as the whole-experiment
// tests have them); the environment variable KELVOR_BENCH_ALL_BACK_ENDS
// adds the other two.
void every_family(benchmark::internal::Benchmark* b) {
    b->ArgNames({"family", "back_end"});
    const bool all = std::getenv("KELVOR_BENCH_ALL_BACK_ENDS") != nullptr;
    if (all) b->Args({0, 1});
    b->Args({0, 2})->Args({1, 1});
    if (all) b->Args({1, 2});
    b->Args({2, 1})->Args({2, 2})->Args({3, 1})->Args({3, 2});
}

}  // namespace

BENCHMARK(BM_ShellCollection)->Apply(every_family)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_P4Points)->ArgName("back_end")->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IdlePrompt)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], SERVE_SIMULATOR) == 0)
        run_simulator(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    // Before any thread exists.
    for (size_t f = 0; f < FAMILIES.size(); ++f) start_simulator_process(f);
    std::printf("families: 0 SMC9000, 1 SMC9300, 2 STADI4, 3 P4; back ends: 1 termios, 2 Asio\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (Simulator& s : g_sims) stop_simulator_process(s);
    return 0;
}
