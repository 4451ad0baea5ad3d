// One reflection scanned and integrated on the test bench: its console line,
// its record, the rescans of constant precision, and every way the
// measurement is refused or ends early.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "collection_fixture.h"
#include "instrument/Drive.h"
#include "instrument/Drive_shutter.h"
#include "orientation/UBCALCS.h"
#include "kit/text_util.h"

namespace kelvor::test {
namespace {

class ScanRef : public Collection {
protected:
    // The setting of HKL driven to, as the collection does before a scan.
    void drive_to(float h, float k, float l) {
        ANGCOM.FH(1) = h;
        ANGCOM.FH(2) = k;
        ANGCOM.FH(3) = l;
        CALPHI(ANGCOM.FH, DCCOM.THPHI);
        int32_t ierr = 0;
        CALCA(DCCOM.THPHI, ANGCOM.CANGL, ierr);
        ASSERT_EQ(ierr, 0);
        DRIVEP(0, ierr);
        ASSERT_EQ(FLOWCOM.IFATAL, 0);
    }
    int32_t scanref() {
        int32_t ierr = -1;
        SCANREF(ierr);
        return ierr;
    }
    float step_of(const RecordedScan& s) const {
        return (s.angles.back() - s.angles.front()) / static_cast<float>(s.angles.size() - 1);
    }
};

TEST_F(ScanRef, RecordFollowsTheLayoutAndTheFileIsMadeOnce) {
    DCCOM.ISEQ = 1;
    drive_to(1, 1, 2);
    const Lines out = env.lines_of([&] { EXPECT_EQ(scanref(), 0); });
    ASSERT_EQ(scan.scans().size(), 1u);
    const RecordedScan& s = scan.scans()[0];
    EXPECT_EQ(s.axis, 1) << "omega/2theta";
    const float tth = ANGCOM.CANGL(1);
    EXPECT_EQ(static_cast<int>(s.counts.size()), nint((0.8f + 0.3f * std::tan(tth / 114.5916f)) / 0.02f + 1.0f));
    EXPECT_EQ(DCCOM.ISEQ, 2);
    EXPECT_FALSE(model.shutter_open());

    const Lines file = data_file();
    ASSERT_GE(file.size(), 11u);
    EXPECT_EQ(file[0], "H");
    EXPECT_EQ(file[1], "T " + pad_right("Cubic test crystal", 60));   // the title's trailing blanks written
    EXPECT_EQ(file[9], "DATA");
    const float step = step_of(s);
    const float a[4] = {ANGCOM.CANGL(1), ANGCOM.CANGL(2), ANGCOM.CANGL(3), ANGCOM.CANGL(4)};
    EXPECT_EQ(file[10], r_line(1, {1, 1, 2}, 0.0f, a, static_cast<int>(s.counts.size()), step,
                               100.0f * step / 1.0f / 0.1f, 0, 'N'));
    EXPECT_EQ(Lines(file.begin() + 11, file.end()), s_lines(s.counts));
    // The console line: sequence number, indices, setting, and the time.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].substr(0, 17), "   1:   1   1   2");
    EXPECT_EQ(out[0].substr(71), "09:55");
    EXPECT_EQ(out[0].size(), 76u);

    // A second record is appended without a second header.
    drive_to(2, 0, 1);
    EXPECT_EQ(scanref(), 0);
    const auto recs = records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1].seq(), 2);
    EXPECT_EQ(recs[1].hkl(), (std::array<int, 3>{2, 0, 1}));
    const Lines all = data_file();
    EXPECT_EQ(std::count(all.begin(), all.end(), "DATA"), 1);
}

TEST_F(ScanRef, ConstantPrecisionSumsItsScansUntilTheTarget) {
    DCCOM.SCAN(1) = 1.0f;    // omega scans
    DCCOM.SCAN(5) = 1.0f;
    DCCOM.SCAN(6) = 1000.0f;  // never reached: stops at the largest number of scans
    DCCOM.SCAN(7) = 3.0f;
    DCCOM.ISEQ = 7;
    drive_to(1, 1, 2);
    EXPECT_EQ(scanref(), 0);
    ASSERT_EQ(scan.scans().size(), 3u);
    for (const auto& s : scan.scans()) EXPECT_EQ(s.axis, 2);
    const auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].code(), 'M');
    EXPECT_EQ(recs[0].counts, summed(0, 2));
    // Scale 100 x step / scans / time.
    EXPECT_EQ(recs[0].r.substr(83, 10), "   6.66667");
    EXPECT_EQ(recs[0].seq(), 7);

    // A target reached on the first scan: one scan, code S.
    scan.clear();
    DCCOM.SCAN(6) = 2.0f;
    drive_to(1, 1, 2);
    EXPECT_EQ(scanref(), 0);
    EXPECT_EQ(scan.scans().size(), 1u);
    EXPECT_EQ(records().back().code(), 'S');
    // Far too weak for a rescan (only background away from any peak): W.
    scan.clear();
    DCCOM.SCAN(6) = 1000.0f;
    DCCOM.SCAN(11) = 100.0f;
    ANGCOM.CANGL(2) += 5.0f;
    int32_t ierr = 0;
    DRIVEP(0, ierr);
    const Lines out = env.lines_of([&] { EXPECT_EQ(scanref(), 0); });
    EXPECT_EQ(scan.scans().size(), 1u);
    EXPECT_EQ(records().back().code(), 'W');
    EXPECT_EQ(out.back().substr(67, 1), "W");
}

// Positions between the reflections, on a strong background, scanned in 59
// points: the background taken from the ends and weighted by the real ratio
// of peak to background points leaves an intensity of about 0.
TEST_F(ScanRef, PositionsWithoutAReflectionGiveNoIntensity) {
    sim::CrystalConfig c = crystal.config();
    c.background = 200.0;
    crystal.reconfigure(c);
    model.set_rate(sim::crystal_rate(crystal));
    DCCOM.SCAN(4) = 1.0f;
    DCCOM.SCANWA = 1.16f;   // 59 points of 0.02 degrees
    DCCOM.SCANWB = 0.0f;
    const float empty[][3] = {{1.5f, 0.5f, 0.5f}, {0.5f, 1.5f, 1.5f}, {2.5f, 0.5f, 1.5f}, {1.5f, 2.5f, 0.5f}};
    for (const auto& h : empty) {
        drive_to(h[0], h[1], h[2]);
        const Lines out = env.lines_of([&] { EXPECT_EQ(scanref(), 0); });
        ASSERT_EQ(scan.scans().back().counts.size(), 59u);
        ASSERT_EQ(out.size(), 1u);
        const float i = std::stof(out[0].substr(52, 9)), sigi = std::stof(out[0].substr(61, 5));
        EXPECT_GT(sigi, 0.0f);
        EXPECT_LT(std::fabs(i), 3.0f * sigi) << out[0];
        EXPECT_EQ(out[0][67], 'L') << "weak: flagged as before";
    }
}

TEST_F(ScanRef, PointCountLimits) {
    struct Case {
        const char* what;
        float width, step, time;
        int32_t points;        // scanned, or 0 when refused
        const char* error;
    };
    // 2theta 0 makes the width exactly SCANWA.
    const Case cases[] = {
        {"501 points", 10.0f, 0.02f, 0.1f, 501, ""},
        {"502 points", 10.02f, 0.02f, 0.1f, 0, "  502steps in scan: 501 allowed"},
        {"10 points", 0.18f, 0.02f, 0.1f, 10, ""},
        {"9 points", 0.16f, 0.02f, 0.1f, 0, "    9steps in scan: at least  10 needed"},
        {"no step", 1.0f, 0.0f, 0.1f, 0, "Step width and time per step must be positive: no scan"},
        {"no time", 1.0f, 0.02f, 0.0f, 0, "Step width and time per step must be positive: no scan"},
    };
    limits(1, -100, 100);
    MOTCOM.OMEGA_BEAMANG = 0.0f;
    MOTCOM.NOSHUT = 1;   // no shutter to refuse at 2theta 0
    DCCOM.SCANWB = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scan.clear();
        FLOWCOM.IFATAL = 0;
        win().boxes.clear();
        DCCOM.SCANWA = c.width;
        DCCOM.SCAN(3) = c.step;
        DCCOM.SCAN(4) = c.time;
        cangl(0.0f, 0.0f, 0.0f, 0.0f);
        ANGCOM.FH.fill(0.0f);
        const int32_t ierr = scanref();
        if (c.points > 0) {
            EXPECT_EQ(ierr, 0);
            ASSERT_EQ(scan.scans().size(), 1u);
            EXPECT_EQ(static_cast<int32_t>(scan.scans()[0].counts.size()), c.points);
        } else {
            EXPECT_TRUE(scan.scans().empty());
            EXPECT_EQ(FLOWCOM.IFATAL, 1);
            EXPECT_EQ(error_boxes(), (Lines{c.error}));
        }
    }
    // A scan type other than omega or omega/2theta is refused too.
    FLOWCOM.IFATAL = 0;
    DCCOM.SCANWA = 1.0f;
    DCCOM.SCAN(3) = 0.02f;
    DCCOM.SCAN(4) = 0.1f;
    DCCOM.SCAN(1) = 0.0f;
    scanref();
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
}

TEST_F(ScanRef, NothingIsRecordedWhenTheScanCannotBeMade) {
    DCCOM.ISEQ = 3;
    // The end of the scan beyond the 2theta limit.
    drive_to(1, 1, 2);
    limits(1, -100, ANGCOM.CANGL(1) + 0.1f);
    Lines out = env.lines_of([&] { EXPECT_EQ(scanref(), 1); });
    EXPECT_EQ(out.back(), "  Scan aborted, end of scan out-of-bounds");
    limits(1, -100, 100);

    // Refused by the controller, within the limits: said as such.
    {
        const sim::RefusedScans refused(CTRLCOM.INTERFACE_TYPE, "Max allowed with this controller is 251");
        out = env.lines_of([&] { EXPECT_EQ(scanref(), 4); });
    }
    EXPECT_EQ(out.back(), "  Scan aborted: refused by the controller (the reason is in the warning above)");
    EXPECT_TRUE(scan.scans().empty());

    // A shutter that will not open is an error: nothing scanned.
    OFBEAM();
    model.jam_shutter(true);
    scanref();
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    FLOWCOM.IFATAL = 0;
    model.jam_shutter(false);
    // Too near the direct beam the shutter is not opened: "Not collected",
    // and the run goes on.
    OFBEAM();
    cangl(2.0f, 0.0f, 0.0f, 0.0f);
    ANGCOM.FH.fill(0.0f);
    int32_t ierr = 0;
    DRIVEP(0, ierr);
    out = env.lines_of([&] { EXPECT_EQ(scanref(), SCAN_SHUTTER_CLOSED); });
    EXPECT_EQ(out.back(), "    :   0   0   0   Not collected");
    EXPECT_EQ(FLOWCOM.IFATAL, 0);

    EXPECT_TRUE(scan.scans().empty());
    EXPECT_FALSE(std::filesystem::exists(data_path()));
    EXPECT_EQ(DCCOM.ISEQ, 3);
}

TEST_F(ScanRef, ADataFileThatCannotBeWrittenStopsTheCollection) {
    DCCOM.ISEQ = 4;
    drive_to(1, 1, 2);
    std::filesystem::create_directory(data_path());   // a name that cannot be opened as a file
    Lines out = env.lines_of([&] { EXPECT_EQ(scanref(), SCAN_STOP); });
    EXPECT_EQ(Lines(out.end() - 2, out.end()), warning("UNABLE TO OPEN DATA FILE: run.rfl"));
    EXPECT_EQ(DCCOM.ISEQ, 4) << "nothing stored";

    FILECOM.DATA_DIR = "/dev/";
    FILECOM.LEN_DATA_DIR = 5;
    data_name("full");
    out = env.lines_of([&] { EXPECT_EQ(scanref(), SCAN_STOP); });
    EXPECT_EQ(Lines(out.end() - 2, out.end()), warning("ERROR WRITING DATA FILE: full"));
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
}

TEST_F(ScanRef, AHaltDuringTheScanLeavesNoLineAndNoRecord) {
    DCCOM.ISEQ = 1;
    drive_to(1, 1, 2);
    // Pressed at the first point's count, served in the wait for the next point.
    model.on_operation("count", [&] { win().push_event(platform::CB_HALT); });
    const Lines out = env.lines_of([&] { scanref(); });
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    for (const std::string& l : out) EXPECT_EQ(l.find(":   1   1   2"), std::string::npos) << l;
    EXPECT_FALSE(std::filesystem::exists(data_path()));
    EXPECT_EQ(DCCOM.ISEQ, 1);
}

}  // namespace
}  // namespace kelvor::test
