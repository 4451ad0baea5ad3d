// The crystal behind the test family's counter: the program drives to a
// reflection's true centre in its own angles and counts its peak there.
#include <gtest/gtest.h>

#include "instrument/Drive.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Interface.h"
#include "support/bench_fixture.h"
#include "sim/crystal_counter.h"
#include "sim_crystal/crystal_fixture.h"

using namespace kelvor;
using namespace kelvor::sim;

namespace {

class CrystalOnBench : public test::Bench {
protected:
    CrystalOnBench() {
        CrystalConfig c = samples::triclinic_config();
        c.offsets = {0.5, -1.0, 2.0, 3.0, 0.0};
        for (int m = 1; m <= 4; ++m) PARKCOM.OFFSETS(m) = float(c.offsets[m - 1]);
        c.zero_tth = 0.07;
        c.zero_omega_abs = -0.04;
        c.zero_chi = 0.2;
        crystal.reconfigure(c);
        model.set_rate(crystal_rate(crystal));
        model.set_noise_free(true);
        model.place(5, 1.0);
    }

    // Drives to the program's angles and counts 2 s there.
    float count_at(const Angles& a, bool open) {
        cangl(float(a.tth), float(a.omega), float(a.chi), float(a.phi));
        int32_t ierr = 0;
        DRIVEP(0, ierr);
        EXPECT_EQ(ierr, 0);
        if (open) ONBEAM(); else OFBEAM();
        float rate = 0, used = 0;
        XCOUNT(2.0f, rate, used);
        return rate;
    }

    Crystal crystal;
};

}  // namespace

TEST_F(CrystalOnBench, ProgramCountsThePeakAtTheTrueCentre) {
    const double peak = crystal.config().background + 4000.0;
    for (const auto& t : crystal.true_settings({3, 0, -1}, 2.0)) {
        if (t.number > 2) break;  // one setting on each side of the beam
        SCOPED_TRACE(testing::Message() << "setting " << t.number);
        // Driven to whole motor steps, within 0.005 degree of the centre.
        EXPECT_NEAR(count_at(t.program, true), peak, 0.01 * peak);
        Angles off = t.program;
        off.omega += 1.0;
        EXPECT_LT(count_at(off, true), 0.02 * peak);
        EXPECT_EQ(count_at(t.program, false), 0.0f);
    }
}
