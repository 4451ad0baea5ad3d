// Command TLSQ's refinement: the gathering of the used list entries, the
// table of observed and calculated values with the direct cell, and the
// printed results.

#include "symmetry/REFINE.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "kit/DISPLAY.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/reset.h"

namespace kelvor {

tlsq_work_t tlsq_work;
// Lets reset_program return the working set to its defaults along with the rest of the program.
[[maybe_unused]] const bool tlsq_registered = register_reset([] { tlsq_work = {}; });

namespace {

// Fills a field of width w in place of a value that cannot be printed.
std::string stars(int w) { return std::string(static_cast<size_t>(w), '*'); }

void left_out(int entry, const char* why) { WRITE_OUT(Line(" List entry").i(entry, 4).a(" left out: ").a(why).str()); }

// The used list entries into the working set.  An entry that cannot give an
// observation (no d-spacing from its 2theta, or indices 0 0 0) is left out
// with a line saying so.
void gather(tlsq_work_t& W) {
    // Same 4-byte pi over 180 as the fit routines use.
    constexpr float DTR = 3.1415927f / 180.0f;
    // Counting restarts, so the working set holds only this run's reflections, at positions 1 to
    // NOBS in list order.
    W.NOBS = 0;
    const int nrefln = list_entries_held();
    for (int j = 1; j <= nrefln; ++j) {
        if (LISTCOM.IUSE(j) != 1) continue;
        const double tth = LISTCOM.ANGLST(1, j);
        // A 2theta of 0 would divide by sin 0.
        if (tth == 0.0) {
            left_out(j, "2theta is 0");
            continue;
        }
        // Bragg's law, d = lambda / (2 sin theta): with WAVEL1 0.71073 and 2theta 20, sin 10
        // degrees = 0.17365, so d = 0.71073 / 0.34730 = 2.0465.
        const double d = WAVECOM.WAVEL1 / (2.0 * std::sin(tth * DTR * 0.5));
        // A wavelength of 0 gives d 0, and overflow gives a non-finite d; neither can serve as an
        // observation.
        if (!std::isfinite(d) || d == 0.0) {
            left_out(j, "no d-spacing at this wavelength");
            continue;
        }
        // List indices are real, so they are rounded to the nearest integer.
        const int32_t h = nint(LISTCOM.IHLST(1, j)), k = nint(LISTCOM.IHLST(2, j)), l = nint(LISTCOM.IHLST(3, j));
        if (h == 0 && k == 0 && l == 0) {
            left_out(j, "indices 0 0 0");
            continue;
        }
        // ISEQ keeps the list entry so that the table can name each reflection's source.
        const int n = ++W.NOBS;
        W.TTHETA(n) = tth;
        W.H(n) = h;
        W.K(n) = k;
        W.L(n) = l;
        W.ISEQ(n) = j;
        W.DO(n) = d;
    }
}

// Which cycle ended the refinement, and why.
void report_stop(const tlsq_stop_t& stop) {
    // Indexed by the tlsq_stop_reason value, so this order must follow the enum's 0 to 3.
    static constexpr const char* WHY[] = {"the cycle limit", "no shift above 1.0E-14",
                                          "shifts below the precision of the cell", "sum of squares unchanged"};
    WRITE_OUT(Line(" Refinement ended in cycle").i(stop.cycle, 3).a(": ").a(WHY[stop.how]).str());
}

}  // namespace

// Each stage prints its own message on failure, and the run stops at the first nonzero IERR.
void TTHREFINE(int32_t ICRYS) {
    tlsq_work_t& W = tlsq_work;
    gather(W);

    ESTIMATE(ICRYS, W.DO, W.H, W.K, W.L, W.NOBS, W.NPAR, W.RCELL, W.QO, W.IERR);
    if (W.IERR != 0) return;

    NONLIN(W.H, W.K, W.L, ICRYS, W.NOBS, W.NPAR, W.RCELL, W.QO, W.DTDINV, W.IERR, &W.STOP);
    // IERR 2 from NONLIN has already printed its own line, so only IERR 1 gets this warning.
    if (W.IERR == 1) WARNING("SUBROUTINE NONLIN IN TLSQ RETURNED IERR=1");
    if (W.IERR != 0) return;

    // Recomputes DC, DELTQ and VARFIT for the final cell; STAT then uses this VARFIT.
    CALCVAL(W.H, W.K, W.L, W.DO, W.QO, W.TTHETA, W.RCELL, W.NOBS, W.NPAR, WAVECOM.WAVEL1, W.VARFIT, W.CELL,
            W.DELTQ, W.DC, W.ISEQ, W.IERR);
    if (W.IERR != 0) {
        WARNING("SUBROUTINE CALCVAL IN TLSQ RETURNED IERR=1");
        return;
    }

    report_stop(W.STOP);
    STAT(W.CELL, W.RCELL, ICRYS, W.NOBS, W.NPAR, W.VARFIT, W.DTDINV, W.ERROR, W.VOLUME, W.SIGVOL);
}

void CALCVAL(const ObsInts& H, const ObsInts& K, const ObsInts& L, const ObsReals& DO, const ObsReals& QO,
             const ObsReals& TTHETA, const Cell6& RCELL, int32_t NOBS, int32_t NPAR, float WAVE, double& VARFIT,
             Cell6& CELL, ObsReals& DELTQ, ObsReals& DC, const ObsInts& ISEQ, int32_t& IERR) {
    constexpr float DTR = 3.1415927f / 180.0f;
    QCALC(H, K, L, NOBS, NPAR, DC, RCELL, QO, DELTQ, VARFIT);

    WRITE_OUT_CR(1);
    WRITE_OUT(std::string("  N   TTHobs     Dobs   h  k  l    TTHcal      Dcal ") + "   delTTH      delD");
    WRITE_OUT_CR(1);
    for (int i = 1; i <= NOBS; ++i) {
        Line row;
        row.x(1).i(ISEQ(i), 2).f(TTHETA(i), 9, 4).f(DO(i), 9, 4).x(1).i(H(i), 3).i(K(i), 3).i(L(i), 3);
        // A reflection whose calculated d-spacing lies beyond the reach of
        // the wavelength has no calculated 2theta.
        const double s = WAVE / (2.0 * DC(i));
        // With WAVE 1.54 and DC 0.70, s = 1.1, so asin has no value and stars are printed instead.
        if (std::fabs(s) <= 1.0) {
            const float tthcal = static_cast<float>(2.0 * std::asin(s) / DTR);
            const float deltth = static_cast<float>(tthcal - TTHETA(i));
            row.f(tthcal, 10, 4).f(DC(i), 10, 4).f(deltth, 10, 4);
        } else {
            row.a(stars(10)).f(DC(i), 10, 4).a(stars(10));
        }
        // delD needs no 2theta, so it is printed in both cases.
        row.f(static_cast<float>(DO(i) - DC(i)), 10, 4);
        WRITE_OUT(row.str());
    }

    // The direct metric is the inverse of the reciprocal metric; only the 3 by 3 corner is
    // inverted, with a leading dimension of 6.
    Mat6 gstar, g;
    MGSTAR(RCELL, gstar);
    double det = 0.0;
    MINV8(gstar.data(), g.data(), 6, 3, det, IERR);
    if (IERR != 0) {
        IERR = 1;
        return;
    }
    // Edges are the square roots of the diagonal, and cos alpha = G23 / (b c), and so on for the
    // other angles.
    const double a = std::sqrt(g(1, 1)), b = std::sqrt(g(2, 2)), c = std::sqrt(g(3, 3));
    CELL(1) = a;
    CELL(2) = b;
    CELL(3) = c;
    CELL(4) = std::acos(g(2, 3) / (b * c)) / DTR;
    CELL(5) = std::acos(g(1, 3) / (a * c)) / DTR;
    CELL(6) = std::acos(g(1, 2) / (a * b)) / DTR;
    IERR = 0;
}

void STAT(const Cell6& CELL, const Cell6& RCELL, int32_t ICRYS, int32_t NOBS, int32_t NPAR, double VARFIT,
          const Mat6& DTDINV, Cell6& ERROR, double& VOLUME, double& SIGVOL) {
    constexpr float DTR = 3.1415927f / 180.0f;
    // Without a degree of freedom VARFIT is 0, so no sigmas can be given.
    const bool sigmas = NOBS > NPAR;
    Mat6 S;
    ERROR.fill(0.0);
    SIGVOL = 0.0;
    if (sigmas) {
        Mat6 SS;
        RECAST(DTDINV, ICRYS, SS);
        ERRPROP(SS, VARFIT, CELL, RCELL, ERROR, S);
        // ERRPROP returns the angle uncertainties in radians.
        for (int i = 4; i <= 6; ++i) ERROR(i) /= DTR;
    }

    const double ca = std::cos(CELL(4) * DTR), cb = std::cos(CELL(5) * DTR), cg = std::cos(CELL(6) * DTR);
    // For a cubic cell every cosine is 0, so V = a b c.
    VOLUME = CELL(1) * CELL(2) * CELL(3) * std::sqrt(1.0 + 2.0 * ca * cb * cg - ca * ca - cb * cb - cg * cg);

    WRITE_OUT_CR(2);
    WRITE_OUT("   Unit Cell refined to 2theta values only:");
    WRITE_OUT(cell_line(" Cell   ", {CELL(1), CELL(2), CELL(3), CELL(4), CELL(5), CELL(6), VOLUME}));

    if (sigmas) {
        // S is set by ERRPROP only when sigmas is true, so it is read only here.
        VOLERR(S, CELL, VOLUME, SIGVOL);
        WRITE_OUT(cell_line(" Sigmas ", {ERROR(1), ERROR(2), ERROR(3), ERROR(4), ERROR(5), ERROR(6), SIGVOL}));
    }
}

}  // namespace kelvor
