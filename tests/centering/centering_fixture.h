// A crystal on the test bench for the centering: the test family in front of
// an instrument model whose counter sees a simulated crystal, circles of
// 1000 steps per degree, the centering parameters of the example profile,
// and an experiment file to save into.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "instrument/Drive.h"
#include "instrument/controller/driver_table.h"
#include "instrument/Drive_positions.h"
#include "support/bench_fixture.h"
#include "shell/KLVR_DISP.h"
#include "shell/PLATFORMGino.h"
#include "sim/crystal_counter.h"
#include "sim/crystal.h"
#include "state/all.h"

namespace kelvor::test {

// One step scan as the centering asked for it.
struct ScanCall {
    int32_t axis = 0;
    float step = 0, time = 0;
    int32_t npts = 0;
    int32_t ierr = 0;
    std::vector<int32_t> counts;
    double motor_before = 0;   // the scanned motor before the scan (controller units)
};

// The centering parameters of the example profile, with scan widths suited
// to the simulated crystal of CenteringBench below: the omega scans cover the
// top of its rocking curve, the theta/2theta scan steps finely enough through
// the detector's acceptance.
inline void set_bench_centering_parameters() {
    auto& C = CENTCOM;
    C.CEN_MIN_RATE = 20.0f;
    // The initial omega scan spans +-0.15 degree of a rocking curve 0.6
    // wide, so its highest rate is only about 1.25 times its lowest: a
    // ratio asked of 1.2 would fail by the counting noise alone.
    C.CEN_MAXMIN_RATIO = 1.1f;
    C.CEN_MAX_TIME = 4.0f;
    C.CEN_REQ_COUNTS = 10000.0f;
    C.CEN_OMEGA_WIDTH(1) = 0.28f;
    C.CEN_OMEGA_WIDTH(2) = 0.1f;
    C.CEN_SLITS(1) = C.CEN_SLITS(2) = 1.0f;
    C.CEN_CHI_STEPS = 11;
    C.CEN_FINAL_STEPS = 25;
    C.FIT_PARABOLA = false;
    C.CEN_SKIP_2TH = 0;
    C.FIT_ETA_REFINE = 1;
    // The fitted chi scan's 11 points then step about a third of the
    // crystal's chi sigma (0.2 / sin theta at slit 1 mm), where the
    // Gaussian fit from its start values (sigma of 4 steps) converges.
    C.CEN_CHI_WIDTH = 0.5f;
    C.CEN_FINAL_WIDTH(1) = 2.0f;
    C.CEN_FINAL_WIDTH(2) = 0.25f;
    C.FIT_ETA = 0.5f;
    C.FIT_RATIO_REFINE = 0;
    C.FIT_RATIO_MIN2TH = 180.0f;
}

// The example profiles' centering parameters (DIFPROF*.DAT, lines SCANS1
// and SCANS2), but for the alpha2 ratio's refinement, which one wavelength
// never uses: the bench's where they agree.  The theta/2theta and
// 2theta-alone passes then step 2s = (0.8 + 0.3 tan theta) / 4.
inline void set_example_centering_parameters() {
    set_bench_centering_parameters();
    auto& C = CENTCOM;
    C.CEN_MAXMIN_RATIO = 5.0f;
    C.CEN_REQ_COUNTS = 2000.0f;
    C.CEN_OMEGA_WIDTH(1) = 0.8f;
    C.CEN_OMEGA_WIDTH(2) = 0.3f;
    C.CEN_CHI_WIDTH = 1.5f;
    C.CEN_FINAL_WIDTH(1) = 0.6f;
    C.CEN_FINAL_WIDTH(2) = 0.25f;
}

class CenteringBench : public Bench {
protected:
    CenteringBench() {
        // Every scan goes through the family's own scan and is recorded.
        family_table_ = family_driver(CTRLCOM.INTERFACE_TYPE);
        recording_table_ = *family_table_;
        recording_table_.RUNSCAN = record_scan;
        register_family(CTRLCOM.INTERFACE_TYPE, &recording_table_);
        recorder() = this;
        for (int m = 1; m <= 4; ++m) {
            MOTCOM.STPDG(m) = 1000.0f;
            model.setup_motor(m, {1000.0, 20.0});
        }
        MOTCOM.STPDG(5) = 1000.0f;
        model.setup_motor(5, {1000.0, 5.0});
        SCANCOM.MAX_SCAN_POINTS = SCAN_DIM;
        FILECOM.MATFILE_OPEN = 1;
        std::ofstream(env.tmp().path() / "test.mat") << "stale\n";

        set_bench_centering_parameters();

        WAVECOM.NWAVEL = 1;
        WAVECOM.WAVEL1 = 0.70930f;

        // A triclinic crystal in a general orientation; the program's matrix
        // is the true one unless a test turns it.
        using sim::operator*;
        sim::CrystalConfig c;
        const sim::Mat3 U = sim::axis_rotation({0.3, -0.5, 0.8}, 37.0) * sim::axis_rotation({1.0, 0.2, 0.0}, -21.0);
        c.ub = sim::ub_from_cell(7.1, 9.3, 11.7, 83.0, 97.5, 104.0, U);
        c.wavel1 = 0.70930;
        c.background = 5.0;
        // The narrow slits of a centering: a detector acceptance narrower
        // than the rocking curve, so that a theta/2theta scan centres the
        // detector (with a wide one it mostly follows the rocking curve).
        c.omega_fwhm = 0.6;
        c.eta = 0.3;
        c.tth_fwhm = 0.4;
        c.chi_sigma = 0.2;
        c.reflections = {{{1, 2, 3}, 15000.0}, {{-2, 1, 4}, 10000.0}, {{3, 0, -1}, 20000.0}, {{0, 4, 2}, 12500.0}};
        configure(c);
        sim::store_program_matrix(c.ub, UBCOM.UB);
        model.set_rate(sim::crystal_rate(crystal));
        model.place(5, 1.0);
    }

    // Takes the crystal's configuration; the zero errors are those of the
    // instrument's angles.
    void configure(const sim::CrystalConfig& c) { crystal.reconfigure(c); }
    sim::CrystalConfig config() const { return crystal.config(); }

    // Two wavelengths (Mo alpha1, alpha2) for the program and the crystal.
    void doublet(double ratio = 0.5) {
        WAVECOM.NWAVEL = 2;
        WAVECOM.WAVEL1 = 0.70930f;
        WAVECOM.WAVEL2 = 0.71359f;
        WAVECOM.WAVRATIO = static_cast<float>(ratio);
        sim::CrystalConfig c = config();
        c.wavel2 = 0.71359;
        c.alpha2_ratio = ratio;
        configure(c);
    }

    // The true centre of setting N of the reflection (the program's angles).
    sim::TrueSetting truth(const sim::Vec3& hkl, int n = 1, double omega = 0.0) const {
        const auto all = crystal.true_settings(hkl, omega);
        EXPECT_FALSE(all.empty());
        return all.at(static_cast<size_t>(n - 1));
    }

    // Places the circles off a true centre by the given amounts of 2theta,
    // omega (from the bisecting position) and chi.
    void place_near(const sim::TrueSetting& t, double d_tth, double d_omega, double d_chi) {
        sim::Angles p = t.program;
        p.tth += d_tth;
        p.omega += d_omega;
        p.chi += d_chi;
        const sim::Motors m = crystal.to_motors(p, 1.0);
        model.place(1, m.tth);
        model.place(2, m.omega);
        model.place(3, m.chi);
        model.place(4, m.phi);
        invalidate_position_cache();
    }

    // The four circles as the program reads them now.
    std::array<float, 4> circles() {
        Arr1<float, 4> a;
        RDALLMTR(a);
        return {a(1), a(2), a(3), a(4)};
    }

    // One line typed in the console and dispatched; the console lines it wrote.
    Lines type(const std::string& line) {
        int32_t exitflag = -1;
        Lines out = test::type_command(win(), line, exitflag);
        return out;
    }

    bool saved() const { return read_lines(env.tmp().path() / "test.mat") != Lines{"stale"}; }

    // Operations of the model's record that begin with the prefix.
    static Lines only(const Lines& ops, const std::string& prefix) {
        Lines out;
        for (const auto& o : ops)
            if (o.rfind(prefix, 0) == 0) out.push_back(o);
        return out;
    }

    sim::Crystal crystal;
    std::vector<ScanCall> scans;
    // Runs before each scan with the scans so far; a test changes the
    // instrument or the crystal there.
    std::function<void(const std::vector<ScanCall>&)> before_scan;

    ~CenteringBench() override { recorder() = nullptr; }

private:
    static CenteringBench*& recorder() {
        static CenteringBench* r = nullptr;
        return r;
    }
    static void record_scan(int32_t& IAXIS, float STEP, float CTIME, int32_t NSTEP, ScanCounts& ICOUNT, int32_t& IERR,
                            float& TIMEUSED, int32_t NOCENTRE, ScanAngles& SANGLE) {
        CenteringBench* self = recorder();
        ScanCall call{IAXIS, STEP, CTIME, NSTEP, 0, {}, 0.0};
        if (self->before_scan) self->before_scan(self->scans);
        call.motor_before = self->model.position(IAXIS == 5 ? 1 : IAXIS);
        self->family_table_->RUNSCAN(IAXIS, STEP, CTIME, NSTEP, ICOUNT, IERR, TIMEUSED, NOCENTRE, SANGLE);
        call.ierr = IERR;
        for (int32_t i = 1; i <= std::min(NSTEP, SCAN_DIM); ++i) call.counts.push_back(ICOUNT(i));
        self->scans.push_back(call);
    }

    const DriverTable* family_table_ = nullptr;
    DriverTable recording_table_;
};

}  // namespace kelvor::test
