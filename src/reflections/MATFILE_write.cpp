// Writer of the experiment file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "orientation/Unitcell.h"
#include "platform/clock.h"
#include "reflections/MATFILE.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "kit/replace_file.h"
#include "kit/text_util.h"
#include "state/datacol.h"
#include "state/device.h"
#include "state/files.h"
#include "state/kelvor.h"
#include "state/newdif.h"
#include "state/symmetry.h"

namespace kelvor {

namespace {

// Zero-pads to two digits, so 7 gives "07"; a value of three digits or a negative one is printed
// whole, widening the stamp rather than cutting it.
std::string two_digits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// "Sun Dec 13 11:19:11 2026": English names whatever the locale.
std::string creation_stamp() {
    static constexpr const char* DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const platform::WallTime t = platform::wall_now();
    using namespace std::chrono;
    // The weekday is worked out from the date through the chrono calendar, not from the locale: 13
    // December 2026 is a Sunday, c_encoding gives 0 and DAYS[0] is "Sun".
    const year_month_day ymd{year{t.year}, month{static_cast<unsigned>(t.month)},
                             day{static_cast<unsigned>(t.day)}};
    // A date chrono rejects, such as month 0 or 31 April, gets weekday 0 instead of an index out
    // of range.
    const unsigned wd = ymd.ok() ? weekday{sys_days{ymd}}.c_encoding() : 0;
    const int m = std::clamp(t.month, 1, 12);
    return std::string(DAYS[wd]) + " " + MONTHS[m - 1] + fmt_i(t.day, 3) + " " + two_digits(t.hour) + ":" +
           two_digits(t.minute) + ":" + two_digits(t.second) + " " + fmt_i(t.year, 4);
}

// At most the first 40 characters of the root name, so warning lines stay bounded; a shorter name
// comes back whole.
std::string root_for_message() { return FILECOM.ROOT_NAME.substr(0, std::min<std::size_t>(FILECOM.ROOT_NAME.size(), 40)); }

// The lines of the file, as stored (without the carriage-control blank).
std::vector<std::string> matfile_lines() {
    // Builds the file in one fixed order: header, cell and UB, wavelength, centring and device
    // settings, the reflection list between its START and END markers, then the data-collection
    // parameters, all taken from current state.
    std::vector<std::string> out;
    const auto put = [&](const Line& l) { out.push_back(l.str()); };
    const auto blank = [&](int n) { for (int k = 0; k < n; ++k) out.emplace_back(); };

    const auto& U = UBCOM;
    const auto& W = WAVECOM;
    const auto& C = CENTCOM;
    const auto& D = DEVCOM;
    const auto& M = MOTCOM;
    const auto& L = LISTCOM;
    const auto& S = DCCOM;

    put(Line("      THIS MAT FILE CREATED BY KELVOR ON  ").a(creation_stamp()));
    put(Line("      FILE NAME: ").a(FILECOM.ROOT_NAME));
    // The title is cut to 60 characters before trailing blanks are trimmed, so a long title loses
    // its end.
    put(Line("TITLE ").a(trim_right(S.TITLE.substr(0, std::min<std::size_t>(S.TITLE.size(), 60)))));
    blank(2);

    Line cell("CELL  ");
    for (int k = 1; k <= 7; ++k) cell.f(U.CELL(k), 10, 4);
    put(cell);
    for (int i = 1; i <= 3; ++i) put(Line("UB    ").f(U.UB(i, 1), 10, 6).f(U.UB(i, 2), 10, 6).f(U.UB(i, 3), 10, 6));
    blank(2);

    put(Line("WAVEL ").i(W.NWAVEL, 5).f(W.WAVEL1, 10, 6).f(W.WAVEL2, 10, 6).f(W.WAVRATIO, 10, 6));
    put(Line("SCANS1").f(C.CEN_MIN_RATE, 8, 2).f(C.CEN_MAXMIN_RATIO, 8, 2).f(C.CEN_MAX_TIME, 8, 2)
            .f(C.CEN_REQ_COUNTS, 8, 2).f(C.CEN_OMEGA_WIDTH(1), 8, 4).f(C.CEN_OMEGA_WIDTH(2), 8, 4)
            .f(C.CEN_SLITS(1), 8, 4).f(C.CEN_SLITS(2), 8, 4));
    put(Line("SCANS2").i(C.CEN_CHI_STEPS, 5).i(C.CEN_FINAL_STEPS, 5).i(C.FIT_PARABOLA ? 1 : 0, 5)
            .i(C.CEN_SKIP_2TH, 5).i(C.FIT_ETA_REFINE, 5).f(C.CEN_CHI_WIDTH, 10, 4)
            .f(C.CEN_FINAL_WIDTH(1), 10, 4).f(C.CEN_FINAL_WIDTH(2), 10, 4).f(C.FIT_ETA, 10, 4)
            .i(C.FIT_RATIO_REFINE, 2).f(C.FIT_RATIO_MIN2TH, 7, 2));
    // For device numbers up to 1 the restriction flags, motor limits and gasket and z-axis values
    // are fixed zero text; only PSI_MAX comes from state, nine wide with three decimals instead of
    // eight with two.
    if (D.DEVICE_NO <= 1) {
        put(Line("DEVICE").i(D.DEVICE_NO, 2).i(D.FIXED_PHI_MODE, 2).a(" 0 0").f(D.PSI_MAX, 9, 3)
                .a(" 0.00 0.00 0.00 0.00 0.00 0.00"));
    } else {
        put(Line("DEVICE").i(D.DEVICE_NO, 2).i(D.FIXED_PHI_MODE, 2).i(D.CHI_RESTRICTED, 2)
                .i(D.PHI_RESTRICTED, 2).f(D.PSI_MAX, 8, 2).f(M.LIMITS(3, 1), 8, 2).f(M.LIMITS(3, 2), 8, 2)
                .f(M.LIMITS(4, 1), 8, 2).f(M.LIMITS(4, 2), 8, 2).f(D.GASKET_RESTRICTION, 8, 2)
                .f(D.ZAXIS_RESTRICTION, 8, 2));
    }
    // The HIGHT line, with motor 2's limits and the chi pause time and angle, is written only for
    // devices 2 to 5.
    if (D.DEVICE_NO >= 2 && D.DEVICE_NO <= 5)
        put(Line("HIGHT ").f(M.LIMITS(2, 1), 9, 3).f(M.LIMITS(2, 2), 9, 3).f(D.CHI_PAUSE_TIME, 6, 1)
                .f(D.CHI_PAUSE_ANGLE, 6, 1));
    blank(2);

    out.emplace_back("REFLECTION LIST START");
    put(Line("NREFLN").i(L.NREFLN, 5));
    namespace F = matfile_list_field;
    // The loop runs over at most NLST entries, and none for a count of zero or below.
    for (int i = 1; i <= std::clamp(L.NREFLN, 0, NLST); ++i) {
        Line l("LISTREF");
        l.i(i, 3);
        // Widths come from matfile_list_field, the same constants list_entry_storable checks, so
        // an entry that passed that check prints without overflow.
        for (int k = 1; k <= 3; ++k) l.f(L.IHLST(k, i), F::HKL_W, F::HKL_D);
        for (int k = 1; k <= 4; ++k) l.f(L.ANGLST(k, i), F::ANGLE_W, F::ANGLE_D);
        l.i(L.LSTCOUNT(i), F::COUNT_W).i(L.IREF(i), F::FLAG_W).i(L.IUSE(i), F::FLAG_W);
        put(l);
    }
    out.emplace_back("REFLECTION LIST END");
    blank(2);
    out.emplace_back("         DATA COLLECTION PARAMETERS");
    blank(1);

    put(Line("SGROUP").i(SYMCOM.NLAT, 5).a(pad_right(SYMCOM.SPG, 20)));
    put(Line("DSCAN1").f(S.SCANWA, 8, 4).f(S.SCANWB, 8, 4));
    put(Line("DSCAN2").f(S.SCAN(1), 6, 1).f(S.SCAN(2), 6, 1).f(S.SCAN(3), 7, 4).f(S.SCAN(4), 6, 1)
            .f(S.SCAN(5), 6, 1).f(S.SCAN(6), 6, 1).f(S.SCAN(7), 6, 1).f(S.SCAN(8), 6, 1).f(S.SCAN(9), 6, 2)
            .f(S.SCAN(10), 6, 1).f(S.SCAN(11), 6, 2).f(S.SCAN(12), 6, 1));
    Line ord("HKLORD");
    for (int k = 1; k <= 6; ++k) ord.i(S.HKLR(k), 4);
    for (int k = 1; k <= 3; ++k) ord.i(S.IORDER(k), 4);
    put(ord);
    put(Line("ALLSTD").i(S.NSTD, 5).i(S.NSTDINT, 5));
    // Every slot up to NSTD_MAX is written whatever NSTD says, and likewise every shell up to
    // NSHELL_MAX, so these blocks always have the same number of lines.
    for (int i = 1; i <= NSTD_MAX; ++i)
        put(Line("HKLST ").i(i, 3).i(S.IHKSTD(1, i), 5).i(S.IHKSTD(2, i), 5).i(S.IHKSTD(3, i), 5)
                .i(S.IUSE_STD(i), 5));
    for (int i = 1; i <= NSHELL_MAX; ++i)
        put(Line("SHELL ").i(i, 5).f(S.SHELL(1, i), 9, 3).f(S.SHELL(2, i), 9, 3).i(S.ISHELL(i), 5));
    return out;
}

}  // namespace

// Tests the seven values against the exact widths and decimals of the LISTREF line, stopping at
// the first misfit; H must point to three values and ANGL to four.
bool list_entry_storable(const float* H, const float* ANGL, int32_t IREF, int32_t IUSE, int32_t LSTCOUNT) {
    namespace F = matfile_list_field;
    for (int k = 0; k < 3; ++k)
        if (!fits_f(H[k], F::HKL_W, F::HKL_D)) return false;
    for (int k = 0; k < 4; ++k)
        if (!fits_f(ANGL[k], F::ANGLE_W, F::ANGLE_D)) return false;
    return fits_i(LSTCOUNT, F::COUNT_W) && fits_i(IREF, F::FLAG_W) && fits_i(IUSE, F::FLAG_W);
}

// Clamps a count into what a COUNT_W-wide integer field can show: with a width of 6, power is
// 1000000, high 999999 and low -99999, since the minus sign takes a column.
int32_t storable_count(int64_t count) {
    namespace F = matfile_list_field;
    long long power = 1;   // 10 to the field's width
    for (int d = 0; d < F::COUNT_W; ++d) power *= 10;
    const long long high = power - 1, low = -(power / 10 - 1);   // all nines, the sign taking a digit
    return static_cast<int32_t>(std::clamp<long long>(count, low, high));
}

void report_count_stored(int32_t count) {
    WRITE_OUT(Line(" COUNT TOO LARGE FOR THE EXPERIMENT FILE - STORED AS").i(count, 8).str());
}

void report_unstorable() { WRITE_OUT(" VALUE TOO LARGE FOR THE EXPERIMENT FILE - NOT STORED"); }

// Plain concatenation: WORKING_DIR must already end with a separator, or be empty.
std::string matfile_path() { return FILECOM.WORKING_DIR + FILECOM.ROOT_NAME + ".mat"; }

// Opening with "r+" only probes that the file exists and is writable; it is never created here, so
// a missing file gives a warning and no write.
void WRITE_MATFILE() {
    const std::string path = matfile_path();
    // The file must exist already: the experiment choice creates it.
    if (std::FILE* f = std::fopen(path.c_str(), "r+")) {
        std::fclose(f);
    } else {
        WARNING("WRITE_MATFILE FAILED TO OPEN .MAT FILE CALLED " + root_for_message());
        return;
    }
    OMTOB(1);
    std::string text;
    // Every line, the last included, ends with a newline; the text replaces the file in one call,
    // and any outcome but replaced is reported.
    for (const std::string& line : matfile_lines()) (text += line) += '\n';
    if (replace_file(path, text) != replace_result::replaced) WARNING(" *****AN ERROR OCCURED WHILE WRITING TO " + root_for_message());
}

}  // namespace kelvor
