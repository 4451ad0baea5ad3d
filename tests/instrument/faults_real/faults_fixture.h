// The program in real mode against the simulator of any controller family
// (SMC9000, SMC9300, STADI4, P4) on a pseudo-terminal, through either serial
// back end: the family's example profile with the back end (and for the SMC
// a short read timeout) on its COMPOR line, the simulator started from the
// same profile at a high speed-up, a window whose halt icon a condition can
// press, and a small shell-by-shell data collection ready to run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "datacollection/data_records.h"
#include "datacollection/scan_settings.h"
#include "instrument/controller/Comm.h"
#include "instrument/drivers/P4_motion.h"
#include "instrument/smc_real/smc_sim_fixture.h"
#include "state/STOPCOM.h"

namespace kelvor::test {

// What the program says of a close, a park and a stop it could not confirm.
inline const std::string SENT_NOT_CONFIRMED = " The shutter close was sent but not confirmed: it may be open";
inline const std::string NOT_PARKED = " The diffractometer could not be parked";
inline const std::string STOP_SENT_NOT_CONFIRMED = " The stop was sent but not confirmed: the motors may still be moving";

// Waits until DONE holds, for at most five seconds of real time (the
// simulator takes the program's last lines on its own thread).
inline bool eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct Rig {
    const char* family;   // "SMC9000", "SMC9300", "STADI4", "P4"
    int32_t method;       // 1 termios, 2 Asio
};

inline std::string rig_name(const Rig& r) { return std::string(r.family) + (r.method == 1 ? "_termios" : "_asio"); }

class FaultRig {
public:
    // The wait for a reply of a STADI4 or P4 in the rig (see the constructor).
    static constexpr int64_t REPLY_WAIT_MS = 2000;

    explicit FaultRig(const Rig& rig) : rig_(rig) {
        auto w = std::make_unique<HaltableWindow>();
        win_ = w.get();
        env_window_ = platform::set_window(std::move(w));
        write_profile();
        profile = sim::read_sim_profile(profile_path().string());
        sim = sim::start_simulator(profile, {.speedup = 1000.0, .seed = 3, .noise_free = true});
        com = std::make_unique<sim::ComPortOverride>(profile.com_port, sim->slave_path());
        // Parked: 2theta at its offset, every other circle at 0.
        sim->model().place(1, profile.offsets[1]);
        // 100 counts a second behind the open shutter, 1 behind the closed one.
        sim->model().set_rate([](const sim::CounterView& v) { return v.shutter_open ? 100.0 : 1.0; });
        opts.system_dir = env.tmp().path().string();
        // A held reply that is lost is given up after 2 s (2000 simulated
        // seconds, beyond the slowest drive), not after the program's own
        // wait; a reply that comes at once is never given up on a machine
        // whose load holds the simulator back for a few tenths of a second.
        if (!smc()) reply_wait.emplace(REPLY_WAIT_MS);
    }
    ~FaultRig() {
        FLOWCOM.IFATAL = 0;
        if (port_open_) CLOSE_COMMPORT();
        com.reset();
        sim.reset();
        platform::set_window(std::move(env_window_));
    }
    FaultRig(const FaultRig&) = delete;
    FaultRig& operator=(const FaultRig&) = delete;

    // The simulator started again from the profile file as it now stands
    // (a test may have changed it), parked as at the start.
    void restart_simulator(const sim::SimOptions& options) {
        com.reset();
        sim.reset();
        profile = sim::read_sim_profile(profile_path().string());
        sim = sim::start_simulator(profile, options);
        com = std::make_unique<sim::ComPortOverride>(profile.com_port, sim->slave_path());
        sim->model().place(1, profile.offsets[1]);
    }

    // The SMC profile says the shutter cannot be read back (the last CONFIG
    // field); the simulator starts again from it.
    void make_shutter_unreadable(const sim::SimOptions& options) {
        std::ifstream in(profile_path());
        std::ostringstream text;
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("CONFIG", 0) == 0) line = line.substr(0, line.size() - 5) + "    0";
            text << line << "\n";
        }
        in.close();
        std::ofstream(profile_path()) << text.str();
        restart_simulator(options);
    }

    bool smc() const { return std::string(rig_.family).rfind("SMC", 0) == 0; }
    bool family_is(const char* f) const { return std::string(rig_.family) == f; }
    std::filesystem::path profile_path() const { return env.tmp().path() / "DIFPROF.DAT"; }

    // The family's example profile with this rig's back end; the SMC reads
    // take READ_TIMEOUT_MS, the STADI4 and P4 the profile's timeout.
    void write_profile(int32_t smc_read_timeout_ms = READ_TIMEOUT_MS) {
        std::ifstream in(std::string(KELVOR_SOURCE_DIR) + "/src/resources/DIFPROF_" + rig_.family + ".DAT");
        std::ofstream out(profile_path());
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("COMPOR", 0) == 0) {
                if (smc()) {
                    char buf[128];
                    std::snprintf(buf, sizeof buf, "COMPOR %5d%5d 9600%5d%5d%5d%5d%5d%5d%5d", rig_.method, 1, 0, 8, 0,
                                  1, 1, smc_read_timeout_ms, family_is("SMC9000") ? 20 : 0);
                    line = buf;
                } else {
                    line.replace(7, 5, "    " + std::to_string(rig_.method));
                }
            }
            out << line << "\n";
        }
    }

    // Real mode as the start leaves it: the profile read, the port open, the
    // halt wired to the stop, the controller woken.
    void start_instrument() {
        set_system_dir_override(env.dir());
        READ_DIFPROF();
        ASSERT_EQ(FLOWCOM.IFATAL, 0);
        RUNCOM.RUN_MODE = 1;
        SCANCOM.MAX_SCAN_POINTS = SCAN_DIM;
        for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 0.1f;
        open_controller_port();
        ASSERT_EQ(FLOWCOM.IFATAL, 0);
        port_open_ = true;
        WAKE_MOTORS();
        ASSERT_EQ(FLOWCOM.IFATAL, 0);
        win().clear_record();
    }

    // A 10 A cubic cell and the shell 14 to 15 deg 2theta of one octant:
    // 2 2 2 and the six of the form 3 2 0, in omega/2theta scans of 16
    // steps, no standards, every record into run.rfl.
    void set_up_collection() {
        UBCOM.CELL(1) = UBCOM.CELL(2) = UBCOM.CELL(3) = 10.0f;
        UBCOM.CELL(4) = UBCOM.CELL(5) = UBCOM.CELL(6) = 90.0f;
        UBCOM.CELL(7) = 1000.0f;
        WAVECOM.NWAVEL = 1;
        WAVECOM.WAVEL1 = 0.70930f;
        WAVECOM.WAVRATIO = 0.0f;
        set_omega_2theta_scans(0.1f, 0.25f, 1.5f, 0.0f, "Fault table");
        DCCOM_t& D = DCCOM;
        D.SCAN(8) = 0.0f;
        for (int i = 1; i <= 6; ++i) D.HKLR(i) = i % 2 == 1 ? 0 : 1;
        set_one_shell(14.0f, 15.0f);
        D.IUSE_STD = {};
        D.NSTD = 0;
        D.NSTDINT = 1000;
        test::set_data_file(env.dir(), "run.rfl");
        sim->clear_record();
    }

    // DC S from its first question to its end; the console lines of the run.
    Lines collect() {
        Lines all;
        for (const char* l : {"DC S", "y", ""}) {
            const Lines out = type_line_clearing_fatal(win(), l, fatal);
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }
    std::vector<DataRecord> records() const { return data_records(env.file_lines("run.rfl")); }

    // The command of each family that the fault hits, the one that starts
    // a drive, the lines of its stop, and the one that starts a scan's
    // counting.
    std::string reply_command() const {
        if (smc()) return "?P";
        if (family_is("STADI4")) return "XX";
        return "U0,0";
    }
    std::string drive_command() const {
        if (smc()) return "START:;";
        if (family_is("STADI4")) return "DR";
        return "D";
    }
    // The lines of the family's stop.
    std::vector<std::string> stop_commands() const {
        if (smc()) return {"Q;", "IO0;"};
        if (family_is("STADI4")) return {"SP", "OS000000"};
        return {"W-1"};
    }
    // The line that closes the shutter.
    std::string close_command() const {
        if (smc()) return "IO0;";
        return family_is("STADI4") ? "OS000000" : "W-1";
    }
    std::string scan_command() const {
        if (smc()) return "GSB10*";
        if (family_is("STADI4")) return "SS";
        return "D";
    }

    // Where circle M of the simulator stands, in the program's angle.
    double sim_angle(int m) {
        double v = sim->model().position(m) - profile.offsets.at(static_cast<size_t>(m));
        if (m == 2 && profile.omega_relative) v -= (sim->model().position(1) - profile.offsets[1]) / 2.0;
        return v;
    }

    HaltableWindow& win() { return *win_; }

    Rig rig_;
    Env env;
    sim::SimClock clock;
    sim::SimProfile profile;
    std::unique_ptr<sim::ControllerSim> sim;
    std::unique_ptr<sim::ComPortOverride> com;
    ProgramOptions opts;
    int32_t fatal = 0;
    std::optional<ReplyWait> reply_wait;

private:
    HaltableWindow* win_ = nullptr;
    std::unique_ptr<platform::Window> env_window_;
    bool port_open_ = false;
};

}  // namespace kelvor::test
