// The program in real mode against the simulator of a controller family on a
// pseudo-terminal, with a simulated crystal behind the counter whose
// instrument has zero errors the program does not know: the family's example
// profile with 2theta reaching down to -110 (the negative side of the
// two-sided centering and the eight settings), counting noise, one
// wavelength, and an experiment file to save into.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "instrument/Drive_positions.h"
#include "instrument/controller/position_cache.h"
#include "instrument/faults_real/faults_fixture.h"
#include "orientation/Unitcell.h"
#include "orientation/steps_and_limits.h"
#include "sim/crystal.h"
#include "support/console_values.h"

namespace kelvor::test {

// A 6 A cubic crystal in a general orientation on a background of 5 counts
// a second, on an instrument whose 2theta zero is off by ZERO_TTH.
inline sim::CrystalConfig cubic_crystal(double zero_tth) {
    sim::CrystalConfig c;
    c.ub = sim::ub_from_cell(6.0, 6.0, 6.0, 90.0, 90.0, 90.0, sim::axis_rotation({1.0, 2.0, 3.0}, 20.0));
    c.background = 5.0;
    c.zero_tth = zero_tth;
    return c;
}

class CrystalOnSim {
public:
    // No fault is injected here and nothing is silent on purpose, so a
    // read waits long enough for a simulator thread that a loaded machine
    // keeps waiting for seconds (5.5 s seen beside 16 busy loops).  The
    // first wait must cover the whole pause: once a read of a command has
    // waited in vain, the program takes the controller for silent and gives
    // each later read of the command half a second, so a pause a little
    // longer than the first wait ends the command ("Null string from
    // controller to wait", the search stopped after its first peak).  A
    // reply the STADI4 or P4 sends at once is waited for REPLY_WAIT_MS, an
    // SMC reply five read timeouts (READ_TIMEOUT_MS) with their 0.1-s
    // pauses: about 20 s, where the simulator answers within milliseconds.
    static constexpr int64_t REPLY_WAIT_MS = 20000;
    static constexpr int32_t READ_TIMEOUT_MS = 4000;
    explicit CrystalOnSim(const Rig& r) : rig(r) { rig.reply_wait.emplace(REPLY_WAIT_MS); }
    ~CrystalOnSim() {
        // The crystal goes before the simulator does.
        if (rig.sim) rig.sim->model().set_rate([](const sim::CounterView&) { return 1.0; });
    }
    CrystalOnSim(const CrystalOnSim&) = delete;
    CrystalOnSim& operator=(const CrystalOnSim&) = delete;

    // C with the profile's conventions and wavelength behind the counter,
    // every reflection of 2theta TTH_LOW to TTH_HIGH at RATE counts a second
    // (KEEP chooses which).  The program's matrix is the true one when
    // KNOWN, else it says nothing of the orientation.
    template <class Keep = bool (*)(const sim::SimReflection&)>
    void start(sim::CrystalConfig c, double tth_low, double tth_high, double rate, bool known,
               Keep keep = [](const sim::SimReflection&) { return true; }) {
        widen_two_theta();
        rig.restart_simulator({.speedup = 1000.0, .seed = 7});
        rig.start_instrument();
        if (::testing::Test::HasFatalFailure()) return;
        PORTCOM.READ_TIMEOUT = READ_TIMEOUT_MS;
        // Slits without motors are set by hand, as wide as the simulator's.
        if (MOTCOM.SLITS_MOTORIZED != 1) {
            LDMTR(5, 1.0f);
            LDMTR(6, 1.0f);
        }
        c.wavel1 = WAVECOM.WAVEL1;
        c.wavel2 = 0.0;
        sim::match_profile(c, rig.profile);
        crystal = std::make_unique<sim::Crystal>(c);
        crystal->add_reflections_in_range(tth_low, tth_high, rate);
        sim::CrystalConfig all = crystal->config();
        std::erase_if(all.reflections, [&](const sim::SimReflection& r) { return !keep(r); });
        crystal->reconfigure(all);
        rig.sim->use_crystal(*crystal);
        WAVECOM.NWAVEL = 1;
        WAVECOM.WAVRATIO = 0.0f;
        if (known) {
            sim::store_program_matrix(c.ub, UBCOM.UB);
            OMTOB(1);
        }
        FILECOM.MATFILE_OPEN = 1;
        std::ofstream(rig.env.tmp().path() / "test.mat") << "stale\n";
        rig.sim->clear_record();
    }

    // The profile's omega limits (of the absolute omega) and its omega beam
    // window (the least angle the chi circle keeps from either beam) set to
    // LOW, HIGH and BEAM_ANGLE degrees, for the program and the simulator's
    // limit switches alike; before start().
    void set_omega_limits(double low, double high, double beam_angle) {
        std::ifstream in(rig.profile_path());
        std::ostringstream text;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("MOTOR2", 0) == 0) {
                // Ten fields of 10 after the comma: the limits are the sixth
                // and seventh, the beam angle the eighth.
                const size_t at = line.find(',') + 1 + 50;
                ASSERT_GE(line.size(), at + 30) << line;
                char fields[40];
                std::snprintf(fields, sizeof fields, "%10.1f%10.1f%10.1f", low, high, beam_angle);
                line.replace(at, 30, fields);
            }
            text << line << "\n";
        }
        in.close();
        std::ofstream(rig.profile_path()) << text.str();
    }

    // Whether the program's limits let it reach SETTING (program angles).
    static bool reachable(const sim::Angles& setting) {
        Arr1<float, 4> a;
        a(1) = static_cast<float>(setting.tth);
        a(2) = static_cast<float>(setting.omega);
        a(3) = static_cast<float>(setting.chi);
        a(4) = static_cast<float>(setting.phi);
        int32_t ierr = 0;
        SOFTLIMITS(a, 0, ierr);
        return ierr == 0;
    }

    // The first of a few low-order reflections between 2theta 14 and 40
    // whose setting 1 and its negative-2theta mate the limits let the
    // program reach.
    sim::Vec3 reflection_within_reach() const {
        for (int h = 0; h <= 3; ++h)
            for (int k = -3; k <= 3; ++k)
                for (int l = -3; l <= 3; ++l) {
                    const sim::Vec3 hkl{double(h), double(k), double(l)};
                    const auto t = crystal->true_settings(hkl);
                    if (t.size() < 2 || std::fabs(t[0].ideal.tth) < 14.0 || std::fabs(t[0].ideal.tth) > 40.0) continue;
                    if (reachable(t[0].program) && reachable(t[1].program)) return hkl;
                }
        ADD_FAILURE() << "no reflection within reach";
        return {1, 1, 2};
    }

    // CNTR at the present setting, the reflection not added: the values of
    // its " Angles: " line (true 2theta, mean omega, chi, phi, rate) and its
    // 2theta zero; empty when it was not centred.
    struct Centred {
        std::vector<double> angles;
        double zero = 99.0;
    };
    Centred cntr() {
        const Lines out = type_all({"CNTR", "n"});
        EXPECT_EQ(containing(out, "Not Centered"), Lines{}) << ::testing::PrintToString(out);
        Centred c;
        c.angles = values_after(out, " Angles: ");
        EXPECT_EQ(c.angles.size(), 5u) << ::testing::PrintToString(out);
        const std::vector<double> z = values_after(out, "   Zero: ");
        EXPECT_FALSE(z.empty()) << ::testing::PrintToString(out);
        if (c.angles.size() != 5u || z.empty()) c.angles.clear();
        if (!z.empty()) c.zero = z[0];
        return c;
    }

    // CEN8 at the present setting, going on past the settings out of reach:
    // its report's zeroes (report_zeroes).
    std::array<double, 3> cen8_zeroes() {
        const Lines out = type_all({"CEN8", "y", "y", "", "n"});
        EXPECT_TRUE(ended());
        EXPECT_EQ(containing(out, "Failure"), Lines{}) << ::testing::PrintToString(out);
        const std::array<double, 3> z = report_zeroes(out);
        EXPECT_FALSE(std::isnan(z[0])) << ::testing::PrintToString(out);
        return z;
    }

    // The 2theta, omega and chi zeroes of the first report line of zeroes in
    // OUT, read by their columns: NaN where a field is blank (a zero the
    // settings reached cannot give) or where there is no such line.
    static std::array<double, 3> report_zeroes(const Lines& out) {
        const std::string label = "          ZEROES: ";
        std::array<double, 3> z{NAN, NAN, NAN};
        for (const std::string& l : out) {
            if (l.rfind(label, 0) != 0) continue;
            for (size_t k = 0; k < 3; ++k) {
                const std::string field = l.size() > label.size() + 10 * k ? l.substr(label.size() + 10 * k, 10) : "";
                if (field.find_first_not_of(' ') != std::string::npos) z[k] = std::stod(field);
            }
            break;
        }
        return z;
    }

    // The motors at the program angles P.
    void place(const sim::Angles& p) {
        const sim::Motors m = crystal->to_motors(p, 1.0);
        rig.sim->model().place(1, m.tth);
        rig.sim->model().place(2, m.omega);
        rig.sim->model().place(3, m.chi);
        rig.sim->model().place(4, m.phi);
        invalidate_position_cache();
    }

    Lines type(const std::string& line) { return type_line_clearing_fatal(rig.win(), line, rig.fatal); }
    Lines type_all(std::initializer_list<const char*> lines) {
        Lines all;
        for (const char* l : lines) {
            const Lines o = type(l);
            all.insert(all.end(), o.begin(), o.end());
            EXPECT_EQ(rig.fatal, 0) << "after '" << l << "'";
        }
        return all;
    }
    bool ended() {
        const std::string& p = rig.win().prompt;
        return FLOWCOM.PENDING_CMD == 0 && p.size() >= 7 && p.compare(p.size() - 7, 7, "KELVOR>") == 0;
    }

    static Lines containing(const Lines& lines, const std::string& text) {
        Lines out;
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) out.push_back(l);
        return out;
    }
    Lines errors() {
        Lines out;
        for (const auto& b : rig.win().boxes)
            if (b.kind == "error") out.push_back(b.text);
        return out;
    }

    FaultRig rig;
    std::unique_ptr<sim::Crystal> crystal;

private:
    void widen_two_theta() {
        std::ifstream in(rig.profile_path());
        std::ostringstream text;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("MOTOR1", 0) == 0) {
                const size_t at = line.find("     -10.0");
                ASSERT_NE(at, std::string::npos) << line;
                line.replace(at, 10, "    -110.0");
            }
            text << line << "\n";
        }
        in.close();
        std::ofstream(rig.profile_path()) << text.str();
    }
};

}  // namespace kelvor::test
