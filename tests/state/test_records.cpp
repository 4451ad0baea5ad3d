/*
 * Checks the shared records: each device table entry by device number, the storage order of the
 * preset transformations, and that reset_all_state returns every altered field to its start value,
 * while fields only start-up fills stay empty.
 */
#include "state/all.h"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

TEST(DeviceTable, EntriesByDeviceNumber) {
    struct Row {
        const char* name;
        int flags[3];
        float chiphi[4];
    };
    // Rows are in device-number order, so device dev is row dev - 1 because the loop counts from
    // 1.
    const Row rows[NDEVICES] = {
        {"DAC", {1, 0, 0}, {0, 0, 0, 0}},
        {"HEATED DAC", {1, 1, 1}, {-180, 180, -180, 180}},
        {"COOLER", {0, 1, 0}, {-90, 90, 0, 0}},
        {"FURNACE", {0, 1, 1}, {-180, 180, -180, 180}},
        {"JT COOLER", {0, 1, 1}, {-45, 45, -180, 90}},
        {"ULTRAS DAC", {0, 1, 1}, {-180, 180, -180, 180}},
    };
    for (int dev = 1; dev <= NDEVICES; ++dev) {
        const Row& r = rows[dev - 1];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(DEVNAMES(dev), r.name);
        // Each device name must fit in ten characters.
        EXPECT_LE(DEVNAMES(dev).size(), 10u);
        for (int k = 1; k <= 3; ++k) EXPECT_EQ(DEVFLAGS(k, dev), r.flags[k - 1]) << "flag " << k;
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(CHIPHI(k, dev), r.chiphi[k - 1]) << "limit " << k;
    }
}

// The preset number is the first index: one preset's nine elements lie ten
// apart in storage.
TEST(Records, PresetTransformationLayout) {
    // Reset before writing so values left by an earlier test cannot sit in the checked slot, and
    // again afterwards so the next test starts from start values.
    reset_all_state();
    TRANCOM.TRANUB(3, 2, 1) = 7.0f;
    // TRANUB(3,2,1) is at offset 2 + 10*1 = 12, so the first extent is 10 and the second is 30 /
    // 10 = 3.
    EXPECT_EQ(TRANCOM.TRANUB.data()[(3 - 1) + 10 * (2 - 1) + 30 * (1 - 1)], 7.0f);
    reset_all_state();
}

TEST(Records, ResetRestoresStartValues) {
    // One field of each kind in each record is set away from its start value, so the checks below
    // show that reset undid it.
    FLOWCOM.IFATAL = 1;
    FLOWCOM.STRINGIN = "CELL 5 5 5";
    RUNCOM.RUN_MODE = -1;
    FILECOM.WORKING_DIR = "/data/run1/";
    FILECOM.LEN_WORKING_DIR = 11;
    LISTCOM.NREFLN = 2;
    LISTCOM.IHLST(3, 100) = 1.5f;
    UBCOM.UB(1, 1) = 0.1f;
    CENTCOM.FIT_PARABOLA = true;
    TRANCOM.TRANUB_NAME(10) = "Other frame";
    MNAMCOM.MNAME(4) = 'D';
    POSCOM.FIXMOTOR(3) = true;
    DCCOM.TITLE = "Quartz";
    SYMCOM.SPG = "p 21/c";
    SYMCOM.SYM(3, 3, 49) = -1.0f;
    CHARCOM.PLOT_CHARSIZE(2) = 12.0f;

    reset_all_state();

    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_TRUE(FLOWCOM.STRINGIN.empty());
    EXPECT_EQ(RUNCOM.RUN_MODE, 0);
    EXPECT_TRUE(FILECOM.WORKING_DIR.empty());
    EXPECT_EQ(FILECOM.LEN_WORKING_DIR, 0);
    EXPECT_EQ(LISTCOM.NREFLN, 0);
    EXPECT_EQ(LISTCOM.IHLST(3, 100), 0.0f);
    EXPECT_EQ(UBCOM.UB(1, 1), 0.0f);
    EXPECT_FALSE(CENTCOM.FIT_PARABOLA);
    EXPECT_TRUE(TRANCOM.TRANUB_NAME(10).empty());
    // Every motor up to NMOTORS_MAX is checked, not only motor 4 and motor 3, which were set.
    for (int m = 1; m <= NMOTORS_MAX; ++m) {
        EXPECT_EQ(MNAMCOM.MNAME(m), ' ');  // an unnamed axis is blank, as a text field
        EXPECT_FALSE(POSCOM.FIXMOTOR(m));
    }
    EXPECT_TRUE(DCCOM.TITLE.empty());
    EXPECT_TRUE(SYMCOM.SPG.empty());
    EXPECT_EQ(SYMCOM.SYM(3, 3, 49), 0.0f);
    EXPECT_EQ(CHARCOM.PLOT_CHARSIZE(2), 0.0f);
    // Start-up sets these; the records alone do not.
    EXPECT_EQ(SCANCOM.MAX_SCAN_POINTS, 0);
    EXPECT_TRUE(IDENTCOM.VERSION.empty());
}

}  // namespace
}  // namespace kelvor
