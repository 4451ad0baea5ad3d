// The eight-position series in the optimised order of measurement.
#include <cmath>
#include <memory>
#include <string>

#include "centering/CENTER.h"
#include "centering/Zref_Commands.h"
#include "centering/Zref_averages.h"
#include "centering/Zref_order.h"
#include "instrument/Drive.h"
#include "orientation/steps_and_limits.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Interface.h"
#include "orientation/UBCALCS.h"
#include "reflections/MATFILE.h"
#include "reflections/StdData.h"
#include "reflections/utility_sort.h"
#include "instrument/controller/setting_display.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/FITCOM.h"
#include "state/LOGCOM.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

// The table has eight rows per reflection, so it holds at most MAX_ZREF_SETTINGS / 8 reflections.
constexpr int NREFL_MAX = MAX_ZREF_SETTINGS / 8;

// What the measurement of one row of the table gave.
enum Res { CENTRED = 1, RATE, WIDTH, CHI2, ETA, RATIO };

// build_table fills ANGLES with setting s of reflection r at row 8(r-1)+s. Ordering rearranges the
// rows into measuring order, and IP(n) keeps the original row number of row n.
struct OrderTables {
    ZrefTable ANGLES;
    ZrefOrder IP;
    Arr2<float, MAX_ZREF_SETTINGS, 6> RES_IND;
    Arr2<int32_t, NREFL_MAX, 8> IR;     // row of setting s of the r-th flagged reflection
    Arr1<int32_t, NREFL_MAX> ENTRY;     // list entry of the r-th flagged reflection
};

bool halted() { return FLOWCOM.IFATAL != 0; }

// Truncates toward zero through int_part, for the integer columns of the report.
int32_t truncated(float v) { return int_part(v); }

// The headings line up with the fields of measure's result line: the number, h, k, l, list entry
// and setting in widths of 3, then four angles of width 8.
void write_heading() {
    std::string h = "  N   h  k  l NL EQ  2Theta   Omega     Chi     Phi Intens Width Chi2  Eta";
    if (CENTCOM.FIT_RATIO_REFINE == 1) h += " Irat";
    WRITE_OUT(h);
}

// Builds the table of the flagged reflections' settings; the number of
// reflections.
int32_t build_table(int32_t ICALC, OrderTables& t, int32_t& IERR) {
    // Takes only entries with IUSE exactly 1. With ICALC 0, or absolute indices summing to less
    // than 1, setting 1 comes from the list angles; otherwise it comes from the indices.
    int32_t r = 0;
    for (int i = 1; i <= LISTCOM.NREFLN; ++i) {
        if (LISTCOM.IUSE(i) != 1) continue;
        ++r;
        t.ENTRY(r) = i;
        Arr1<float, 4> ANGL;
        const float sum = std::fabs(LISTCOM.IHLST(1, i)) + std::fabs(LISTCOM.IHLST(2, i)) + std::fabs(LISTCOM.IHLST(3, i));
        if (ICALC == 0 || int_part(sum) == 0) {
            for (int j = 1; j <= 4; ++j) ANGL(j) = LISTCOM.ANGLST(j, i);
        } else {
            Arr1<float, 3> TH, vec;
            for (int j = 1; j <= 3; ++j) TH(j) = LISTCOM.IHLST(j, i);
            CALPHI(TH, vec);
            CALCA(vec, ANGL, IERR);   // an unreachable reflection gives settings that are tested like any other
        }
        Arr2<float, 8, 4> ANGLESET;
        GEN_ZREF(ANGL, ANGLESET);
        for (int s = 1; s <= 8; ++s)
            for (int j = 1; j <= 4; ++j) t.ANGLES(8 * (r - 1) + s, j) = ANGLESET(s, j);
    }
    return r;
}

// Drives to, centres and counts every row in turn.  False after a halt.
bool measure(int32_t NTOT, OrderTables& t, int32_t& IERR) {
    // Row n is the n-th to be measured. Its original row p gives back reflection and setting: p =
    // 11 gives r = 2 and s = 3.
    for (int32_t n = 1; n <= NTOT; ++n) {
        const int32_t p = t.IP(n);
        const int32_t r = (p - 1) / 8 + 1;
        const int32_t s = p - 8 * (r - 1);
        // Zeroing first makes a skipped row read as not centred (CENTRED 0) in evaluate.
        for (int q = 1; q <= 6; ++q) t.RES_IND(n, q) = 0.0f;
        const int32_t i = t.ENTRY(r);
        // IR lets evaluate find, for each reflection and setting, the row where it was measured.
        t.IR(r, s) = n;
        const std::string head = Line(" ")
                                     .i(n, 3)
                                     .i(nint(LISTCOM.IHLST(1, i)), 3)
                                     .i(nint(LISTCOM.IHLST(2, i)), 3)
                                     .i(nint(LISTCOM.IHLST(3, i)), 3)
                                     .i(i, 3)
                                     .i(s, 3)
                                     .str();
        Arr1<float, 4> ANGLPOS;
        for (int j = 1; j <= 4; ++j) ANGLPOS(j) = t.ANGLES(n, j);
        SOFTLIMITS(ANGLPOS, 0, IERR);
        if (halted()) return false;
        // A failure is reported and the run always goes on; unlike CENTER8, there is no stop on
        // the first failure.
        if (IERR != 0) {
            WRITE_OUT(head + ": Reflection OUT-OF-BOUNDS");
            continue;
        }
        ANGCOM.CANGL = ANGLPOS;
        DRIVEP(0, IERR);
        if (halted()) return false;
        int32_t result = 0;
        float width = 0, zero = 0, eta = 0, ratio = 0, chi2 = 0;
        IPREF_t IPREF;
        CENTER(result, 1, width, zero, eta, ratio, chi2, IPREF);
        if (halted()) return false;
        if (result != 0) {
            WRITE_OUT(head + ": Reflection not centered");
            continue;
        }
        Arr1<float, 4> TANGL;
        RDALLMTR(TANGL);
        if (halted()) return false;
        float rate = 0, used = 0;
        DISPLAY_ACTION(11, TANGL);
        XCOUNT(5.0f, rate, used);
        DISPLAY_ACTION(0, TANGL);
        if (halted()) return false;
        OFBEAM();
        if (halted()) return false;
        // A profile fit leaves the fitted omega, finer than the motor's steps;
        // a parabola fit leaves none, and the omega read back stands.
        if (!CENTCOM.FIT_PARABOLA) TANGL(2) = FITCOM.LAST_FIT_OMEGA;

        Line l(head);
        for (int j = 1; j <= 4; ++j) l.f(TANGL(j), 8, 3);
        l.i(truncated(rate), 7).f(width, 6, 3).i(truncated(chi2), 5).f(eta, 5, 2);
        if (CENTCOM.FIT_RATIO_REFINE == 1) l.f(ratio, 5, 2);
        WRITE_OUT(l.str());

        // Row n now holds the measured angles, which evaluate reads back through IR.
        for (int j = 1; j <= 4; ++j) t.ANGLES(n, j) = TANGL(j);
        const float res[6] = {1.0f, rate, width, chi2, eta, ratio};
        for (int q = 1; q <= 6; ++q) t.RES_IND(n, q) = res[q - 1];
    }
    return true;
}

// Evaluates each reflection from its centred settings and updates its entry.
void evaluate(int32_t ICALC, int32_t nrefl, OrderTables& t, int32_t& IERR) {
    WRITE_OUT_CR(2);
    WRITE_OUT(std::string(80, '*'));
    WRITE_OUT_CR(1);
    WRITE_OUT("            Processed Results of Centering");
    ZeroAverages averages;
    for (int32_t r = 1; r <= nrefl; ++r) {
        const int32_t i = t.ENTRY(r);
        WRITE_OUT_CR(2);
        WRITE_OUT(Line(" Centering Reflection No. ")
                      .i(i, 2)
                      .a(" : hkl= ")
                      .f(LISTCOM.IHLST(1, i), 5, 1)
                      .f(LISTCOM.IHLST(2, i), 5, 1)
                      .f(LISTCOM.IHLST(3, i), 5, 1)
                      .str());
        WRITE_OUT(zref_setting_heading());

        Arr2<float, 8, 4> ANGLESET;
        Arr1<int32_t, 8> ISET;
        Arr1<float, 8> XSUM;
        for (int s = 1; s <= 8; ++s) {
            const int32_t n = t.IR(r, s);
            // Rows are marked centred with 1.0 and otherwise 0, so 0.5 separates the two.
            if (t.RES_IND(n, CENTRED) <= 0.5f) {
                WRITE_OUT("   Reflection not centered ");
                continue;
            }
            Arr1<float, 4> a;
            for (int j = 1; j <= 4; ++j) a(j) = ANGLESET(s, j) = t.ANGLES(n, j);
            ISET(s) = 1;
            WRITE_OUT(zref_setting_line(a, t.RES_IND(n, RATE), t.RES_IND(n, WIDTH), t.RES_IND(n, CHI2), t.RES_IND(n, ETA),
                                        t.RES_IND(n, RATIO)));
            for (int q = 1; q <= 4; ++q) {
                const float v = t.RES_IND(n, RATE + q - 1);
                XSUM(q) += v;
                XSUM(q + 4) += v * v;
            }
        }
        int32_t N = 0;
        for (int s = 1; s <= 8; ++s) N += ISET(s);
        // Means and relative deviations are computed only when N is 2 or more.
        GET_ZREF_AVERAGES(XSUM, N);

        RESULTS_t RESULTS;
        CALC_OFFSETS(ANGLESET, ANGCOM.PARITY, GONCOM.GONCON(1), GONCOM.GONCON(2), RESULTS, ISET, IERR);
        N = 0;
        for (int s = 1; s <= 8; ++s) N += ISET(s);
        // Set once any reflection ends with fewer than eight settings counted, including one that
        // CALC_OFFSETS then refuses, and it stays set for the rest of the evaluation.
        if (N < 8) averages.four_only = true;
        float PHI = 0.0f;
        for (int s = 1; s <= 8; ++s)
            if (ISET(s) == 1) {
                PHI = ANGLESET(s, 4);
                break;
            }
        WRITE_OFFSETS(IERR, RESULTS, PHI, N, offsets_computable(GONCOM.GONCON(1), GONCOM.GONCON(2)),
                      IERR == 0 && tth_with_zero(ISET), zeroes_given(ISET));

        if (IERR != 0) {
            LISTCOM.IREF(i) = 0;
            LISTCOM.IUSE(i) = 0;
            LISTCOM.LSTCOUNT(i) = 0;
            continue;
        }
        averages.add(RESULTS, ISET, GONCOM.GONCON(1), GONCOM.GONCON(2));
        // The setting to store: the true angles brought back to setting 1 as zref_entry_setting
        // describes.
        const Arr1<float, 4> TANGL = zref_entry_setting(ANGLESET, ISET, RESULTS);
        // Only ICALC 1 derives the stored indices again, through HCALC, from the setting just
        // found.
        if (ICALC == 1) {
            Arr1<float, 4> A = TANGL;
            Arr1<float, 3> TH;
            HCALC(A, TH);
            for (int j = 1; j <= 3; ++j) LISTCOM.IHLST(j, i) = TH(j);
        }
        for (int j = 1; j <= 4; ++j) LISTCOM.ANGLST(j, i) = TANGL(j);
        LISTCOM.IUSE(i) = 1;
        LISTCOM.IREF(i) = N;
        // CALC_OFFSETS succeeded, so at least two settings were centred and XSUM(1) is already the
        // mean count rate.
        LISTCOM.LSTCOUNT(i) = truncated(XSUM(1));
        WRITE_MATFILE();
    }
    averages.write();
}

}  // namespace

// Mode 1 sorts every row by chi. Mode 2 sorts by phi, then each half separately by chi. Any other
// mode keeps the table order, with IP(n) = n for all NDIM rows.
void order_zref_settings(int32_t ORDER_MODE, int32_t NTOT, ZrefTable& ANGLES, ZrefOrder& IP) {
    constexpr int32_t NDIM = MAX_ZREF_SETTINGS;
    if (ORDER_MODE == 1) {
        // SET_SORT orders IP by chi (column 3). DO_SORT then rearranges each of the four columns,
        // chi included, in that order.
        SET_SORT(ANGLES.col(3), NTOT, NDIM, IP.data(), 1);
        for (int j = 1; j <= 4; ++j) DO_SORT(ANGLES.col(j), NTOT, NDIM, IP.data(), 1);
    } else if (ORDER_MODE == 2) {
        SET_SORT(ANGLES.col(4), NTOT, NDIM, IP.data(), 1);
        Arr1<float, MAX_ZREF_SETTINGS> RP;
        // RP carries the phi order as floats, so the halves' DO_SORT can rearrange it together
        // with the angle columns. nint restores the integers afterwards.
        for (int n = 1; n <= NDIM; ++n) RP(n) = static_cast<float>(IP(n));
        for (int j = 1; j <= 4; ++j) DO_SORT(ANGLES.col(j), NTOT, NDIM, IP.data(), 1);
        // Each half by chi, as an array of its own, so that reordering one half
        // leaves the other alone.
        const int32_t H = NTOT / 2;
        const int32_t start[2] = {0, H}, len[2] = {H, NTOT - H};
        ZrefOrder idx;
        for (int half = 0; half < 2; ++half) {
            if (len[half] < 1) continue;
            // Offsetting each column by start sorts only that half's rows, with idx as the half's
            // own permutation.
            SET_SORT(ANGLES.col(3) + start[half], len[half], len[half], idx.data(), 1);
            for (int j = 1; j <= 4; ++j) DO_SORT(ANGLES.col(j) + start[half], len[half], len[half], idx.data(), 1);
            DO_SORT(RP.data() + start[half], len[half], len[half], idx.data(), 1);
        }
        for (int n = 1; n <= NDIM; ++n) IP(n) = nint(RP(n));
    } else {
        for (int n = 1; n <= NDIM; ++n) IP(n) = n;
    }
}

void ZREF_ORDER(int32_t ICALC, int32_t ORDER_MODE, int32_t& IERR) {
    // Here the slits are driven without the distance message that ZREF gives.
    if (MOTCOM.SLITS_MOTORIZED == 1) {
        DRIVE(5, CENTCOM.CEN_SLITS(1), 0, 0, IERR);
        if (halted()) return;
        DRIVE(6, CENTCOM.CEN_SLITS(2), 0, 0, IERR);
        if (halted()) return;
    }
    // The tables are allocated once and reused by every call; build_table and measure rewrite each
    // row a run reads.
    static auto tables = std::make_unique<OrderTables>();
    OrderTables& t = *tables;
    // IERR can take a CALCA code here; later steps overwrite it.
    const int32_t nrefl = build_table(ICALC, t, IERR);
    const int32_t NTOT = 8 * nrefl;
    order_zref_settings(ORDER_MODE, NTOT, t.ANGLES, t.IP);

    const int32_t saved_log = LOGCOM.LOG_OMSCANS;
    LOGCOM.LOG_OMSCANS = 1;
    SET_ISEQ_ZERO();
    WRITE_OUT_CR(2);
    WRITE_OUT(Line(fmt_x(10)).i(NTOT, 4).a(" individual equivalents will be centered").str());
    WRITE_OUT_CR(1);
    write_heading();

    // A halt during the measurements skips evaluate, so the list entries keep the flags they had.
    if (measure(NTOT, t, IERR)) evaluate(ICALC, nrefl, t, IERR);

    // Clearing CANGL, restoring the logging and saving all happen even after a halt; only the park
    // drive is skipped.
    ANGCOM.CANGL.fill(0.0f);
    LOGCOM.LOG_OMSCANS = saved_log;
    WRITE_MATFILE();
    if (halted()) return;
    for (int j = 1; j <= 4; ++j) ANGCOM.CANGL(j) = PARKCOM.PARK_POS(j);
    SOFTLIMITS(ANGCOM.CANGL, 0, IERR);
    // Only SOFTLIMITS code 1 keeps the circles from driving to the park angles; IERR ends with
    // that test's code or the drive's.
    if (IERR != 1) DRIVEP(0, IERR);
}

}  // namespace kelvor
