// Command lines typed through the dispatcher in real-diffractometer mode on
// the bench, with a simulated crystal on the counter.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bench_commands.h"
#include "sim/crystal_counter.h"
#include "sim_crystal/crystal_fixture.h"
#include "state/all.h"

namespace kelvor::test {

class CrystalCommands : public BenchCommands {
protected:
    explicit CrystalCommands(int32_t family = sim::TEST_FAMILY)
        : BenchCommands(family), crystal(sim::samples::triclinic_config()) {
        FILECOM.MATFILE_OPEN = 1;
        WAVECOM.NWAVEL = 1;
        WAVECOM.WAVEL1 = static_cast<float>(crystal.config().wavel1);
        GONCOM.GONCON(2) = 200.0f;
        model.set_rate(sim::crystal_rate(crystal));
    }

    // Types the lines in turn; every console line written.
    Lines type_all(const Lines& lines) {
        Lines out;
        for (const auto& l : lines) append(out, type(l));
        return out;
    }

    static long index_of(const Lines& lines, const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == text) return static_cast<long>(i);
        return -1;
    }
    static Lines starting(const Lines& lines, const std::string& prefix) {
        Lines out;
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    sim::Crystal crystal;
};

}  // namespace kelvor::test
