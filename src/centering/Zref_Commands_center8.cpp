// Centring of one reflection in its eight equivalent settings.
#include <cmath>
#include <string>

#include "centering/CENTER.h"
#include "centering/Zref_Commands.h"
#include "instrument/Drive.h"
#include "orientation/steps_and_limits.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Interface.h"
#include "reflections/utility_sort.h"
#include "instrument/controller/setting_display.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "state/FITCOM.h"
#include "state/LOGCOM.h"
#include "state/VALS.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

// Any non-zero IFATAL means the run was halted; every caller returns at once when this is true.
bool halted() { return FLOWCOM.IFATAL != 0; }

}  // namespace

// The heading is placed in an 80-column blank line at 1-based columns. It matches
// zref_setting_line: 2 blanks and four fields of 9 fill columns 3 to 38, and the quantities fill
// 39 to 66.
std::string zref_setting_heading() {
    std::string t(80, ' ');
    auto put = [&](int column, std::string_view s) { t.replace(static_cast<size_t>(column - 1), s.size(), s); };
    put(6, "2Theta");
    put(16, "Omega");
    put(27, "Chi");
    put(36, "Phi");
    put(43, "Intens Width  Chi2   Eta");
    if (LOGCOM.LOG_ZREF == 1) put(68, "AbsOm");
    if (CENTCOM.FIT_RATIO_REFINE == 1) put(75, "Iratio");
    return t;
}

std::string zref_setting_line(const Arr1<float, 4>& a, float rate, float width, float chi2, float eta, float ratio) {
    Line l;
    l.x(2);
    for (int j = 1; j <= 4; ++j) l.f(a(j), 9, 4);
    zref_quantities(l, rate, width, chi2, eta);
    // The 9 blanks keep the ratio column where it would be when AbsOm is absent.
    if (LOGCOM.LOG_ZREF == 1) l.f(a(1) / 2.0f + a(2), 9, 4);
    else l.x(9);
    if (CENTCOM.FIT_RATIO_REFINE == 1) l.f(ratio, 5, 2);
    return l.str();
}

void CENTER8(RealsCref<4> ANGL, int32_t ICONT, int32_t ICHI_ORDER, RESULTS_t& RESULTS, float& PHI, int32_t& NSET,
             float& COUNTS, int32_t& IERR, ZrefFlags* USED) {
    // IERR counts failures as the loop goes on: an out-of-bounds setting sets it to 1, and each
    // setting not found adds 1.
    IERR = 0;
    ZrefAngles anglest;
    GEN_ZREF(ANGL, anglest);
    ZrefFlags iset;

    // With ICHI_ORDER not 0, SET_SORT reorders ip by the chi of the generated settings, so the
    // settings are visited in ascending chi.
    int32_t ip[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    if (ICHI_ORDER != 0) {
        float chi[8];
        for (int s = 1; s <= 8; ++s) chi[s - 1] = anglest(s, 3);
        SET_SORT(chi, 8, 8, ip, 1);
    }

    Arr1<float, 8> xsum;
    WRITE_OUT_CR(1);
    WRITE_OUT(zref_setting_heading());

    for (int k = 0; k < 8; ++k) {
        const int s = ip[k];
        Arr1<float, 4> anglpos;
        // Each angle goes through R_ANGLE for its motor j before the limit test and the drive.
        for (int j = 1; j <= 4; ++j) anglpos(j) = R_ANGLE(anglest(s, j), j);
        int32_t code = 0;
        SOFTLIMITS(anglpos, 0, code);
        if (halted()) return;
        if (code != 0) {
            WRITE_OUT(" Reflection OUT-OF-BOUNDS");
            IERR = 1;
            // With ICONT 0 the run stops at the first failure and never reaches CALC_OFFSETS, so
            // RESULTS, PHI and COUNTS are left untouched.
            if (ICONT == 0) return;
            continue;
        }
        ANGCOM.CANGL = anglpos;
        DRIVEP(0, code);
        if (halted()) return;

        // A parabola fit of the final omega scan leaves the profile
        // quantities unset: they count as 0, and the omega read back stands.
        float width = 0.0f, zero = 0.0f, eta = 0.0f, ratio = 0.0f, chi2 = 0.0f;
        IPREF_t ipref{};
        int32_t result = 0;
        CENTER(result, 1, width, zero, eta, ratio, chi2, ipref);
        if (halted()) return;
        if (result != 0) {
            WRITE_OUT(" Reflection Not Found");
            IERR += 1;
            if (ICONT == 0) return;
            continue;
        }

        Arr1<float, 4> tangl;
        // The angles read back after centring, not the generated setting, are the values printed
        // and evaluated.
        RDALLMTR(tangl);
        if (halted()) return;
        DISPLAY_ACTION(11, tangl);
        float rate = 0.0f, time_used = 0.0f;
        XCOUNT(5.0f, rate, time_used);
        DISPLAY_ACTION(0, tangl);
        if (halted()) return;
        OFBEAM();
        if (halted()) return;
        // With a profile fit, omega becomes the fit's unrounded position instead of the motor
        // reading.
        if (!CENTCOM.FIT_PARABOLA) tangl(2) = FITCOM.LAST_FIT_OMEGA;

        WRITE_OUT(zref_setting_line(tangl, rate, width, chi2, eta, ratio));
        const float q[4] = {rate, width, chi2, eta};
        for (int i = 1; i <= 4; ++i) {
            xsum(i) += q[i - 1];
            xsum(i + 4) += q[i - 1] * q[i - 1];
        }
        // Row s now holds measured angles with flag 1. Rows that were not centred keep their
        // generated angles with flag 0.
        iset(s) = 1;
        for (int j = 1; j <= 4; ++j) anglest(s, j) = tangl(j);
    }

    NSET = 0;
    for (int s = 1; s <= 8; ++s) NSET += iset(s);
    // With two or more centred settings this turns xsum(1..4) into means. COUNTS below therefore
    // gets the mean count rate.
    GET_ZREF_AVERAGES(xsum, NSET);
    // Fewer than two centred: NSET is the centred count. IERR is at least 1 here, because at least
    // seven settings failed.
    if (NSET < 2) return;

    const float g1 = GONCOM.GONCON(1), g2 = GONCOM.GONCON(2);
    int32_t code = 0;
    // CALC_OFFSETS can clear flags in iset, leaving only the settings it used, so NSET is counted
    // again.
    CALC_OFFSETS(anglest, ANGCOM.PARITY, g1, g2, RESULTS, iset, code);
    NSET = 0;
    for (int s = 1; s <= 8; ++s) NSET += iset(s);
    // PHI for the report is the phi of the first setting used, in setting order and not in the
    // visiting order.
    for (int s = 1; s <= 8; ++s)
        if (iset(s) == 1) {
            PHI = anglest(s, 4);
            break;
        }
    WRITE_OFFSETS(code, RESULTS, PHI, NSET, offsets_computable(g1, g2), code == 0 && tth_with_zero(iset),
                  zeroes_given(iset));
    // This replaces RESULTS(1..3) and PHI only after the report, so the report still shows the
    // angles CALC_OFFSETS gave.
    if (code == 0) {
        const Arr1<float, 4> entry = zref_entry_setting(anglest, iset, RESULTS);
        for (int j = 1; j <= 3; ++j) RESULTS(j) = entry(j);
        PHI = entry(4);
    }
    COUNTS = xsum(1);
    // Every refusal code of CALC_OFFSETS collapses to 1 here.
    IERR = code == 0 ? 0 : 1;
    if (USED) *USED = iset;
}

}  // namespace kelvor
