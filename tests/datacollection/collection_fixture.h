// Data collection in real mode on the test bench: the test family with a
// step scan in front of the instrument model, a simulated crystal behind its
// counter, the program's orientation matrix that of the crystal, and a chosen
// reflection data file in the temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data_records.h"
#include "datacol_test_util.h"
#include "datacollection/Datacol.h"
#include "support/bench_fixture.h"
#include "kit/FILES.h"
#include "shell/KLVR_DISP.h"
#include "shell/MACRO.h"
#include "sim/crystal.h"
#include "sim/crystal_counter.h"
#include "scan_recorder.h"

namespace kelvor::test {

class Collection : public Bench {
protected:
    Collection() {
        SCANCOM.MAX_SCAN_POINTS = SCAN_DIM;
        win().start_mode = 1;
        MOTCOM.SHUTTER_DELAY = 0;
        WAVECOM.NWAVEL = 1;
        WAVECOM.WAVEL1 = 0.71073f;

        sim::CrystalConfig c;
        c.ub = sim::ub_from_cell(6.0, 6.0, 6.0, 90.0, 90.0, 90.0, sim::axis_rotation({1.0, 2.0, 3.0}, 20.0));
        c.wavel1 = 0.71073;
        c.background = 5.0;
        crystal.reconfigure(c);
        crystal.add_reflections_in_range(2.0, 60.0, 2000.0);
        sim::store_program_matrix(c.ub, UBCOM.UB);
        OMTOB(1);
        model.set_rate(sim::crystal_rate(crystal));
        model.place(5, 1.0);   // slit 5 open

        // Omega/2theta scans of 0.8 + 0.3 tan(theta) degrees in steps of
        // 0.02, 0.1 s a step, one scan a reflection.
        DCCOM_t& D = DCCOM;
        D.SCAN(1) = 2.0f;
        D.SCAN(3) = 0.02f;
        D.SCAN(4) = 0.1f;
        D.SCAN(5) = 0.0f;
        D.SCAN(6) = 20.0f;
        D.SCAN(7) = 4.0f;
        D.SCAN(11) = 2.0f;
        D.SCANWA = 0.8f;
        D.SCANWB = 0.3f;
        D.TITLE = "Cubic test crystal";
        for (int i = 1; i <= 3; ++i) D.IORDER(i) = i;
        for (int i = 1; i <= 6; ++i) D.HKLR(i) = i % 2 == 1 ? 0 : 1;   // one octant
        D.ISHELL(1) = 1;
        D.SHELL(1, 1) = 14.0f;
        D.SHELL(2, 1) = 20.0f;

        FILECOM.DATAFILE_OPEN = 1;
        FILECOM.DATA_DIR = env.dir();
        FILECOM.LEN_DATA_DIR = static_cast<int32_t>(FILECOM.DATA_DIR.size());
        data_name("run.rfl");
    }
    static void data_name(const std::string& name) {
        FILECOM.DATA_NAME = name;
        FILECOM.LEN_DATA_NAME = static_cast<int32_t>(name.size());
    }
    std::string data_path() const { return env.dir() + FILECOM.DATA_NAME; }
    Lines data_file() const { return env.file_lines(FILECOM.DATA_NAME); }

    // One line typed and dispatched; the console lines it wrote.
    Lines type(const std::string& line) {
        int32_t exitflag = -1;
        Lines out = test::type_command(win(), line, exitflag);
        EXPECT_EQ(exitflag, 0);
        return out;
    }
    Lines dialogue(const Lines& lines) {
        Lines out;
        for (const std::string& l : lines) append(out, type(l));
        return out;
    }

    using Record = DataRecord;
    std::vector<Record> records() const { return data_records(data_file()); }

    // The R line as the layout gives it, built here with the C library's
    // formatting, and the S lines of its counts.
    static std::string r_line(int seq, const std::array<int, 3>& h, float psi, const float a[4], int n, float step,
                              float scale, int std, char code) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "R%6d%4d%4d%4d%10.4f%10.4f%10.5f%10.4f%10.4f%4d%10.5f%10.5f%4d%c", seq, h[0],
                      h[1], h[2], static_cast<double>(psi), static_cast<double>(a[0]), static_cast<double>(a[1]),
                      static_cast<double>(a[2]), static_cast<double>(a[3]), n, static_cast<double>(step),
                      static_cast<double>(scale), std, code);
        return buf;
    }
    static Lines s_lines(const std::vector<int64_t>& counts) {
        Lines out;
        for (size_t i = 0; i < counts.size(); i += 10) {
            std::string l = "S";
            for (size_t j = i; j < std::min(counts.size(), i + 10); ++j) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "%8lld", static_cast<long long>(counts[j]));
                l += buf;
            }
            out.push_back(l);
        }
        return out;
    }
    // Point by point sums of the recorded scans FIRST to LAST.
    std::vector<int64_t> summed(size_t first, size_t last) const {
        std::vector<int64_t> s(scan.scans()[first].counts.size(), 0);
        for (size_t k = first; k <= last; ++k)
            for (size_t i = 0; i < s.size(); ++i) s[i] += scan.scans()[k].counts[i];
        return s;
    }

    sim::Crystal crystal;
    ScanRecorder scan;
};

}  // namespace kelvor::test
