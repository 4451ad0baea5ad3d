// The SMC simulator with a crystal behind its counter: a 6 A cubic crystal
// in a general orientation, every reflection to 2theta 40 at 2000 counts/s,
// its rocking curve as narrow as the profile's centering scans expect; the
// program's matrix is the true one and it works with alpha1 only (no
// alpha2 copy in its peak fits).
#pragma once

#include <memory>

#include "orientation/Unitcell.h"
#include "sim/crystal.h"
#include "smc_sim_fixture.h"

namespace kelvor::test {

class SmcWithCrystal : public SmcSimulated {
protected:
    ~SmcWithCrystal() override {
        // The crystal goes before the simulator does.
        if (sim) sim->model().set_rate([](const sim::CounterView&) { return 2.0; });
    }

    void start_with_crystal() {
        sim::CrystalConfig c;
        c.ub = sim::ub_from_cell(6.0, 6.0, 6.0, 90.0, 90.0, 90.0, sim::axis_rotation({1.0, 2.0, 3.0}, 20.0));
        c.wavel1 = 0.70930;
        c.background = 5.0;
        sim::match_profile(c, profile);
        crystal = std::make_unique<sim::Crystal>(c);
        crystal->add_reflections_in_range(2.0, 40.0, 2000.0);
        sim->use_crystal(*crystal);
        start_instrument();
        WAVECOM.NWAVEL = 1;
        WAVECOM.WAVEL1 = static_cast<float>(c.wavel1);
        WAVECOM.WAVRATIO = 0.0f;   // as the wavelength dialogue leaves one wavelength
        sim::store_program_matrix(c.ub, UBCOM.UB);
        OMTOB(1);
    }

    std::unique_ptr<sim::Crystal> crystal;
};

}  // namespace kelvor::test
