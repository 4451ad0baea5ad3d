// The experiment file's writer and reader: every record written and read
// back in the writer's columns, and the reader's rules for faulty files.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include "reflections/MATFILE.h"
#include "support/test_env.h"
#include "matfile_test_util.h"

using namespace kelvor;
using test::slurp;
using test::spit;
using test::warnings;
using Lines = std::vector<std::string>;

namespace {

class MatfileIo : public ::testing::Test {
protected:
    test::Env env;
    std::filesystem::path mat() const { return env.tmp().path() / "test.mat"; }

    void SetUp() override { test::wide_instrument(); }

    // Reads a file of the given lines (each ended by a newline).
    int32_t read_text(const std::string& text) {
        spit(mat(), text);
        int32_t ierr = -1;
        READ_MATFILE(ierr);
        return ierr;
    }
    int32_t read_lines(const Lines& lines) {
        std::string t;
        for (const auto& l : lines) (t += l) += '\n';
        return read_text(t);
    }
    Lines written() { return test::read_lines(mat()); }
};

// The hand-typed fixture holds every record; values wider than their fields
// touch their neighbours (a count of 10000.00 on SCANS1, 1000.0000 beside an
// intensity of 9999999 on a list line).  Reading it and writing it again
// gives the same bytes, and so does a second write after a second read.
TEST_F(MatfileIo, FullFileReadsEveryRecordAndWritesTheSameBytes) {
    const std::string original = slurp(test::fixture("full.mat"));
    spit(mat(), original);
    int32_t ierr = -1;
    READ_MATFILE(ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_TRUE(warnings(env.win()).empty()) << testing::PrintToString(warnings(env.win()));

    EXPECT_EQ(DCCOM.TITLE, "Test crystal K2SO4");
    EXPECT_FLOAT_EQ(UBCOM.UB(1, 1), 0.2f);
    EXPECT_FLOAT_EQ(UBCOM.UB(2, 2), 0.125f);
    EXPECT_FLOAT_EQ(UBCOM.UB(3, 3), 0.1f);
    EXPECT_NEAR(UBCOM.CELL(2), 8.0f, 1e-4f);
    EXPECT_NEAR(UBCOM.CELL(7), 400.0f, 1e-2f);
    EXPECT_EQ(WAVECOM.NWAVEL, 2);
    EXPECT_FLOAT_EQ(WAVECOM.WAVEL2, 0.71359f);
    EXPECT_FLOAT_EQ(CENTCOM.CEN_MAX_TIME, 20.0f);
    EXPECT_FLOAT_EQ(CENTCOM.CEN_REQ_COUNTS, 10000.0f);
    EXPECT_FLOAT_EQ(CENTCOM.CEN_SLITS(2), 2.0f);
    EXPECT_EQ(CENTCOM.CEN_CHI_STEPS, 9);
    EXPECT_EQ(CENTCOM.CEN_FINAL_STEPS, 21);
    EXPECT_FALSE(CENTCOM.FIT_PARABOLA);
    EXPECT_EQ(CENTCOM.CEN_SKIP_2TH, 1);
    EXPECT_FLOAT_EQ(CENTCOM.FIT_ETA, 0.5f);
    EXPECT_EQ(CENTCOM.FIT_RATIO_REFINE, 1);
    EXPECT_FLOAT_EQ(CENTCOM.FIT_RATIO_MIN2TH, 120.0f);
    EXPECT_EQ(DEVCOM.DEVICE_NO, 2);
    EXPECT_EQ(DEVCOM.FIXED_PHI_MODE, 1);
    EXPECT_FLOAT_EQ(DEVCOM.PSI_MAX, 60.0f);
    EXPECT_EQ(DEVCOM.CHI_RESTRICTED, 1);
    EXPECT_EQ(DEVCOM.PHI_RESTRICTED, 1);
    EXPECT_EQ(DEVCOM.RANGE_LIMITED, 1);
    EXPECT_FLOAT_EQ(MOTCOM.LIMITS(3, 1), -45.0f);
    EXPECT_FLOAT_EQ(MOTCOM.LIMITS(4, 2), 170.0f);
    EXPECT_FLOAT_EQ(MOTCOM.LIMITS(2, 1), -20.0f);
    EXPECT_FLOAT_EQ(MOTCOM.LIMITS(2, 2), 30.0f);
    EXPECT_FLOAT_EQ(DEVCOM.CHI_PAUSE_TIME, 2.0f);
    EXPECT_FLOAT_EQ(DEVCOM.CHI_PAUSE_ANGLE, 10.0f);
    ASSERT_EQ(LISTCOM.NREFLN, 3);
    EXPECT_FLOAT_EQ(LISTCOM.IHLST(1, 2), 0.5f);
    EXPECT_FLOAT_EQ(LISTCOM.ANGLST(4, 1), -120.5f);
    EXPECT_FLOAT_EQ(LISTCOM.ANGLST(4, 3), 1000.0f);
    EXPECT_EQ(LISTCOM.LSTCOUNT(3), 9999999);
    EXPECT_EQ(LISTCOM.IREF(1), 8);
    EXPECT_EQ(LISTCOM.IUSE(2), 0);
    EXPECT_EQ(SYMCOM.SPG, "p 21/c");
    EXPECT_FLOAT_EQ(DCCOM.SCANWB, 0.35f);
    EXPECT_FLOAT_EQ(DCCOM.SCAN(3), 0.02f);
    EXPECT_FLOAT_EQ(DCCOM.SCAN(11), 5.0f);
    EXPECT_EQ(DCCOM.HKLR(3), -1);
    EXPECT_EQ(DCCOM.IORDER(1), 3);
    EXPECT_EQ(DCCOM.NSTDINT, 50);
    EXPECT_EQ(DCCOM.IHKSTD(3, 3), 2);
    EXPECT_EQ(DCCOM.IUSE_STD(4), 0);
    EXPECT_FLOAT_EQ(DCCOM.SHELL(2, 2), 35.0f);
    EXPECT_EQ(DCCOM.ISHELL(2), 1);

    WRITE_MATFILE();
    EXPECT_EQ(slurp(mat()), original);
    READ_MATFILE(ierr);
    WRITE_MATFILE();
    EXPECT_EQ(slurp(mat()), original);
    EXPECT_TRUE(warnings(env.win()).empty());
}

// A state of no device, a blank title and values too wide for their fields.
TEST_F(MatfileIo, WriterShortDeviceFormBlankTitleAndOverflow) {
    for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 0.125f;
    WAVECOM.NWAVEL = 1;
    WAVECOM.WAVEL1 = 1.54051f;
    DEVCOM.DEVICE_NO = 1;
    DEVCOM.PSI_MAX = 12.5f;
    LISTCOM.NREFLN = 1;
    LISTCOM.IHLST(1, 1) = 1000.0f;  // F6.2 cannot hold it
    LISTCOM.IHLST(2, 1) = -1.5f;
    LISTCOM.ANGLST(1, 1) = 12.34567f;
    LISTCOM.LSTCOUNT(1) = 12345678;  // nor I7 this
    LISTCOM.IREF(1) = 2;
    LISTCOM.IUSE(1) = 1;
    SYMCOM.SPG = "p 1";
    DCCOM.IORDER(1) = 1;
    DCCOM.IORDER(2) = 2;
    DCCOM.IORDER(3) = 3;
    spit(mat(), "");
    WRITE_MATFILE();

    const Lines l = written();
    ASSERT_EQ(l.size(), 45u);
    EXPECT_EQ(l[2], "TITLE ");
    EXPECT_EQ(l[5], "CELL      8.0000    8.0000    8.0000   90.0000   90.0000   90.0000  512.0000");
    EXPECT_EQ(l[6], "UB      0.125000  0.000000  0.000000");
    EXPECT_EQ(l[11], "WAVEL     1  1.540510  0.000000  0.000000");
    EXPECT_EQ(l[12], "SCANS1    0.00    0.00    0.00    0.00  0.0000  0.0000  0.0000  0.0000");
    EXPECT_EQ(l[13], "SCANS2    0    0    0    0    0    0.0000    0.0000    0.0000    0.0000 0   0.00");
    EXPECT_EQ(l[14], "DEVICE 1 0 0 0   12.500 0.00 0.00 0.00 0.00 0.00 0.00");
    EXPECT_EQ(l[15], "");  // no HIGHT line below device 2
    EXPECT_EQ(l[17], "REFLECTION LIST START");
    EXPECT_EQ(l[18], "NREFLN    1");
    EXPECT_EQ(l[19], "LISTREF  1****** -1.50  0.00   12.3457    0.0000    0.0000    0.0000******* 2 1");
    EXPECT_EQ(l[23], "         DATA COLLECTION PARAMETERS");
    EXPECT_EQ(l[25], "SGROUP    0p 1                 ");
    EXPECT_EQ(l[28], "HKLORD   0   0   0   0   0   0   1   2   3");
    EXPECT_EQ(l[44], "SHELL    10    0.000    0.000    0");

    // The asterisks come back as a faulty list line: reported, not stored.
    int32_t ierr = -1;
    READ_MATFILE(ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(warnings(env.win()), (Lines{"FORMAT ERROR IN MAT FILE LINE WITH LABEL = LISTRE",
                                          " MATFILE: NREFLN IS 1 BUT ONLY 0 REFLECTIONS WERE READ"}));
    EXPECT_EQ(LISTCOM.NREFLN, 0);
}

TEST_F(MatfileIo, WriterNeedsTheFileAndLeavesNothingOnFailure) {
    FILECOM.ROOT_NAME = std::string(50, 'x');
    WRITE_MATFILE();
    // The warning runs past 80 columns: it is cut at the 80th, within the
    // name.
    EXPECT_EQ(warnings(env.win()),
              (Lines{"WRITE_MATFILE FAILED TO OPEN .MAT FILE CALLED " + std::string(34, 'x'), std::string(6, 'x')}));
    EXPECT_TRUE(std::filesystem::is_empty(env.tmp().path()) ||
                !std::filesystem::exists(env.tmp().path() / (std::string(50, 'x') + ".mat")));
}

// A disk that fills up while the file is written: the old content stays
// whole, the operator is warned, and no temporary file is left behind.
TEST_F(MatfileIo, FullDiskKeepsTheOldFile) {
    const std::string old = slurp(test::fixture("full.mat"));
    spit(mat(), old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    WRITE_MATFILE();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(slurp(mat()), old);
    ASSERT_FALSE(warnings(env.win()).empty());  // (the log cannot be written either)
    EXPECT_EQ(warnings(env.win())[0], " *****AN ERROR OCCURED WHILE WRITING TO test");
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(env.tmp().path()))
        files += e.path().filename().string().rfind("test.mat", 0) == 0;
    EXPECT_EQ(files, 1);
}

TEST_F(MatfileIo, MissingFileGivesErrorAndOnlyTheRatioDefaults) {
    CENTCOM.FIT_RATIO_REFINE = 1;
    CENTCOM.FIT_RATIO_MIN2TH = 50.0f;
    DEVCOM.DEVICE_NO = 3;
    int32_t ierr = -1;
    READ_MATFILE(ierr);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(warnings(env.win()), Lines{"ERROR OPENING MAT FILE BY READ_MATFILE"});
    EXPECT_EQ(CENTCOM.FIT_RATIO_REFINE, 0);
    EXPECT_FLOAT_EQ(CENTCOM.FIT_RATIO_MIN2TH, 180.0f);
    EXPECT_EQ(DEVCOM.DEVICE_NO, 3);
}

// Lower-case keys, keys behind blanks (as long as they end by column 6),
// Windows line ends: all found as in the writer's form; "HKLST" only within
// columns 1 to 5.
TEST_F(MatfileIo, KeysInAnyCaseAndPosition) {
    EXPECT_EQ(read_text("cell     7.0 7.0 7.0 90 90 90 343\r\n"
                        "wavel  1 0.5 0 0\r\n"
                        "  ub    0.5 0 0\r\n"
                        " hklst  2 9 9 9 1\r\n"
                        "hklst   3 4 5 6 1\r\n"
                        " shell  4 1.5 2.5 1\r\n"),
              0);
    EXPECT_FLOAT_EQ(UBCOM.CELL(1), 7.0f);
    EXPECT_FLOAT_EQ(UBCOM.CELL(7), 343.0f);
    EXPECT_EQ(WAVECOM.NWAVEL, 1);
    EXPECT_FLOAT_EQ(WAVECOM.WAVEL1, 0.5f);
    EXPECT_FLOAT_EQ(UBCOM.UB(1, 1), 0.5f);
    EXPECT_EQ(DCCOM.IHKSTD(1, 2), 0);
    EXPECT_EQ(DCCOM.IHKSTD(3, 3), 6);
    EXPECT_FLOAT_EQ(DCCOM.SHELL(2, 4), 2.5f);
    EXPECT_TRUE(warnings(env.win()).empty());
}

struct DeviceCase {
    const char* name;
    int32_t chi_hw;        // CHI_RESTRICTED_HW
    float hw_lo, hw_hi;    // chi hardware limits
    const char* line;
    float chi_lo, chi_hi;  // limits after reading
    float phi_lo, phi_hi;
    int32_t chi_restricted, range_limited;
};

TEST_F(MatfileIo, DeviceLineRules) {
    const DeviceCase cases[] = {
        {"chi flag, free hardware", 0, -180, 180, "DEVICE 3 0 1 0    0.00  -90.00   90.00    0.00    0.00    0.00    0.00",
         -90, 90, -200, 200, 1, 1},
        {"chi flag, restricted hardware", 1, -80, 80,
         "DEVICE 3 0 1 0    0.00  -90.00   90.00    0.00    0.00    0.00    0.00", -80, 80, -200, 200, 1, 1},
        {"phi range 180.1", 0, -180, 180, "DEVICE 4 0 0 1    0.00    0.00    0.00    0.00  180.10    0.00    0.00",
         -180, 180, 0, 180.1f, 0, 0},
        {"phi range 180.0", 0, -180, 180, "DEVICE 4 0 0 1    0.00    0.00    0.00    0.00  180.00    0.00    0.00",
         -180, 180, 0, 180, 0, 1},
        {"short form", 0, -180, 180, "DEVICE 1 1 0 0   45.000 0.00 0.00 0.00 0.00 0.00 0.00", -180, 180, -200, 200, 0, 0},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::wide_instrument();
        DEVCOM.CHI_RESTRICTED_HW = c.chi_hw;
        MOTCOM.HARDLIMITS(3, 1) = c.hw_lo;
        MOTCOM.HARDLIMITS(3, 2) = c.hw_hi;
        // An earlier experiment's narrowed limits must not survive.
        MOTCOM.LIMITS(2, 1) = MOTCOM.LIMITS(3, 1) = MOTCOM.LIMITS(4, 1) = -5.0f;
        MOTCOM.LIMITS(2, 2) = MOTCOM.LIMITS(3, 2) = MOTCOM.LIMITS(4, 2) = 5.0f;
        DEVCOM.CHI_PAUSE_TIME = 3.0f;
        ASSERT_EQ(read_lines({c.line}), 0);
        EXPECT_FLOAT_EQ(MOTCOM.LIMITS(3, 1), c.chi_lo);
        EXPECT_FLOAT_EQ(MOTCOM.LIMITS(3, 2), c.chi_hi);
        EXPECT_FLOAT_EQ(MOTCOM.LIMITS(4, 1), c.phi_lo);
        EXPECT_FLOAT_EQ(MOTCOM.LIMITS(4, 2), c.phi_hi);
        EXPECT_FLOAT_EQ(MOTCOM.LIMITS(2, 1), -180.0f);
        EXPECT_FLOAT_EQ(MOTCOM.LIMITS(2, 2), 180.0f);
        EXPECT_FLOAT_EQ(DEVCOM.CHI_PAUSE_TIME, 0.0f);
        EXPECT_EQ(DEVCOM.CHI_RESTRICTED, c.chi_restricted);
        EXPECT_EQ(DEVCOM.RANGE_LIMITED, c.range_limited);
    }
}

TEST_F(MatfileIo, HightLineNarrowsOmegaAndClampsPauses) {
    ASSERT_EQ(read_lines({"DEVICE 2 0 0 0    0.00    0.00    0.00    0.00    0.00    0.00    0.00",
                          "HIGHT   -20.000  300.000   5.0  -1.0"}),
              0);
    EXPECT_FLOAT_EQ(MOTCOM.LIMITS(2, 1), -20.0f);
    EXPECT_FLOAT_EQ(MOTCOM.LIMITS(2, 2), 180.0f);  // beyond the hardware: not taken
    EXPECT_FLOAT_EQ(DEVCOM.CHI_PAUSE_TIME, 0.0f);
    EXPECT_FLOAT_EQ(DEVCOM.CHI_PAUSE_ANGLE, 0.0f);
}

TEST_F(MatfileIo, Scans2RatioRules) {
    ASSERT_EQ(read_lines({"SCANS2    9   21    1    0    1    1.0000    1.0000    0.5000    0.5000 2 120.00"}), 0);
    EXPECT_TRUE(CENTCOM.FIT_PARABOLA);
    EXPECT_EQ(CENTCOM.FIT_RATIO_REFINE, 0);
    EXPECT_FLOAT_EQ(CENTCOM.FIT_RATIO_MIN2TH, 180.0f);
    ASSERT_EQ(read_lines({"SCANS2    9   21    0    0    1    1.0000    1.0000    0.5000    0.5000 1-120.00"}), 0);
    EXPECT_FALSE(CENTCOM.FIT_PARABOLA);
    EXPECT_EQ(CENTCOM.FIT_RATIO_REFINE, 1);
    EXPECT_FLOAT_EQ(CENTCOM.FIT_RATIO_MIN2TH, 120.0f);
    // A short line stores what it has and leaves the parabola flag alone.
    ASSERT_EQ(read_lines({"SCANS2    7   15    0"}), 0);
    EXPECT_EQ(CENTCOM.CEN_CHI_STEPS, 7);
    EXPECT_EQ(CENTCOM.CEN_FINAL_STEPS, 15);
    EXPECT_FALSE(CENTCOM.FIT_PARABOLA);
    EXPECT_TRUE(warnings(env.win()).empty());
}

// The list is as long as the list lines stored: never an entry of the
// experiment read before.
TEST_F(MatfileIo, ListCountComesFromTheLinesRead) {
    LISTCOM.NREFLN = 7;
    LISTCOM.IHLST(1, 4) = 9.0f;
    const std::string l7 = "LISTREF  7  1.00  0.00  0.00   10.0000    0.0000    0.0000    0.0000    100 1 1";
    const std::string l3 = "LISTREF  3  0.00  1.00  0.00   11.0000    0.0000    0.0000    0.0000    100 1 1";
    const std::string l9 = "LISTREF  9  0.00  0.00  1.00   12.0000    0.0000    0.0000    0.0000    100 1 1";

    ASSERT_EQ(read_lines({"NREFLN    5", l7, l3, l9}), 0);
    EXPECT_EQ(LISTCOM.NREFLN, 3);
    EXPECT_FLOAT_EQ(LISTCOM.ANGLST(1, 1), 10.0f);  // lines fill entries in file order
    EXPECT_FLOAT_EQ(LISTCOM.ANGLST(1, 2), 11.0f);
    EXPECT_FLOAT_EQ(LISTCOM.ANGLST(1, 3), 12.0f);
    EXPECT_EQ(warnings(env.win()), Lines{" MATFILE: NREFLN IS 5 BUT ONLY 3 REFLECTIONS WERE READ"});

    env.win().clear_record();
    ASSERT_EQ(read_lines({"NREFLN    2", l7, l3, l9, l9}), 0);
    EXPECT_EQ(LISTCOM.NREFLN, 2);
    EXPECT_EQ(warnings(env.win()), Lines{" MATFILE: MORE REFLECTIONS THAN NLST"});

    // Without an NREFLN line the list lines still make the list.
    ASSERT_EQ(read_lines({l9}), 0);
    EXPECT_EQ(LISTCOM.NREFLN, 1);
}

TEST_F(MatfileIo, EmptyFileChangesOnlyRatioAndDevice) {
    LISTCOM.NREFLN = 2;
    UBCOM.UB(1, 1) = 0.3f;
    CENTCOM.FIT_RATIO_REFINE = 1;
    DEVCOM.DEVICE_NO = 5;
    MOTCOM.LIMITS(2, 1) = -10.0f;
    ASSERT_EQ(read_text(""), 0);
    EXPECT_EQ(LISTCOM.NREFLN, 2);
    EXPECT_FLOAT_EQ(UBCOM.UB(1, 1), 0.3f);
    EXPECT_EQ(CENTCOM.FIT_RATIO_REFINE, 0);
    // A file without a device releases the previous experiment's restrictions.
    EXPECT_EQ(DEVCOM.DEVICE_NO, 0);
    EXPECT_FLOAT_EQ(MOTCOM.LIMITS(2, 1), -180.0f);
}

// A line that ends before the space-group symbol keeps the symbol and its
// operators; one that ends before the count keeps the count too.
TEST_F(MatfileIo, ShortSgroupLineKeepsTheSymbol) {
    SYMCOM.SPG = "P 21/c";
    SYMCOM.NLAT = 1;
    SYMCOM.NSYM = 7;
    ASSERT_EQ(read_lines({"SGROUP    2"}), 0);
    EXPECT_EQ(SYMCOM.SPG, "P 21/c");
    EXPECT_EQ(SYMCOM.NLAT, 2);
    EXPECT_EQ(SYMCOM.NSYM, 7);
    ASSERT_EQ(read_lines({"SGROUP"}), 0);
    EXPECT_EQ(SYMCOM.NLAT, 2);
    EXPECT_TRUE(warnings(env.win()).empty());
}

TEST_F(MatfileIo, BlankTitleReadsBackBlank) {
    DCCOM.TITLE = "old title";
    ASSERT_EQ(read_lines({"TITLE "}), 0);
    EXPECT_EQ(DCCOM.TITLE, "");
}

// The hand-edited fixture: faulty lines are reported in file order and the
// rest loads.
TEST_F(MatfileIo, HandEditedFileLoadsAsFarAsItCan) {
    DCCOM.IORDER(1) = 1;
    DCCOM.IORDER(2) = 2;
    DCCOM.IORDER(3) = 3;
    DCCOM.NSTD = 2;
    CENTCOM.CEN_MAX_TIME = 7.0f;
    spit(mat(), slurp(test::fixture("faulty.mat")));
    int32_t ierr = -1;
    READ_MATFILE(ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(warnings(env.win()), (Lines{
                                       "FORMAT ERROR IN MAT FILE LINE WITH LABEL = SCANS1",
                                       "MORE THAN 3 UB LINES IN MAT FILE",
                                       "VALUE OUT OF RANGE IN MAT FILE LINE WITH LABEL = DEVICE",
                                       "FORMAT ERROR IN MAT FILE LINE WITH LABEL = LISTRE",
                                       " MATFILE: MORE REFLECTIONS THAN NLST",
                                       "VALUE OUT OF RANGE IN MAT FILE LINE WITH LABEL = HKLORD",
                                       "VALUE OUT OF RANGE IN MAT FILE LINE WITH LABEL = ALLSTD",
                                       "VALUE OUT OF RANGE IN MAT FILE LINE WITH LABEL = HKLST",
                                       "VALUE OUT OF RANGE IN MAT FILE LINE WITH LABEL = SHELL",
                                       "FORMAT ERROR IN MAT FILE LINE WITH LABEL = DSCAN2",
                                   }));
    // Values before a faulty one are kept, those after it are not read.
    EXPECT_FLOAT_EQ(CENTCOM.CEN_MIN_RATE, 10.0f);
    EXPECT_FLOAT_EQ(CENTCOM.CEN_MAXMIN_RATIO, 5.0f);
    EXPECT_FLOAT_EQ(CENTCOM.CEN_MAX_TIME, 7.0f);
    // The fourth matrix line is ignored; the third derived the cell.
    EXPECT_FLOAT_EQ(UBCOM.UB(1, 1), 0.1f);
    EXPECT_NEAR(UBCOM.CELL(1), 10.0f, 1e-4f);
    // Device 9 does not exist: no device.
    EXPECT_EQ(DEVCOM.DEVICE_NO, 0);
    // Three good list lines of four before the count is reached.
    ASSERT_EQ(LISTCOM.NREFLN, 3);
    EXPECT_FLOAT_EQ(LISTCOM.ANGLST(1, 2), 30.0f);
    EXPECT_FLOAT_EQ(LISTCOM.ANGLST(1, 3), 40.0f);
    EXPECT_EQ(DCCOM.IORDER(1), 1);
    EXPECT_EQ(DCCOM.NSTD, 2);
    EXPECT_EQ(DCCOM.IHKSTD(1, 1), 1);
    EXPECT_FLOAT_EQ(DCCOM.SCAN(1), 2.0f);
    EXPECT_EQ(SYMCOM.SPG, "p n m a");
}

// A file of an older run without device, centering or data-collection
// lines: what it holds is read, the rest stays as it was.
TEST_F(MatfileIo, FileMissingRecords) {
    CENTCOM.CEN_CHI_STEPS = 11;
    DCCOM.NSTD = 4;
    DEVCOM.DEVICE_NO = 2;
    DEVCOM.CHI_RESTRICTED = 1;
    MOTCOM.LIMITS(3, 1) = -30.0f;
    LISTCOM.NREFLN = 9;
    spit(mat(), slurp(test::fixture("partial.mat")));
    int32_t ierr = -1;
    READ_MATFILE(ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_TRUE(warnings(env.win()).empty()) << testing::PrintToString(warnings(env.win()));
    EXPECT_EQ(DCCOM.TITLE, "old run");
    EXPECT_FLOAT_EQ(UBCOM.UB(2, 1), 0.01f);
    EXPECT_EQ(CENTCOM.CEN_CHI_STEPS, 11);
    EXPECT_EQ(DCCOM.NSTD, 4);
    EXPECT_EQ(DEVCOM.DEVICE_NO, 0);
    EXPECT_EQ(DEVCOM.CHI_RESTRICTED, 0);
    EXPECT_FLOAT_EQ(MOTCOM.LIMITS(3, 1), -180.0f);
    EXPECT_EQ(LISTCOM.NREFLN, 2);
    EXPECT_EQ(CENTCOM.FIT_RATIO_REFINE, 0);
}

}  // namespace

// An experiment created before any index order was given (a profile without
// one) saves the order as zeros; reading it back is no fault.
TEST_F(MatfileIo, UnsetIndexOrderRoundTripsWithoutWarning) {
    spit(mat(), "");
    DCCOM.IORDER.fill(0);
    WRITE_MATFILE();
    ASSERT_EQ(read_text(slurp(mat())), 0);
    EXPECT_TRUE(warnings(env.win()).empty());
    ASSERT_EQ(read_lines({"HKLORD   1   2   3   4   5   6   0   2   3"}), 0);
    EXPECT_FALSE(warnings(env.win()).empty());
}

// A value the writer could only write as asterisks would lose its line at
// the next reading: the reader refuses it before it is stored.
TEST_F(MatfileIo, ReaderRefusesValuesTheWriterCouldNotWriteBack) {
    struct Case {
        const char* line;
        const char* label;
    };
    const Case cases[] = {
        {"DEVICE 2 100 0 0 30.00 -90.00 90.00 -180.00 180.00 0.00 0.00", "DEVICE"},
        {"WAVEL     1 1.0e30 0.0 0.0", "WAVEL"},
        {"SCANS1 123456.0 5.0 4.0 1000.0 0.8 0.3 1.0 1.0", "SCANS1"},
        {"HIGHT  -180.000  180.000 12345.6  10.0", "HIGHT"},
        {"HKLST  1 100000 0 0 1", "HKLST"},
        {"SHELL  1  0.000  1.0e6  0", "SHELL"},
        // Written without a point a field takes its decimals: 9999.99.
        {"LISTREF  1999999  0.00  0.00   20.0000    0.0000    0.0000    0.0000      0 0 1", "LISTRE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        env.win().clear_record();
        DEVCOM.FIXED_PHI_MODE = 0;
        WAVECOM.WAVEL1 = 0.7f;
        CENTCOM.CEN_MIN_RATE = 10.0f;
        DCCOM.IHKSTD(1, 1) = 0;
        DCCOM.SHELL(2, 1) = 0.0f;
        DEVCOM.CHI_PAUSE_TIME = 0.0f;
        ASSERT_EQ(read_lines({"NREFLN    1", c.line}), 0);
        const Lines w = warnings(env.win());
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(w[0], std::string("VALUE OUT OF RANGE IN MAT FILE LINE WITH LABEL = ") + c.label);
        EXPECT_EQ(DEVCOM.FIXED_PHI_MODE, 0);
        EXPECT_EQ(WAVECOM.WAVEL1, 0.7f);
        EXPECT_EQ(CENTCOM.CEN_MIN_RATE, 10.0f);
        EXPECT_EQ(DCCOM.IHKSTD(1, 1), 0);
        EXPECT_EQ(DCCOM.SHELL(2, 1), 0.0f);
        EXPECT_EQ(DEVCOM.CHI_PAUSE_TIME, 0.0f);
        EXPECT_EQ(LISTCOM.NREFLN, 0);
    }
}

// A cell of 100,000 cubic Angstrom or more has asterisks for its volume, as
// the layout writes it; the reader takes them as no volume given and
// derives it, without a warning about a file the program wrote itself.
TEST_F(MatfileIo, CellVolumeTooWideForItsFieldIsDerived) {
    for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 0.02f;  // a cube of 50 A
    spit(mat(), "");
    WRITE_MATFILE();
    const Lines l = written();
    ASSERT_GT(l.size(), 5u);
    EXPECT_EQ(l[5], "CELL     50.0000   50.0000   50.0000   90.0000   90.0000   90.0000**********");
    UBCOM.CELL.fill(0.0f);
    int32_t ierr = -1;
    READ_MATFILE(ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_TRUE(warnings(env.win()).empty()) << testing::PrintToString(warnings(env.win()));
    EXPECT_NEAR(UBCOM.CELL(7), 125000.0f, 1.0f);

    // A length too long for its field (a matrix near singular) is not given
    // either: the matrix lines derive the cell again.
    for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 0.1f;
    UBCOM.UB(3, 3) = 0.000005f;
    WRITE_MATFILE();
    ASSERT_EQ(written()[5].substr(26, 10), "**********");
    READ_MATFILE(ierr);
    EXPECT_TRUE(warnings(env.win()).empty()) << testing::PrintToString(warnings(env.win()));
    EXPECT_NEAR(UBCOM.CELL(3), 200000.0f, 1.0f);

    // Without matrix lines the volume comes from the six parameters.
    UBCOM.CELL.fill(0.0f);
    ASSERT_EQ(read_lines({"CELL     60.0000   50.0000   40.0000   90.0000   90.0000   90.0000**********"}), 0);
    EXPECT_TRUE(warnings(env.win()).empty());
    EXPECT_FLOAT_EQ(UBCOM.CELL(1), 60.0f);
    EXPECT_NEAR(UBCOM.CELL(7), 120000.0f, 1.0f);
}

// A rewrite killed before its rename leaves "test.mat.tmp<k>" behind; the
// next rewrite of the experiment removes such leftovers, but neither one
// that may be another writer's at work (it takes another name then) nor
// files of other names.  With every name at work the rewrite fails and the
// old file stays.
TEST_F(MatfileIo, RewriteRemovesLeftoversOfKilledRewrites) {
    namespace fs = std::filesystem;
    spit(mat(), "");
    const fs::path dir = env.tmp().path();
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(2);
    for (const char* name : {"test.mat.tmp1", "test.mat.tmp4", "test.mat.a1B2c3", "other.mat.tmp1"}) {
        spit(dir / name, "left over\n");
        fs::last_write_time(dir / name, old_time);
    }
    spit(dir / "test.mat.tmp2", "being written\n");  // just now
    WRITE_MATFILE();
    EXPECT_FALSE(fs::exists(dir / "test.mat.tmp1"));
    EXPECT_FALSE(fs::exists(dir / "test.mat.tmp4"));
    EXPECT_TRUE(fs::exists(dir / "test.mat.a1B2c3"));
    EXPECT_TRUE(fs::exists(dir / "other.mat.tmp1"));
    EXPECT_TRUE(fs::exists(dir / "test.mat.tmp2"));
    EXPECT_FALSE(fs::exists(dir / "test.mat.tmp3"));
    EXPECT_EQ(written()[5].substr(0, 6), "CELL  ");

    spit(mat(), "kept\n");
    for (const char* name : {"test.mat.tmp1", "test.mat.tmp2", "test.mat.tmp3", "test.mat.tmp4"})
        spit(dir / name, "being written\n");
    WRITE_MATFILE();
    EXPECT_EQ(slurp(mat()), "kept\n");
    ASSERT_FALSE(warnings(env.win()).empty());
    EXPECT_EQ(warnings(env.win()).back(), " *****AN ERROR OCCURED WHILE WRITING TO test");
}

// Control characters mean nothing in the file: read as blanks, so a title
// that holds them (here carriage returns up to the end of the line) reads
// the same after every rewrite.
TEST_F(MatfileIo, ControlCharactersReadAsBlanks) {
    ASSERT_EQ(read_text("TITLE a\tb\r\r\r\n"), 0);
    EXPECT_EQ(DCCOM.TITLE, "a b");
    WRITE_MATFILE();
    int32_t ierr = -1;
    READ_MATFILE(ierr);
    EXPECT_EQ(DCCOM.TITLE, "a b");
}
