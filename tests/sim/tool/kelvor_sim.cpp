// kelvor_sim: a controller simulator on a pseudo-terminal, started by hand,
// so that the program's real mode can be tried without an instrument.
//
//   kelvor_sim --profile DIFPROF_SMC9300.DAT [--family smc9300] [--speedup 1]
//              [--seed 1] [--noise-free] [--verbose]
//
// It prints the pty's path, to be given to the program as KELVOR_COM<n>
// (n the port of the profile's COMPOR line), and runs until interrupted.

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "sim/controller_sim.h"
#include "sim/sim_profile.h"

namespace {

// Printed for missing or unknown arguments and for --help.
void usage() {
    std::cerr << "usage: kelvor_sim --profile FILE [--family smc9000|stadi4|p4|smc9300] [--speedup F]\n"
                 "                  [--seed N] [--noise-free] [--verbose]\n"
                 "A profile named without a folder that is not in the current folder is taken\n"
                 "from the program's example profiles (src/resources).\n";
}

// Bytes below 32 or above 126 become their decimal code in angle brackets, so a carriage return
// prints as "<13>" and each verbose entry stays on one line.
std::string printable(const std::string& s) {
    std::string out;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126)
            out += "<" + std::to_string(u) + ">";
        else
            out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kelvor::sim;
    std::string profile_path, family;
    SimOptions options;
    options.speedup = 1.0;
    bool verbose = false;
    // An option that needs a value but comes last falls to usage, as does any unknown word; --help
    // exits 0, and anything else exits 2.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--profile" && has_value) {
            profile_path = argv[++i];
        } else if (a == "--family" && has_value) {
            family = argv[++i];
        } else if (a == "--speedup" && has_value) {
            // atof gives 0 for unreadable text, which the positivity check below rejects.
            options.speedup = std::atof(argv[++i]);
        } else if (a == "--seed" && has_value) {
            options.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--noise-free") {
            options.noise_free = true;
        } else if (a == "--verbose") {
            verbose = true;
        } else {
            usage();
            return a == "--help" ? 0 : 2;
        }
    }
    // The negated test also rejects a NaN speed-up.
    if (profile_path.empty() || !(options.speedup > 0.0)) {
        usage();
        return 2;
    }
    namespace fs = std::filesystem;
    // A bare name missing from the current folder is taken from the source tree's example
    // profiles.
    if (!fs::exists(profile_path) && fs::path(profile_path).parent_path().empty())
        profile_path = std::string(KELVOR_SOURCE_DIR) + "/src/resources/" + profile_path;

    // The signals are taken by sigtimedwait below, on this thread only.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    // Any thread started afterwards inherits the mask, so these signals stay pending for
    // sigtimedwait instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        SimProfile profile = read_sim_profile(profile_path);
        if (!family.empty()) {
            const int32_t f = family_of_name(family);
            // family_of_name gives 0 for an unknown name.
            if (f == 0) {
                std::cerr << "kelvor_sim: unknown family " << family << "\n";
                return 2;
            }
            profile.family = f;
        }
        auto sim = start_simulator(profile, options);
        std::cout << family_name(profile.family) << " simulator, profile " << profile_path << ", speed-up "
                  << options.speedup << "\n"
                  << "export KELVOR_COM" << profile.com_port << "=" << sim->slave_path() << "\n"
                  << "Ctrl-C ends it." << std::endl;

        size_t shown = 0, problems = 0;
        // The loop wakes at least every 100 ms to print new traffic and violations.
        const timespec tick{0, 100'000'000};
        for (;;) {
            const int sig = sigtimedwait(&stop_signals, nullptr, &tick);
            if (verbose) {
                const auto traffic = sim->traffic();
                // shown and problems count what is already printed, so each entry appears once.
                for (; shown < traffic.size(); ++shown) {
                    const Traffic& t = traffic[shown];
                    std::printf("%10.1f %s %s%s\n", t.ms, t.from_program ? "<-" : "->", printable(t.text).c_str(),
                                t.fault.empty() ? "" : ("   [" + t.fault + "]").c_str());
                }
            }
            const auto v = sim->violations();
            for (; problems < v.size(); ++problems) std::printf("!! %s\n", v[problems].c_str());
            std::fflush(stdout);
            // sigtimedwait returns the signal number, or -1 on a timeout; output is flushed before
            // the break so the last entries are not lost.
            if (sig > 0) break;
        }
    } catch (const std::exception& e) {
        std::cerr << "kelvor_sim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
