// The instrument profile reader: keywords, fixed columns with implied
// decimals and commas, the free-format tail, the checks at the end of the
// file, the refusals of lines that would corrupt the tables, and the example
// profiles shipped with the program.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>

#include "instrument/drivers/JMOTOR.h"
#include "orientation/steps_and_limits.h"
#include "shell/READPROF.h"
#include "shell/READPROF_lines.h"
#include "state/all.h"
#include "support/files.h"
#include "support/test_env.h"

using namespace kelvor;
using Lines = std::vector<std::string>;

namespace {

// Both roots come from macros set at build time: the test fixtures live under the profiles folder,
// and the example profiles shipped with the program live under src/resources, which the last two
// tests read.
const std::filesystem::path FIXTURES = std::filesystem::path(KELVOR_FIXTURES_DIR) / "profiles";
const std::filesystem::path RESOURCES = std::filesystem::path(KELVOR_SOURCE_DIR) / "src" / "resources";

// The smallest profile that loads (STADI4, the four circles).
std::string minimal() { return test::slurp(FIXTURES / "minimal.DAT"); }

// A keyword and fields placed right-aligned in columns: fields(kw, 7, 10, {"1.5", "2"}).
std::string fields(std::string kw, int first_col, int width, std::initializer_list<std::string> values) {
    // The keyword is padded, or cut, to first_col - 1 characters, so the first value starts
    // exactly at first_col; fields("", 1, 10, ...) therefore yields values alone, ready to append
    // to a line.
    std::string s = kw;
    s.resize(static_cast<size_t>(first_col - 1), ' ');
    // Each value is right-aligned in its own width, and each must be no wider than width. Example:
    // fields("GONCON", 7, 10, {"173.5", "290"}) gives "GONCON", five blanks and "173.5" in columns
    // 7-16, then seven blanks and "290" in columns 17-26.
    for (const std::string& v : values) s += std::string(static_cast<size_t>(width) - v.size(), ' ') + v;
    return s;
}

// Text placed at a column of a line (the line is extended with blanks).
std::string at(std::string line, int col, const std::string& text) {
    // The line is lengthened only when the text would reach past its end, so the text overwrites
    // columns rather than being inserted. Example: at("ALLSTD 4", 80, "5 6") pads with blanks to
    // 79 columns and puts the 5 in column 80.
    if (line.size() < static_cast<size_t>(col - 1 + text.size())) line.resize(col - 1 + text.size(), ' ');
    line.replace(static_cast<size_t>(col - 1), text.size(), text);
    return line;
}

// Every line, the last one included, gets a newline, so the result can be appended to minimal()
// and followed by more lines.
std::string joined(std::initializer_list<std::string> lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// Writes DIFPROF.DAT into the test's program directory and reads it.
void read_profile(test::Env& env, const std::string& text) {
    // The temporary stream is closed at the end of this statement, before the reader opens the
    // file. Binary mode writes "\r\n" unchanged on every platform, which the line-ending test
    // relies on.
    std::ofstream(env.dir() + "DIFPROF.DAT", std::ios::binary) << text;
    READ_DIFPROF();
}

// The expected fatal messages for missing motors and bad CONTROL or COMPOR lines end with this
// suffix.
const std::string HALTED = "                ****PROGRAM HALTED****";

// The window's error boxes are kept in the order they were shown, so a test can require exactly
// one fatal message.
Lines error_boxes(test::Env& env) {
    Lines out;
    for (const auto& b : env.win().boxes)
        if (b.kind == "error") out.push_back(b.text);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Keywords

TEST(ReadProf, KeywordTestsInTheirOrderAndColumns) {
    using profile::Keyword;
    // Each text is classified after record_of, so these cases cover the capitalising of columns
    // 1-6 and the blank filling as well as the keyword table.
    const std::pair<std::string, Keyword> cases[] = {
        {"", Keyword::comment},
        {"      CONTROL 2 values behind blank columns", Keyword::comment},
        {"wavel     1", Keyword::wavel},          // columns 1-6 are turned to capitals
        {"WAVEL1    1", Keyword::unknown},        // column 6 must be blank
        {"CONTROL   2", Keyword::control},
        {"CONTROl   2", Keyword::unknown},        // column 7 keeps its case
        {"control   2", Keyword::unknown},
        {"DISPLAY 6.", Keyword::display},
        {"displaY 6.", Keyword::display},
        {"DISPLAy 6.", Keyword::unknown},
        {"MOTOR9", Keyword::motor},
        {"motorX", Keyword::motor},
        {"VIEW  0.", Keyword::view},
        {"VIEW1 0.", Keyword::unknown},
        {"PARK", Keyword::park},                  // a short line is filled with blanks
        {"FILMD 60.", Keyword::filmd},
        {"PHOTO 0.", Keyword::photo},
        {"MONOC 12.", Keyword::monoc},
        {"NOSHUT", Keyword::noshut},
        {"UBTRAN", Keyword::ubtran},
        {"SGROUP", Keyword::sgroup},
        {"HKLST 1 0 0 1", Keyword::hklst},
        {"HKLST3 0 0 1", Keyword::hklst},         // column 6 is free
        {" HKLST 1 0 0", Keyword::unknown},       // only columns 1-5 are searched
        {"SHELL 1 3. 40.", Keyword::shell},
        {" SHELL 1 3. 40.", Keyword::shell},      // starting in column 2 is still SHELL
        {"  SHEL", Keyword::unknown},
        {"DSCAN1", Keyword::dscan1},
        {"DSCAN2", Keyword::dscan2},
        {"HKLORD", Keyword::hklord},
        {"ALLSTD", Keyword::allstd},
        {"GONCON", Keyword::goncon},
        {"SCANS1", Keyword::scans1},
        {"SCANS2", Keyword::scans2},
        {"OFFSET", Keyword::offset},
        {"DIFNAM", Keyword::difnam},
        {"COMPOR", Keyword::compor},
        {"CONFIG", Keyword::config},
        {"\tCONFIG", Keyword::unknown},
    };
    // The text is printed in quotes on failure, so empty and blank-led cases can be told apart.
    for (const auto& [text, kw] : cases)
        EXPECT_EQ(profile::classify(profile::record_of(text)), kw) << '"' << text << '"';
}

TEST(ReadProf, RecordIsCutAtColumn100Or154AndLosesItsCarriageReturn) {
    // With the record cut at column 100, the 200 digits of GONCON leave 94 of them in the record.
    const std::string long_line = "GONCON" + std::string(200, '1');
    EXPECT_EQ(profile::record_of(long_line).size(), 100u);
    // UBTRAN alone keeps columns up to 154, because its name is read from columns 115-154.
    EXPECT_EQ(profile::record_of("ubtran" + std::string(200, '1')).size(), 154u);
    // The carriage return is dropped before padding, so "park\r" becomes PARK plus 96 blanks
    // rather than keeping a stray character in column 5.
    EXPECT_EQ(profile::record_of("park\r"), "PARK" + std::string(96, ' '));
    // Only columns 1 to 6 are turned to capitals.
    EXPECT_EQ(profile::record_of("difnamMy Name").substr(0, 13), "DIFNAMMy Name");
}

TEST(ReadProf, UnrecognisedLinesAreReportedAndSkipped) {
    test::Env env;
    // The minimal profile already holds motors 1-4. The bad lines come after it, so none of them
    // can change a loaded motor.
    read_profile(env, minimal() + joined({"CONTROl   2", "SHEL 1", " HKLST 1 1 0 0 1", "MOTOR9  9,   1.", "MOTOR   1,  1."}));
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    // A keyword message quotes the record's columns 1-6, hence "CONTRO" and " HKLST". A motor
    // message quotes the character in column 6, and "MOTOR " has a blank there, which is reported
    // as 0.
    EXPECT_EQ(env.win().console_texts(),
              (Lines{" **** UNRECOGNISED KEYWORD CONTRO IN PROFILE FILE - IGNORED",
                     " **** UNRECOGNISED KEYWORD SHEL 1 IN PROFILE FILE - IGNORED",
                     " **** UNRECOGNISED KEYWORD  HKLST IN PROFILE FILE - IGNORED",
                     " ****UNRECOGNISED MOTOR NUMBER 9 IN PROFILE FILE - IGNORED",
                     " ****UNRECOGNISED MOTOR NUMBER 0 IN PROFILE FILE - IGNORED"}));
    EXPECT_EQ(env.experiment_log().size(), 5u);  // also in the experiment log
    // Neither MOTOR line is counted, so the count stays at the four motors of the minimal profile.
    EXPECT_EQ(MOTCOM.NMOTORS, 4);
    // The HKLST line that starts in column 2 is skipped entirely, so standard 1 keeps its zero.
    EXPECT_EQ(DCCOM.IHKSTD(1, 1), 0);
}

// ---------------------------------------------------------------------------
// Values of every keyword

struct ValueCase {
    const char* name;
    // The text is added after the minimal profile, so the motors and CONTROL line are always
    // present and each case tests one keyword's fields alone.
    std::string lines;                // appended to the minimal profile
    // Run after the reading, inside the case's trace, to check the fields the lines should have
    // filled.
    std::function<void()> check;
};

TEST(ReadProf, EveryKeywordFillsItsFields) {
    const ValueCase cases[] = {
        {"CONFIG twelve fields of 5 from column 7",
         fields("CONFIG", 7, 5, {"1", "-1", "-2", "3", "1", "6", "2", "0", "3", "4", "250", "5"}),
         [] {
             // The first four CONFIG fields are the circle parities, stored as reals. The fields
             // after them go to the MOTCOM flags in order, up to the shutter read-back in the
             // twelfth field.
             EXPECT_EQ(ANGCOM.PARITY(1), 1.0f);
             EXPECT_EQ(ANGCOM.PARITY(2), -1.0f);
             EXPECT_EQ(ANGCOM.PARITY(3), -1.0f);
             EXPECT_EQ(ANGCOM.PARITY(4), 1.0f);
             EXPECT_EQ(MOTCOM.OMEGA_RELATIVE, 1);
             EXPECT_EQ(MOTCOM.CONFIG_6, 6);
             EXPECT_EQ(MOTCOM.MONO_PRESENT, 2);
             EXPECT_EQ(MOTCOM.SLITS_MOTORIZED, 0);
             EXPECT_EQ(MOTCOM.HALF_SLITS_FITTED, 3);
             EXPECT_EQ(MOTCOM.FILTER_FITTED, 4);
             EXPECT_EQ(MOTCOM.SHUTTER_DELAY, 250);
             EXPECT_EQ(MOTCOM.SHUTTER_READABLE, 5);
         }},
        {"GONCON", fields("GONCON", 7, 10, {"173.5", "290"}),
         [] {
             EXPECT_EQ(GONCOM.GONCON(1), 173.5f);
             EXPECT_EQ(GONCOM.GONCON(2), 290.0f);
         }},
        {"SCANS1 eight reals", fields("SCANS1", 7, 10, {"20.", "5.", "4.", "2000.", "0.8", "0.3", "1.5", "2.5"}),
         [] {
             EXPECT_EQ(CENTCOM.CEN_MIN_RATE, 20.0f);
             EXPECT_EQ(CENTCOM.CEN_MAXMIN_RATIO, 5.0f);
             EXPECT_EQ(CENTCOM.CEN_MAX_TIME, 4.0f);
             EXPECT_EQ(CENTCOM.CEN_REQ_COUNTS, 2000.0f);
             EXPECT_EQ(CENTCOM.CEN_OMEGA_WIDTH(1), 0.8f);
             EXPECT_EQ(CENTCOM.CEN_OMEGA_WIDTH(2), 0.3f);
             EXPECT_EQ(CENTCOM.CEN_SLITS(1), 1.5f);
             EXPECT_EQ(CENTCOM.CEN_SLITS(2), 2.5f);
         }},
        {"SCANS2 mixed fields",
         at(at(fields("SCANS2", 7, 5, {"11", "25", "1", "1", "1"}) + fields("", 1, 10, {"1.5", "0.6", "0.25", "0.5"}),
               72, "    1"),
            77, "      -30."),
         [] {
             // The SCANS2 line holds five 5-wide integers in columns 7-31, four 10-wide reals in
             // columns 32-71, a 5-wide switch in columns 72-76 and a real in columns 77-86. A
             // third integer of 1 sets FIT_PARABOLA.
             EXPECT_EQ(CENTCOM.CEN_CHI_STEPS, 11);
             EXPECT_EQ(CENTCOM.CEN_FINAL_STEPS, 25);
             EXPECT_TRUE(CENTCOM.FIT_PARABOLA);
             EXPECT_EQ(CENTCOM.CEN_SKIP_2TH, 1);
             EXPECT_EQ(CENTCOM.FIT_ETA_REFINE, 1);
             EXPECT_EQ(CENTCOM.CEN_CHI_WIDTH, 1.5f);
             EXPECT_EQ(CENTCOM.CEN_FINAL_WIDTH(1), 0.6f);
             EXPECT_EQ(CENTCOM.CEN_FINAL_WIDTH(2), 0.25f);
             EXPECT_EQ(CENTCOM.FIT_ETA, 0.5f);
             EXPECT_EQ(CENTCOM.FIT_RATIO_REFINE, 1);
             // The -30. given in columns 77-86 is stored as its absolute value.
             EXPECT_EQ(CENTCOM.FIT_RATIO_MIN2TH, 30.0f);  // made positive
         }},
        {"SCANS2 ratio minimum without a point has five implied decimals",
         at(at(fields("SCANS2", 7, 5, {"11", "25", "2"}), 72, "    1"), 77, "        30"),
         [] {
             EXPECT_FALSE(CENTCOM.FIT_PARABOLA);  // switch 2 is not 1
             // A number without a decimal point gets five implied decimals: 30 becomes 30 × 10^-5
             // = 0.0003.
             EXPECT_FLOAT_EQ(CENTCOM.FIT_RATIO_MIN2TH, 0.0003f);
         }},
        {"SCANS2 ratio switch other than 1",
         at(at(fields("SCANS2", 7, 5, {"11"}), 72, "    2"), 77, "       30."),
         [] {
             // With a switch of 2 instead of 1, refinement is off and the minimum becomes 180,
             // whatever the 30. in columns 77-86 says.
             EXPECT_EQ(CENTCOM.FIT_RATIO_REFINE, 0);
             EXPECT_EQ(CENTCOM.FIT_RATIO_MIN2TH, 180.0f);
         }},
        {"WAVEL two wavelengths", fields("WAVEL", 7, 5, {"2"}) + fields("", 1, 10, {"0.7093", "0.71359", "0.5"}),
         [] {
             // The count is a 5-wide integer in columns 7-11. The three reals follow in 10-wide
             // fields at columns 12-41.
             EXPECT_EQ(WAVECOM.NWAVEL, 2);
             EXPECT_EQ(WAVECOM.WAVEL1, 0.7093f);
             EXPECT_EQ(WAVECOM.WAVEL2, 0.71359f);
             EXPECT_EQ(WAVECOM.WAVRATIO, 0.5f);
         }},
        {"WAVEL with one wavelength has no ratio",
         fields("wavel", 7, 5, {"1"}) + fields("", 1, 10, {"1.54056", "1.54439", "0.5"}),
         [] {
             EXPECT_EQ(WAVECOM.WAVEL1, 1.54056f);
             // With a count of 1 the ratio is stored as 0, even though the line gives 0.5.
             EXPECT_EQ(WAVECOM.WAVRATIO, 0.0f);
         }},
        {"MONOC", "WAVEL     1    0.7093\n" + fields("MONOC", 7, 10, {"12.16", "7."}) + "   -1",
         [] {
             EXPECT_EQ(MONOCOM.MONO_2TH, 12.16f);
             EXPECT_EQ(MONOCOM.MONO_VAL2, 7.0f);
             EXPECT_EQ(MONOCOM.MONO_SIGN, -1);
         }},
        {"VIEW tenth value from columns 97 to 100 only",
         fields("VIEW", 7, 10, {"1.", "2.", "3.", "4.", "5.", "6.", "7.", "8.", "9."}) + "  10.5678 ",
         [] {
             // Nine 10-wide fields fill columns 7-96. The tenth field is only columns 97-100,
             // since the record ends at 100, so "  10.5678 " is read as "  10".
             EXPECT_EQ(PARKCOM.VIEW_POS(1), 1.0f);
             EXPECT_EQ(PARKCOM.VIEW_POS(9), 9.0f);
             EXPECT_EQ(PARKCOM.VIEW_POS(10), 10.0f);  // columns 97-100 hold "  10"
         }},
        {"PARK and OFFSET", fields("PARK", 7, 10, {"", "-5.5"}) + "\n" + fields("OFFSET", 7, 10, {"0.012", "", "", "-1."}),
         [] {
             // A blank field is read as 0.
             EXPECT_EQ(PARKCOM.PARK_POS(1), 0.0f);
             EXPECT_EQ(PARKCOM.PARK_POS(2), -5.5f);
             EXPECT_EQ(PARKCOM.OFFSETS(1), 0.012f);
             EXPECT_EQ(PARKCOM.OFFSETS(4), -1.0f);
         }},
        {"PHOTO stores five values", fields("PHOTO", 7, 10, {"1.", "2.", "3.", "4.", "5.", "6.", "7.", "8.", "9."}),
         [] {
             // The line holds nine values but only the first five are stored. The sixth keeps the
             // -99 set before the reading.
             EXPECT_EQ(PARKCOM.PHOTO_POS(5), 5.0f);
             EXPECT_EQ(PARKCOM.PHOTO_POS(6), -99.0f);  // left as it was before the reading
         }},
        {"FILMD", fields("FILMD", 7, 10, {"60.5"}), [] { EXPECT_EQ(PARKCOM.FILMD, 60.5f); }},
        {"DIFNAM keeps its case and leading blanks, 60 columns",
         "DIFNAM  My Diffractometer" + std::string(40, ' ') + "XYZ",
         [] { EXPECT_EQ(IDENTCOM.DIFNAME, "  My Diffractometer" + std::string(40, ' ') + "X"); }},
        {"COMPOR ten fields of 5 from column 8",
         fields("COMPOR", 8, 5, {"2", "3", "19200", "2", "7", "2", "2", "1", "1500", "40"}),
         [] {
             // COMPOR's ten 5-wide integers start one column later than CONFIG's, filling columns
             // 8-57.
             EXPECT_EQ(PORTCOM.COMM_METHOD, 2);
             EXPECT_EQ(PORTCOM.COM_PORT, 3);
             EXPECT_EQ(PORTCOM.COM_BAUD, 19200);
             EXPECT_EQ(PORTCOM.COM_PARITY, 2);
             EXPECT_EQ(PORTCOM.COM_DATABITS, 7);
             // The sixth field (2) is read but stop bits stay at their starting 0.
             EXPECT_EQ(PORTCOM.COM_STOPBITS, 0);  // read, not stored
             EXPECT_EQ(PORTCOM.IN_TERMINATOR, 2);
             EXPECT_EQ(PORTCOM.OUT_TERMINATOR, 1);
             EXPECT_EQ(PORTCOM.READ_TIMEOUT, 1500);
             EXPECT_EQ(PORTCOM.SEND_READ_DELAY, 40);
         }},
        {"COMPOR corrections", fields("COMPOR", 8, 5, {"1", "1", "9600", "0", "8", "0", "", "7", "1000", "-5"}),
         [] {
             // A blank input terminator becomes 3, an output terminator of 7 becomes 3, and a
             // negative delay of -5 becomes 0.
             EXPECT_EQ(PORTCOM.IN_TERMINATOR, 3);   // blank
             EXPECT_EQ(PORTCOM.OUT_TERMINATOR, 3);  // outside 1 to 3
             EXPECT_EQ(PORTCOM.SEND_READ_DELAY, 0);
         }},
        {"COMPOR bad output terminator leaves a good input terminator",
         fields("COMPOR", 8, 5, {"1", "1", "9600", "0", "8", "0", "1", "0"}),
         [] {
             // The terminators are checked one at a time: the valid 1 is kept while the 0 beside
             // it becomes 3.
             EXPECT_EQ(PORTCOM.IN_TERMINATOR, 1);
             EXPECT_EQ(PORTCOM.OUT_TERMINATOR, 3);
         }},
        {"NOSHUT disables the shutter read-back", fields("CONFIG", 7, 5, {"1", "1", "1", "1", "1", "", "", "", "", "", "", "1"}) + "\nNOSHUT",
         [] {
             // NOSHUT comes after CONFIG and clears the read-back that CONFIG's twelfth field had
             // set to 1.
             EXPECT_EQ(MOTCOM.NOSHUT, 1);
             EXPECT_EQ(MOTCOM.SHUTTER_READABLE, 0);
         }},
        {"UBTRAN implied decimals and the name in columns 115-154",
         at(fields("UBTRAN", 7, 12, {"100000", "200000", "0.", "0.", "-1.", "0.", "0.", "0.", "50000"}), 115,
            "a to -a " + std::string(32, '.') + "cut"),
         [] {
             // Nine 12-wide fields fill columns 7-114 and the name fills columns 115-154. Numbers
             // without a point get five implied decimals: 100000 → 1.0, 200000 → 2.0, 50000 → 0.5.
             // The name is exactly 40 characters, so "cut" falls past column 154 and is lost.
             EXPECT_EQ(TRANCOM.NTRANUB, 1);
             EXPECT_EQ(TRANCOM.TRANUB(1, 1, 1), 1.0f);
             EXPECT_EQ(TRANCOM.TRANUB(1, 2, 2), -1.0f);
             EXPECT_EQ(TRANCOM.TRANUB(1, 3, 3), 0.5f);
             EXPECT_EQ(TRANCOM.TRANUB(1, 1, 2), 2.0f);  // row by row
             EXPECT_EQ(TRANCOM.TRANUB(1, 2, 1), 0.0f);
             EXPECT_EQ(TRANCOM.TRANUB_NAME(1), "a to -a " + std::string(32, '.'));
         }},
        {"DISPLAY four implied decimals", fields("DISPLAY", 8, 10, {"6", "6.0"}),
         [] {
             // DISPLAY's fields start in column 8 and are 10 wide. "6" has no point and gets four
             // implied decimals (0.0006), while "6.0" is taken as written.
             EXPECT_FLOAT_EQ(CHARCOM.PLOT_CHARSIZE(1), 0.0006f);
             EXPECT_EQ(CHARCOM.PLOT_CHARSIZE(2), 6.0f);
         }},
        {"no DISPLAY line gives 6 by 12", "",
         [] {
             // With no DISPLAY line, the character size starts at 6 by 12.
             EXPECT_EQ(CHARCOM.PLOT_CHARSIZE(1), 6.0f);
             EXPECT_EQ(CHARCOM.PLOT_CHARSIZE(2), 12.0f);
         }},
        {"SGROUP symbol interpreted", "SGROUP   99C 2/c",
         [] {
             // The space group symbol is stored in lower case. The lattice number 99 read from the
             // line is replaced by one derived from the symbol, and the centring flag is likewise
             // derived from it.
             EXPECT_EQ(SYMCOM.SPG, "c 2/c");
             EXPECT_EQ(SYMCOM.NLAT, 1);  // the 99 read is replaced
             EXPECT_EQ(SYMCOM.ICENT, 1);
         }},
        {"commas end fixed fields early",
         "GONCON1.5,2.5\nDISPLAY6,12\nMOTOR5  5,100.,,,,,0.5,9.", [] {
             // A comma ends a field before its full width, and the next field starts right after
             // the comma. So "DISPLAY6,12" gives 0.0006 and 0.0012 by the four implied decimals.
             // In the MOTOR5 line, the four empty fields between commas are skipped over, which
             // makes 0.5 and 9. the sixth and seventh values.
             EXPECT_EQ(GONCOM.GONCON(1), 1.5f);
             EXPECT_EQ(GONCOM.GONCON(2), 2.5f);
             EXPECT_FLOAT_EQ(CHARCOM.PLOT_CHARSIZE(1), 0.0006f);
             EXPECT_FLOAT_EQ(CHARCOM.PLOT_CHARSIZE(2), 0.0012f);
             EXPECT_EQ(MOTCOM.STPDG(5), 100.0f);
             EXPECT_EQ(MOTCOM.LIMITS(5, 1), 0.5f);
             EXPECT_EQ(MOTCOM.LIMITS(5, 2), 9.0f);
         }},
        {"blanks inside a numeric field are ignored", fields("FILMD", 7, 10, {"6 0. 5"}),
         [] { EXPECT_EQ(PARKCOM.FILMD, 60.5f); }},
        {"DSCAN1 and DSCAN2 free-format",
         "DSCAN1 1.2,0.35\nDSCAN2 2 1 0.02 1.0 0 20.0 1 0 10.0 0 3.0 1", [] {
             // DSCAN1 is read free-format and separated here by a comma. DSCAN2 gives twelve
             // values separated by blanks.
             EXPECT_EQ(DCCOM.SCANWA, 1.2f);
             EXPECT_EQ(DCCOM.SCANWB, 0.35f);
             EXPECT_EQ(DCCOM.SCAN(1), 2.0f);
             EXPECT_EQ(DCCOM.SCAN(3), 0.02f);
             EXPECT_EQ(DCCOM.SCAN(12), 1.0f);
         }},
        {"DSCAN2 missing values stay", "DSCAN2 1,,0.05", [] {
             // The empty field between commas leaves SCAN(2) at its preset -7. The line ends after
             // three values, so SCAN(4) onward are not touched.
             EXPECT_EQ(DCCOM.SCAN(1), 1.0f);
             EXPECT_EQ(DCCOM.SCAN(2), -7.0f);
             EXPECT_EQ(DCCOM.SCAN(3), 0.05f);
             EXPECT_EQ(DCCOM.SCAN(4), -7.0f);
         }},
        {"HKLORD and ALLSTD", "HKLORD -1 1 0 1 0 1 3 2 1\nALLSTD 3 100", [] {
             // The first six numbers fill HKLR and the next three fill IORDER. ALLSTD gives the
             // number of standards and their interval.
             EXPECT_EQ(DCCOM.HKLR(1), -1);
             EXPECT_EQ(DCCOM.HKLR(6), 1);
             EXPECT_EQ(DCCOM.IORDER(1), 3);
             EXPECT_EQ(DCCOM.IORDER(3), 1);
             EXPECT_EQ(DCCOM.NSTD, 3);
             EXPECT_EQ(DCCOM.NSTDINT, 100);
         }},
        {"HKLST fills the standard it names", "HKLST 2 1 -2 3 1\nHKLST55 0 4", [] {
             // The first number names the standard and the next four are h, k, l and the use flag.
             // In "HKLST55 0 4" the 5 in column 6 is passed over, so the standard is the 5 in
             // column 7, with h = 0 and k = 4.
             EXPECT_EQ(DCCOM.IHKSTD(1, 2), 1);
             EXPECT_EQ(DCCOM.IHKSTD(2, 2), -2);
             EXPECT_EQ(DCCOM.IHKSTD(3, 2), 3);
             EXPECT_EQ(DCCOM.IUSE_STD(2), 1);
             EXPECT_EQ(DCCOM.IHKSTD(1, 5), 0);
             EXPECT_EQ(DCCOM.IHKSTD(2, 5), 4);
             EXPECT_EQ(DCCOM.IHKSTD(3, 5), -7);  // missing at the end of the line: unchanged
             EXPECT_EQ(DCCOM.IUSE_STD(5), -7);
         }},
        {"SHELL fills the shell it names", " SHELL 10 40. 50.5 1\nSHELL 1 3.0", [] {
             // Shell 10 is accepted here, while 11 is refused in the out-of-range test. The second
             // line gives only one limit, so SHELL(2, 1) keeps its -7.
             EXPECT_EQ(DCCOM.SHELL(1, 10), 40.0f);
             EXPECT_EQ(DCCOM.SHELL(2, 10), 50.5f);
             EXPECT_EQ(DCCOM.ISHELL(10), 1);
             EXPECT_EQ(DCCOM.SHELL(1, 1), 3.0f);
             EXPECT_EQ(DCCOM.SHELL(2, 1), -7.0f);
         }},
        {"free-format values beyond column 80 are not seen", at("ALLSTD 4", 80, "5 6"), [] {
             // Free-format reading stops at column 80. The blank in column 81 and the 6 in column
             // 82 are never seen.
             EXPECT_EQ(DCCOM.NSTD, 4);
             EXPECT_EQ(DCCOM.NSTDINT, 5);  // column 80 holds the 5; the 6 is beyond
         }},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Env gives each case its own directory and cleared window. The presets below are
        // placed after the Env is created and just before reading, so they show what the reading
        // leaves alone.
        test::Env env;
        // Values that the profile line must leave alone show as -99 / -7.
        PARKCOM.PHOTO_POS.fill(-99.0f);
        DCCOM.SCAN.fill(-7.0f);
        DCCOM.IHKSTD(3, 5) = -7;
        DCCOM.IUSE_STD(5) = -7;
        DCCOM.SHELL(2, 1) = -7.0f;
        read_profile(env, minimal() + c.lines + "\n");
        // Every value case must load silently: not fatal, and with no console message.
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
        EXPECT_EQ(env.win().console_texts(), Lines{});
        c.check();
    }
}

TEST(ReadProf, LaterLinesOverwriteAndUbtranKeepsTen) {
    test::Env env;
    // The same family named again after the motors changes nothing.
    std::string text = minimal() + "FILMD       50.\nFILMD       70.\nCONTROL         2\n";
    // Eleven UBTRAN lines, each holding its number in the first field, show which line becomes the
    // tenth entry.
    for (int n = 1; n <= 11; ++n)
        text += at(fields("UBTRAN", 7, 12, {std::to_string(n) + "."}), 115, "preset " + std::to_string(n)) + "\n";
    read_profile(env, text);
    EXPECT_EQ(PARKCOM.FILMD, 70.0f);
    EXPECT_EQ(TRANCOM.NTRANUB, 10);
    EXPECT_EQ(TRANCOM.TRANUB(10, 1, 1), 10.0f);
    EXPECT_EQ(TRANCOM.TRANUB_NAME(10), "preset 10");
    // The table holds ten entries. The eleventh line is discarded without any console message.
    EXPECT_EQ(env.win().console_texts(), Lines{});  // the eleventh is dropped without a word
}

TEST(ReadProf, StartingValuesAreSetAtEachReading) {
    test::Env env;
    // These fields are dirtied before reading to show that each reading sets them back to their
    // starting values.
    MOTCOM.NOSHUT = 1;
    MOTCOM.MONO_PRESENT = 1;
    MONOCOM.MONO_SIGN = 1;
    PARKCOM.PARK_POS(3) = 5.0f;
    PARKCOM.FILMD = 42.0f;  // not among them: kept
    read_profile(env, minimal());
    EXPECT_EQ(MOTCOM.NOSHUT, 0);
    EXPECT_EQ(MOTCOM.MONO_PRESENT, 0);
    EXPECT_EQ(MONOCOM.MONO_SIGN, 0);
    EXPECT_EQ(PARKCOM.PARK_POS(3), 0.0f);
    EXPECT_EQ(PARKCOM.FILMD, 42.0f);
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
}

TEST(ReadProf, WindowsLineEndingsAreAccepted) {
    test::Env env;
    std::string text;
    std::string profile = minimal() + "DIFNAM Lab\n";
    // The minimal fixture must contain this exact 17-character CONTROL line; otherwise find
    // returns npos and replace throws. The line is changed to family 6 here.
    profile.replace(profile.find("CONTROL         2"), 17, "CONTROL         6");
    for (char c : profile) {
        // Every newline is preceded by a carriage return, so each line, the last one included,
        // ends in CR LF.
        if (c == '\n') text += '\r';
        text += c;
    }
    read_profile(env, text);
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(CTRLCOM.INTERFACE_TYPE, 6);
    // DIFNAM's value starts in column 7, so the blank after the keyword is kept and the carriage
    // return is not.
    EXPECT_EQ(IDENTCOM.DIFNAME, " Lab");
}

// ---------------------------------------------------------------------------
// MOTOR lines

TEST(ReadProf, MotorLineGivesAxisNameValuesAndCount) {
    test::Env env;
    // This profile has no minimal() part: it names CONTROL 1 itself before its motors, and CONFIG
    // gives the four parities.
    read_profile(env, joined({"CONTROL         1", "CONFIG    1    1    1    1",
                              "MOTOR1   3,  1000.0    4000.0     200.0    1500.0     400.0     -10.0     110.0",
                              "MOTOR2 x 1,  1000.0", "MOTOR3 ab2,  1000.0", "MOTOR4  4,   1000.0"}));
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    // The axis name is the character just before the comma. "3," gives '3', " x 1," gives '1' and
    // "ab2," gives '2', whatever comes before that character.
    EXPECT_EQ(MNAMCOM.MNAME(1), '3');
    EXPECT_EQ(MNAMCOM.MNAME(2), '1');
    EXPECT_EQ(MNAMCOM.MNAME(3), '2');
    EXPECT_EQ(MOTCOM.NMOTORS, 4);
    EXPECT_EQ(MOTCOM.STPDG(1), 1000.0f);
    EXPECT_EQ(MOTCOM.RATES(1, 2), 200.0f);
    EXPECT_EQ(MOTCOM.LIMITS(1, 1), -10.0f);
    EXPECT_EQ(MOTCOM.HARDLIMITS(1, 2), 110.0f);
    // JMOTOR maps an axis back to its motor: axis 3 holds motor 1, and axis 1 holds motor 2.
    EXPECT_EQ(JMOTOR(3), 1);  // SMC9000: motor 1 on axis 3
    EXPECT_EQ(JMOTOR(1), 2);
}

TEST(ReadProf, MotorLinesThatWouldCorruptTheTableAreRefused) {
    {   // Before the CONTROL line the family is not known, so nothing could be stored.
        test::Env env;
        // MOTOR1 comes before CONTROL, so it is refused. Motors 2-4 come after and are stored,
        // which leaves three.
        read_profile(env, joined({"CONFIG    1    1    1    1", "MOTOR1  1,     400.0", "CONTROL         2",
                                  "MOTOR2  2,     400.0", "MOTOR3  3,     400.0", "MOTOR4  4,     400.0"}));
        EXPECT_EQ(env.win().console_texts(),
                  (Lines{" **** MOTOR 1 BEFORE THE CONTROL LINE IN PROFILE FILE - IGNORED"}));
        // IMOTOR(1) stays 0, and at the end of the file that missing motor makes the reading
        // fatal.
        EXPECT_EQ(MOTCOM.IMOTOR(1), 0);
        EXPECT_EQ(MOTCOM.NMOTORS, 3);
        EXPECT_EQ(FLOWCOM.IFATAL, 1);  // motor 1 is then missing
        EXPECT_EQ(error_boxes(env), (Lines{"  ***** PARAMETERS FOR MOTOR 1 NOT RECORDED" + HALTED}));
    }
    {   // A second line for a motor would count it twice.
        test::Env env;
        // The second MOTOR2 line is refused whole, so the 400 from the minimal profile stays and
        // the count does not rise to 5.
        read_profile(env, minimal() + "MOTOR2  2,     800.0\n");
        EXPECT_EQ(env.win().console_texts(), (Lines{" **** MOTOR 2 REPEATED IN PROFILE FILE - IGNORED"}));
        EXPECT_EQ(MOTCOM.NMOTORS, 4);
        EXPECT_EQ(MOTCOM.STPDG(2), 400.0f);
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
    }
}

TEST(ReadProf, MotorErrorFromTheControllerFamilyDoesNotStopTheReading) {
    test::Env env;
    // Under family 7, two motors given the same axis name '1' make the family report an error. The
    // DIFNAM line after them shows whether reading went on.
    read_profile(env, joined({"CONTROL         7", "CONFIG    1    1    1    1", "MOTOR1  1,   1000.0",
                              "MOTOR2  1,   1000.0", "MOTOR3  3,   1000.0", "MOTOR4  4,   1000.0", "DIFNAMread on"}));
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(error_boxes(env), (Lines{"Error in motorname decoding"}));
    // The error is fatal, yet every line is still read: motor 2 is counted and DIFNAM is filled.
    EXPECT_EQ(MOTCOM.NMOTORS, 4);  // the motor is still accepted
    EXPECT_EQ(IDENTCOM.DIFNAME, "read on");
}

// ---------------------------------------------------------------------------
// Failures

TEST(ReadProf, FatalConditionsEndTheReadingWithTheirMessage) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const std::string READ_ERROR = "ERROR READING DIFFRACTOMETER PROFILE FILE, THE LAST LINE READ IN WAS: ";
    // This line is 91 characters long and the letter x sits in GONCON's first field. The message
    // quotes only the first 80 characters.
    const std::string long_bad = "GONCON    x" + std::string(80, '9');
    // Each case must stop with exactly one error box. Only the parity case adds a DIFNAM line
    // after the faulty one, to show that reading ended there.
    const Case cases[] = {
        {"empty file", "", "  ***** PARAMETERS FOR MOTOR 1 NOT RECORDED" + HALTED},
        {"no motor lines", "CONTROL         2\nCONFIG    1    1    1    1\n",
         "  ***** PARAMETERS FOR MOTOR 1 NOT RECORDED" + HALTED},
        {"motor 6 needed with motorised slits",
         minimal() + fields("CONFIG", 7, 5, {"1", "1", "1", "1", "", "", "", "1"}) + "\nMOTOR5  5,  100.\n",
         "  ***** PARAMETERS FOR MOTOR 6 NOT RECORDED" + HALTED},
        {"blank parity", minimal() + "CONFIG    1    1         1\nDIFNAM not read\n",
         " ***** FATAL ERROR READING PARITY  DATA IN DIFPROF FILE"},
        {"no CONTROL line", "CONFIG    1    1    1    1\n", "  ***** PARAMETERS FOR MOTOR 1 NOT RECORDED" + HALTED},
        {"CONTROL 0", "CONTROL         0\n", " ***** ERROR IN DIFPROF.DAT. INTERFACE NOT SPECIFIED" + HALTED},
        {"CONTROL of no known family", "CONTROL         3\n",
         " ***** ERROR IN DIFPROF.DAT. UNKNOWN INTERFACE TYPE 3" + HALTED},
        {"CONTROL of another family after the motors", minimal() + "CONTROL         1\n",
         " ***** ERROR IN DIFPROF.DAT. INTERFACE CHANGED AFTER MOTOR LINES" + HALTED},
        {"COMPOR with a back end that does not exist",
         minimal() + fields("COMPOR", 8, 5, {"3", "1", "9600", "0", "8", "0", "1", "1", "0", "0"}) + "\n",
         " ***** ERROR IN DIFPROF.DAT. UNKNOWN COMM METHOD 3 ON THE COMPOR LINE (1 TERMIOS, 2 ASIO)" + HALTED},
        {"letters in a fixed field", minimal() + long_bad + "\n", READ_ERROR + long_bad.substr(0, 80)},
        {"a real in an integer field", minimal() + "WAVEL   1.5\n", READ_ERROR + "WAVEL   1.5"},
        {"unreadable MONOC field", minimal() + "MONOC     12.1.6\n", READ_ERROR + "MONOC     12.1.6"},
        {"unreadable motor digit", minimal() + "MOTORA  1,   400.\n", READ_ERROR + "MOTORA  1,   400."},
        {"MOTOR line without its comma", minimal() + "motor5  5    400.\n", READ_ERROR + "MOTOR5  5    400."},
        {"unreadable motor value", minimal() + "MOTOR5  5,   400.0  x\n", READ_ERROR + "MOTOR5  5,   400.0  x"},
        {"unreadable free-format value", minimal() + "ALLSTD 2.5 100\n", READ_ERROR + "ALLSTD 2.5 100"},
        {"NaN in a free-format value", minimal() + "DSCAN1 nan 1\n", READ_ERROR + "DSCAN1 nan 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Env env;
        read_profile(env, c.text);
        EXPECT_EQ(FLOWCOM.IFATAL, 1);
        EXPECT_EQ(error_boxes(env), Lines{c.error});
        // DIFNAM is empty at the start, so any line read after the fatal one would fill it.
        EXPECT_EQ(IDENTCOM.DIFNAME, "");  // nothing after the fatal line was read
    }
}

TEST(ReadProf, MissingFileIsFatal) {
    test::Env env;
    // No DIFPROF.DAT has been written in this Env's directory, so opening the file fails.
    READ_DIFPROF();
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(error_boxes(env), (Lines{"ERROR OPENING DIFFRACTOMETER PROFILE FILE " + env.dir() +
                                       "DIFPROF.DAT (the program directory is given with --system-dir DIR)"}));
}

TEST(ReadProf, OutOfRangeStandardAndShellNumbersAreRefused) {
    test::Env env;
    // Standards 6 and 0 and shells 11 and -1 are refused, while standard 5 and shell 10 are
    // accepted in the value test. A bare "HKLST" line is reported as standard 0.
    read_profile(env, minimal() + joined({"HKLST 6 1 1 1 1", "HKLST 0 1 1 1 1", "HKLST", "SHELL 11 3. 40. 1",
                                         "SHELL -1 3. 40. 1"}));
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    EXPECT_EQ(env.win().console_texts(),
              (Lines{" **** STANDARD NUMBER 6 OUT OF RANGE IN PROFILE FILE - IGNORED",
                     " **** STANDARD NUMBER 0 OUT OF RANGE IN PROFILE FILE - IGNORED",
                     " **** STANDARD NUMBER 0 OUT OF RANGE IN PROFILE FILE - IGNORED",
                     " **** SHELL NUMBER 11 OUT OF RANGE IN PROFILE FILE - IGNORED",
                     " **** SHELL NUMBER -1 OUT OF RANGE IN PROFILE FILE - IGNORED"}));
    // Nothing written anywhere in the tables.
    EXPECT_EQ(DCCOM.IHKSTD, (Arr2<int32_t, 3, NSTD_MAX>{}));
    // Each table is compared with a value-initialised array, so one stray write anywhere would
    // fail the test.
    EXPECT_EQ(DCCOM.IUSE_STD, (Arr1<int32_t, NSTD_MAX>{}));
    EXPECT_EQ(DCCOM.SHELL, (Arr2<float, 2, NSHELL_MAX>{}));
    EXPECT_EQ(DCCOM.ISHELL, (Arr1<int32_t, NSHELL_MAX>{}));
}

// ---------------------------------------------------------------------------
// Monochromator

TEST(ReadProf, MonochromatorShift) {
    struct Case {
        std::string monoc;
        std::string wavel;
        float shift;
        bool error_line;
    };
    // Two wavelengths at columns 12-31 give the ratio that the shift is computed from.
    const std::string mo = fields("WAVEL", 7, 5, {"2"}) + fields("", 1, 10, {"0.70930", "0.71359"});
    // Reference values by Bragg's law in double precision.
    const Case cases[] = {
        {fields("MONOC", 7, 10, {"12.16", ""}) + "    1", mo, 0.0369131f, false},
        {fields("MONOC", 7, 10, {"12.16", ""}) + "   -1", mo, -0.0369131f, false},
        {fields("MONOC", 7, 10, {"-12.16", ""}) + "    1", mo, 12.1969131f, false},  // half angle keeps its sign
        {fields("MONOC", 7, 10, {"12.16", ""}) + "    0", mo, 0.0f, false},
        {fields("MONOC", 7, 10, {"12.16", ""}) + "    1", "", 0.0f, true},  // no wavelength: no division by 0
        {fields("MONOC", 7, 10, {"170.", ""}) + "    1", fields("WAVEL", 7, 5, {"2"}) + fields("", 1, 10, {"1.", "2."}),
         0.0f, true},  // no angle has that sine
    };
    // The cases show that a sign of -1 negates the shift and 0 zeroes it. A missing wavelength, or
    // an angle no wavelength ratio can reach, prints the error line and stores 0. None of these
    // stops the reading.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.monoc + " / " + c.wavel);
        test::Env env;
        // The preset 99 shows whether the shift was written. Each case here overwrites it, with 0
        // in the error cases.
        MONOCOM.MONO_SHIFT = 99.0f;
        read_profile(env, minimal() + c.wavel + "\n" + c.monoc + "\n");
        EXPECT_NEAR(MONOCOM.MONO_SHIFT, c.shift, 2e-6f);
        EXPECT_EQ(env.win().console_texts(),
                  c.error_line ? Lines{" ***** ERROR IN MONOCHROMATOR INFORMATION"} : Lines{});
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
    }
}

TEST(ReadProf, MonochromatorWithoutAngleIsReportedAndTheStartGoesOn) {
    test::Env env;
    MONOCOM.MONO_SHIFT = 99.0f;
    // CONFIG's seventh field marks a monochromator as present, but the MONOC line leaves both
    // angle fields blank.
    read_profile(env, minimal() + fields("CONFIG", 7, 5, {"1", "1", "1", "1", "1", "", "1"}) + "\n" +
                          fields("MONOC", 7, 10, {"", ""}) + "    1\n");
    EXPECT_EQ(env.win().console_texts(), (Lines{" ***** ERROR IN MONOCHROMATOR INFORMATION"}));
    EXPECT_EQ(env.experiment_log(), (Lines{" ***** ERROR IN MONOCHROMATOR INFORMATION"}));
    // Unlike the error cases in the table, the shift is not written at all: the 99 survives.
    EXPECT_EQ(MONOCOM.MONO_SHIFT, 99.0f);  // not computed
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
}

// ---------------------------------------------------------------------------
// The example profiles shipped with the program

const std::string P4_HALT_WARNING = " The P4 interface cannot stop a moving motor: the halt closes the shutter only";

TEST(ReadProf, ExampleProfilesLoadWithoutError) {
    struct Case {
        const char* file;
        int32_t interface_type;
        int32_t motors;
    };
    // Each shipped profile is paired with its expected interface family and motor count.
    const Case cases[] = {{"DIFPROF.DAT", 7, 4},
                          {"DIFPROF_STADI4.DAT", 2, 4},
                          {"DIFPROF_P4.DAT", 6, 4},
                          {"DIFPROF_SMC9000.DAT", 1, 6},
                          {"DIFPROF_SMC9300.DAT", 7, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        test::Env env;
        // copy_file refuses an existing target. The fresh Env of each case guarantees that
        // DIFPROF.DAT is absent.
        std::filesystem::copy_file(RESOURCES / c.file, env.dir() + "DIFPROF.DAT");
        READ_DIFPROF();
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
        // The P4's halt closes the shutter only, which the operator is told.
        const Lines told = c.interface_type == 6 ? Lines{" **********WARNING**********", P4_HALT_WARNING} : Lines{};
        EXPECT_EQ(env.win().console_texts(), told);
        EXPECT_EQ(CTRLCOM.INTERFACE_TYPE, c.interface_type);
        EXPECT_EQ(MOTCOM.NMOTORS, c.motors);
        for (int m = 1; m <= 4; ++m) {
            EXPECT_EQ(MOTCOM.IMOTOR(m), 1);
            EXPECT_GT(MOTCOM.STPDG(m), 0.0f);
            EXPECT_GT(MOTCOM.SPEED(m, 1), 0.0f);
            // For the four circles, the lower limit must be below the upper. Motors 3 and 4 are
            // allowed to go up to 1 degree above it.
            EXPECT_LT(MOTCOM.LIMITS(m, 1), MOTCOM.LIMITS(m, 2) + (m >= 3 ? 1.0f : 0.0f));
        }
        EXPECT_FALSE(IDENTCOM.DIFNAME.empty());
        EXPECT_GT(WAVECOM.WAVEL1, 0.0f);
        EXPECT_TRUE(std::isfinite(MONOCOM.MONO_SHIFT));
        // All five profiles share these entries: two UBTRAN presets, space group p 21/c, a
        // character height of 12, an upper limit of 40 for shell 1, and k = 2 for standard 2.
        EXPECT_EQ(TRANCOM.NTRANUB, 2);
        EXPECT_EQ(SYMCOM.SPG, "p 21/c");
        EXPECT_EQ(CHARCOM.PLOT_CHARSIZE(2), 12.0f);
        EXPECT_GE(PORTCOM.IN_TERMINATOR, 1);
        EXPECT_EQ(DCCOM.SHELL(2, 1), 40.0f);
        EXPECT_EQ(DCCOM.IHKSTD(2, 2), 2);
    }
}

// PARK and EXIT drive every motor of the instrument to its park position:
// a park position outside its motor's own limits would be refused there,
// and the next start would find the motor unparked.  Fixed slits have no
// motor: their park values are their apertures, which the start takes as
// the slits' settings; centring refuses a slit 5 below 0.1 mm, and ZREF
// warns at every start when the slits are not at the centring's apertures.
TEST(ReadProf, ExampleProfilesParkEveryMotorWithinItsLimits) {
    int profiles = 0;
    // Every file in the resources folder that matches is tested, so a newly added example profile
    // is checked with no change to this test.
    for (const auto& entry : std::filesystem::directory_iterator(RESOURCES)) {
        const std::string file = entry.path().filename().string();
        // An rfind at position 0 checks for a DIFPROF prefix. The extension must be ".DAT" in
        // exactly that case.
        if (file.rfind("DIFPROF", 0) != 0 || entry.path().extension() != ".DAT") continue;
        ++profiles;
        SCOPED_TRACE(file);
        test::Env env;
        std::filesystem::copy_file(entry.path(), env.dir() + "DIFPROF.DAT");
        READ_DIFPROF();
        ASSERT_EQ(FLOWCOM.IFATAL, 0);
        // The four circles as PARK tests them.
        Arr1<float, 4> circles;
        for (int i = 1; i <= 4; ++i) circles(i) = PARKCOM.PARK_POS(i);
        // ierr starts at -1, so the test also fails if SOFTLIMITS never writes it.
        int32_t ierr = -1;
        // The four park positions are checked together, as a single set of circle angles.
        SOFTLIMITS(circles, 0, ierr);
        EXPECT_EQ(ierr, 0);
        // Every other motor against its own limits, as its drive tests it.
        for (int m = 5; m <= NMOTORS_MAX; ++m) {
            // Only installed motors, with IMOTOR equal to 1, are checked against their own lower
            // and upper limits.
            if (MOTCOM.IMOTOR(m) != 1) continue;
            EXPECT_GE(PARKCOM.PARK_POS(m), MOTCOM.LIMITS(m, 1)) << "motor " << m;
            EXPECT_LE(PARKCOM.PARK_POS(m), MOTCOM.LIMITS(m, 2)) << "motor " << m;
        }
        // The fixed-slit checks apply only when the slits are not motorised.
        if (MOTCOM.SLITS_MOTORIZED != 0) continue;
        for (int m = 5; m <= 6; ++m) {
            EXPECT_GE(PARKCOM.PARK_POS(m), 0.1f) << "fixed slit " << m;
            // A fixed slit's park value must equal the centring slit width: motor 5 matches
            // CEN_SLITS(1) and motor 6 matches CEN_SLITS(2).
            EXPECT_EQ(PARKCOM.PARK_POS(m), CENTCOM.CEN_SLITS(m - 4)) << "fixed slit " << m;
        }
    }
    // The count makes sure the loop actually found files. It must equal the five profiles listed
    // in the previous test's table.
    EXPECT_EQ(profiles, 5);
}
