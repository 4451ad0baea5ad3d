// A short shell collection (DC S) in real mode against the simulator of each
// controller family on a pseudo-terminal, at the controller's own pace (time
// scale 1), through each serial back end, with the terminal front end the
// program runs in without a display: the bytes on the line, the program's
// CPU time per reflection beside the wall time, its share of a core and how
// often it woke up.
//
// The simulators run in child processes forked before anything else starts,
// one per family, so that this process's CPU time is the program's alone;
// the child's is read from /proc and shown beside it.  The reflections are
// omega/2theta step scans of 1.5 + 0.3 tan(theta) degrees in steps of 0.08,
// 0.2 s a step (some 4 s of counting each), of the form 0 1 2 of a 6 A
// cubic crystal at the profile's wavelength.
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
        run_simulator(s.profile_path, to_child[0], from_child[1]);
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

void BM_ShellCollection(benchmark::State& state) {
    const auto family = static_cast<size_t>(state.range(0));
    const auto method = static_cast<int32_t>(state.range(1));
    const Simulator& s = g_sims[family];
    for (auto _ : state) {
        test::Env env;
        Terminal term;
        const std::string profile = env.dir() + "DIFPROF.DAT";
        write_profile(profile, FAMILIES[family], method);
        sim::ComPortOverride com(1, s.slave);
        set_system_dir_override(env.dir());
        READ_DIFPROF();
        RUNCOM.RUN_MODE = 1;
        SCANCOM.MAX_SCAN_POINTS = SCAN_DIM;
        link_units();
        set_serial_halt_action(STPALL);
        open_controller_port();
        WAKE_MOTORS();
        if (FLOWCOM.IFATAL != 0) {
            state.SkipWithError("the controller did not answer");
            break;
        }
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
        FLOWCOM.IFATAL = 0;
        CLOSE_COMMPORT();
        set_serial_halt_action(nullptr);
        set_system_dir_override("");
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
BENCHMARK(BM_IdlePrompt)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    // Before any thread exists.
    for (size_t f = 0; f < FAMILIES.size(); ++f) start_simulator_process(f);
    std::printf("families: 0 SMC9000, 1 SMC9300, 2 STADI4, 3 P4; back ends: 1 termios, 2 Asio\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (Simulator& s : g_sims) stop_simulator_process(s);
    return 0;
}
