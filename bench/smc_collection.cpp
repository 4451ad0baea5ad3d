// A short shell collection (DC S) in real mode against the SMC9300
// simulator on a pseudo-terminal, at the controller's own pace (time scale
// 1), through each serial back end: the bytes on the line and the CPU time
// of the program per reflection.
//
// The simulator runs in a child process forked before anything else starts,
// so that this process's CPU time (the program's thread and the Asio back
// end's reader) is the program's alone; the child's is read from /proc and
// shown beside it.  The reflections are omega/2theta step scans of 1.5 +
// 0.3 tan(theta) degrees in steps of 0.02, 0.2 s a step (some 15 s of
// counting each), of the form 0 1 2 of a 6 A cubic crystal.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "datacollection/data_records.h"
#include "datacollection/scan_settings.h"
#include "instrument/controller/Comm.h"
#include "instrument/Drive_wait.h"
#include "instrument/Interface.h"
#include "instrument/controller/serial_wait.h"
#include "orientation/Unitcell.h"
#include "kit/FILES.h"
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

// The example SMC9300 profile with back end METHOD on port 1, CR both ways.
void write_profile(const std::string& path, int32_t method) {
    std::ifstream in(std::string(KELVOR_SOURCE_DIR) + "/src/resources/DIFPROF_SMC9300.DAT");
    std::ofstream out(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("COMPOR", 0) == 0) {
            char buf[128];
            std::snprintf(buf, sizeof buf, "COMPOR %5d%5d 9600%5d%5d%5d%5d%5d%5d%5d", method, 1, 0, 8, 0, 1, 1,
                          test::TEST_READ_TIMEOUT_MS, 0);
            line = buf;
        }
        out << line << "\n";
    }
}

sim::CrystalConfig crystal_config(const sim::SimProfile& prof) {
    sim::CrystalConfig c;
    c.ub = sim::ub_from_cell(6.0, 6.0, 6.0, 90.0, 90.0, 90.0, sim::axis_rotation({1.0, 2.0, 3.0}, 20.0));
    c.wavel1 = 0.70930;
    c.background = 5.0;
    sim::match_profile(c, prof);
    return c;
}

// --- the simulator's process

// Serves the program until its control pipe closes.  Asked with 'b' it
// answers the bytes on the line since the last 'c' (both ways, terminators
// included).
[[noreturn]] void run_simulator(const std::string& profile_path, int control, int answers) {
    const sim::SimProfile prof = sim::read_sim_profile(profile_path);
    auto simulator = sim::start_simulator(prof, {.speedup = 1.0, .seed = 7});
    sim::Crystal crystal(crystal_config(prof));
    crystal.add_reflections_in_range(2.0, 40.0, 2000.0);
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
    std::string profile_path;
};
Simulator g_sim;

std::string read_answer() {
    std::string s;
    char c = 0;
    while (::read(g_sim.answers, &c, 1) == 1 && c != '\n') s += c;
    return s;
}

void start_simulator_process() {
    char dir[] = "/tmp/kelvor_bench_XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    g_sim.profile_path = std::string(dir) + "/DIFPROF.DAT";
    write_profile(g_sim.profile_path, 1);
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) std::abort();
    g_sim.pid = ::fork();
    if (g_sim.pid == 0) {
        ::close(to_child[1]);
        ::close(from_child[0]);
        run_simulator(g_sim.profile_path, to_child[0], from_child[1]);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    g_sim.control = to_child[1];
    g_sim.answers = from_child[0];
    g_sim.slave = read_answer();
}

void stop_simulator_process() {
    ::close(g_sim.control);
    int status = 0;
    ::waitpid(g_sim.pid, &status, 0);
    std::remove(g_sim.profile_path.c_str());
}

void ask(char c) {
    if (::write(g_sim.control, &c, 1) != 1) std::abort();
}

long long line_bytes() {
    ask('b');
    return std::stoll(read_answer());
}

// CPU seconds of the simulator's process so far.
double simulator_cpu_s() {
    std::ifstream in("/proc/" + std::to_string(g_sim.pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // Fields 14 and 15 (user and system time); the third field follows the name.
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double own_cpu_s() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::map<int32_t, double> g_cpu_per_reflection;   // by back end

// --- the program

void BM_ShellCollection(benchmark::State& state) {
    const auto method = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        test::Env env;
        const std::string profile = env.dir() + "DIFPROF.DAT";
        write_profile(profile, method);
        sim::ComPortOverride com(1, g_sim.slave);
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
        const sim::SimProfile prof = sim::read_sim_profile(profile);
        const sim::CrystalConfig c = crystal_config(prof);
        WAVECOM.NWAVEL = 1;
        WAVECOM.WAVEL1 = static_cast<float>(c.wavel1);
        WAVECOM.WAVRATIO = 0.0f;
        sim::store_program_matrix(c.ub, UBCOM.UB);
        OMTOB(1);

        test::set_omega_2theta_scans(0.02f, 0.2f, 1.5f, 0.3f, "Cubic test crystal");
        DCCOM_t& D = DCCOM;
        // h 0 only: the reflections 0 1 2 and 0 2 1 of the shell.
        for (int i = 1; i <= 6; ++i) D.HKLR(i) = i % 2 == 1 ? 0 : 1;
        D.HKLR(2) = 0;
        test::set_one_shell(14.0f, 16.0f);
        D.IUSE_STD = {};
        D.NSTD = 0;
        test::set_data_file(env.dir(), "run.rfl");

        ask('c');
        const double cpu0 = own_cpu_s(), sim0 = simulator_cpu_s();
        const auto t0 = std::chrono::steady_clock::now();
        int32_t fatal = 0;
        for (const char* l : {"DC S", "y", ""}) test::type_line_clearing_fatal(env.win(), l, fatal);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = own_cpu_s() - cpu0, sim_cpu = simulator_cpu_s() - sim0;
        const long long bytes = line_bytes();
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
        state.counters["sim_cpu_ms_per_refl"] = sim_cpu * 1e3 / n;
        g_cpu_per_reflection[method] = cpu / n;
        if (g_cpu_per_reflection.count(1) && method != 1)
            state.counters["x_termios_cpu"] = (cpu / n) / g_cpu_per_reflection[1];
    }
}

}  // namespace

BENCHMARK(BM_ShellCollection)->Arg(1)->ArgName("termios")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ShellCollection)->Arg(2)->ArgName("asio")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    // Before any thread exists.
    start_simulator_process();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stop_simulator_process();
    return 0;
}
