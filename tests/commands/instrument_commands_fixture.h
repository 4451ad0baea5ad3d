// Command lines typed through the dispatcher in real-diffractometer mode, with
// the test family and the instrument model behind them (the bench), and a
// simulated crystal on the counter.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrument/bench_fixture.h"
#include "shell/KLVR_DISP.h"
#include "shell/MACRO.h"
#include "shell/PLATFORMGino.h"
#include "sim/crystal_counter.h"
#include "sim_crystal/crystal_fixture.h"
#include "state/all.h"

namespace kelvor::test {

class InstrumentCommandTest : public Bench {
protected:
    InstrumentCommandTest() : crystal(sim::samples::triclinic_config()) {
        reset_macro();
        link_units();
        FILECOM.MATFILE_OPEN = 1;
        WAVECOM.NWAVEL = 1;
        WAVECOM.WAVEL1 = static_cast<float>(crystal.config().wavel1);
        GONCOM.GONCON(2) = 200.0f;
        model.set_rate(sim::crystal_rate(crystal));
    }
    ~InstrumentCommandTest() override { reset_macro(); }

    // One line typed in the console and dispatched; the console lines it wrote.
    Lines type(const std::string& line) {
        const size_t before = win().console.size();
        win().type_line(line);
        EXPECT_EQ(win().wait_event(), platform::CB_LINE);
        int32_t exitflag = -1;
        KLVR_DISP(exitflag);
        const Lines all = console();
        return Lines(all.begin() + static_cast<long>(before), all.end());
    }

    // Types the lines in turn; every console line written.
    Lines type_all(const Lines& lines) {
        Lines out;
        for (const auto& l : lines) append(out, type(l));
        return out;
    }

    static bool has(const Lines& lines, const std::string& text) {
        for (const auto& l : lines)
            if (l == text) return true;
        return false;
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
