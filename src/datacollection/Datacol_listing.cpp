// LISTSCAN: the data-collection parameters as the operator checks them before
// a collection.  The listing reads some fields differently from the
// collection (the scan type's integer part, any precision switch of at least
// 0.001 as constant precision, the symmetry mode compared with 0 and 1): it
// shows the parameters as the operator typed them.
#include <cmath>

#include "datacollection/Datacol.h"
#include "kit/DISPLAY.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/datacol.h"
#include "state/files.h"
#include "state/symmetry.h"

namespace kelvor {

namespace {

void out(const Line& l) { WRITE_OUT(l.str()); }

}  // namespace

void LISTSCAN(int32_t MODE) {
    const DCCOM_t& D = DCCOM;
    WRITE_OUT_CR(2);
    WRITE_OUT(std::string(30, ' ') + "SCAN PARAMETERS");
    WRITE_OUT_CR(1);
    // Only the truncated value decides: SCAN(1) of 1.9 lists an omega scan, and 2.7 (truncated to
    // 2) lists omega/2theta, as does any other value.
    if (int_part(D.SCAN(1)) == 1)
        out(Line("  Scan type is omega, scan width = ").f(D.SCANWA, 5, 2).a(" + ").f(D.SCANWB, 5, 2).a("tan(th)"));
    else
        out(Line("  Scan type is omega/2theta, width = ").f(D.SCANWA, 5, 2).a(" + ").f(D.SCANWB, 5, 2).a("tan(th)"));
    out(Line("  In Steps of ").f(D.SCAN(3), 5, 3).a(" degrees; ").f(D.SCAN(4), 5, 2).a(" secs per step"));
    // The psi series lines appear only for modes 1 and 2; any other mode goes straight on to the
    // precision line.
    if (MODE == 1 || MODE == 2) {
        // SCAN(12) is rounded to the nearest whole number, so 0.4 lists no psi scans, while 0.6
        // lists SCAN(2) scans, truncated.
        if (nint(D.SCAN(12)) == 0)
            WRITE_OUT("  No multiple psi scans");
        else
            out(Line(" ").i(int_part(D.SCAN(2)), 3).a(" scans each refln at ").f(D.SCAN(9), 7, 2)
                    .a(" degree intervals").a(" in psi"));
    }
    // A switch below 0.001 lists fixed scan time; 0.001 or more lists constant precision with the
    // least ratio SCAN(11), the target SCAN(6) and the truncated maximum SCAN(7).
    if (D.SCAN(5) < 0.001f)
        WRITE_OUT("  Each reflection with fixed scan time");
    else
        out(Line("  Constant precision mode: min(I/sigI) = ").f(D.SCAN(11), 4, 1).a(" Required:").f(D.SCAN(6), 4, 1)
                .a(" Max no. scans = ").i(int_part(D.SCAN(7)), 3));
    DISPLAY_DEVICE();

    WRITE_OUT_CR(2);
    WRITE_OUT(std::string(22, ' ') + "DATA COLLECTION PARAMETERS");
    WRITE_OUT_CR(1);
    // Without an open data file this is only a warning, and the listing goes on.
    if (FILECOM.DATAFILE_OPEN == 0)
        WARNING("NO DATAFILE FOR REFLECTION SCANS WAS SELECTED");
    else
        PRINT_DATFILE();
    WRITE_OUT("    Title: " + pad_right(D.TITLE, 60));
    WRITE_OUT_CR(1);
    if (D.NSTD != 0) {
        out(Line("  Number Std Reflns: ").i(D.NSTD, 2).a(" Every ").i(D.NSTDINT, 4).a(" reflections"));
        // The indices printed are those of the slots flagged 1 in IUSE_STD, which need not be the
        // first NSTD slots.
        for (int i = 1; i <= NSTD_MAX; ++i)
            if (D.IUSE_STD(i) == 1)
                out(Line("  Standard Indices:").i(D.IHKSTD(1, i), 3).i(D.IHKSTD(2, i), 3).i(D.IHKSTD(3, i), 3));
    } else {
        WRITE_OUT(" No standard reflections ");
    }
    // The ranges, the order, the shells and the symmetry mode are listed only in mode 1; the other
    // modes end here.
    if (MODE != 1) return;

    WRITE_OUT_CR(1);
    Line ranges("  Ranges of h,k,l will be: ");
    // The six selectors in HKLR order: first and last for h, then for k, then for l.
    for (int k = 1; k <= 6; ++k) ranges.i(D.HKLR(k), 3);
    out(ranges);
    static constexpr char HKLSTRING[] = "hkl";
    Line order("  Increment order (fastest first): ");
    for (int k = 1; k <= 3; ++k) {
        const int32_t idx = D.IORDER(k);
        // An IORDER value outside 1 to 3 prints a blank instead of reading outside the three
        // letters.
        order.a(idx >= 1 && idx <= 3 ? std::string_view(&HKLSTRING[idx - 1], 1) : std::string_view(" ")).x(2);
    }
    out(order);
    WRITE_OUT_CR(1);
    int32_t nshells = 0;
    // The sum counts the selected shells only while each flag is 0 or 1; the lines below list just
    // the shells whose flag is exactly 1.
    for (int i = 1; i <= NSHELL_MAX; ++i) nshells += D.ISHELL(i);
    if (nshells != 0) {
        out(Line("  Data will be collected in ").i(nshells, 2).a(" shells of 2theta ranges:"));
        for (int i = 1; i <= NSHELL_MAX; ++i)
            if (D.ISHELL(i) == 1)
                out(Line().i(i, 5).a(":").f(D.SHELL(1, i), 6, 2).a(" to ").f(D.SHELL(2, i), 6, 2)
                        .a(" degrees two-theta"));
    } else {
        WRITE_OUT("  WARNING: No 2theta limits available");
    }
    WRITE_OUT_CR(1);
    // Within 0.001 of 0 the mode lists all reflections and within 0.001 of 1 it lists violations
    // as left out; any other value, such as 1.2, lists only violations.
    if (std::fabs(D.SCAN(8)) < 0.001f) {
        WRITE_OUT("  All reflections will be collected");
    } else {
        WRITE_OUT(" Space group is " + pad_right(SYMCOM.SPG, 20));
        if (std::fabs(D.SCAN(8) - 1.0f) < 0.001f)
            WRITE_OUT("  Space Group Violations will NOT be collected");
        else
            WRITE_OUT("  ONLY Space Group Violations will be collected");
    }
}

}  // namespace kelvor
