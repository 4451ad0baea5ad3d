// Eight-position centring of the reflection list, in list order.
#include <cmath>
#include <string>

#include "centering/Zref_Commands.h"
#include "centering/Zref_averages.h"
#include "instrument/Drive.h"
#include "orientation/steps_and_limits.h"
#include "instrument/Drive_positions.h"
#include "orientation/UBCALCS.h"
#include "reflections/MATFILE.h"
#include "reflections/StdData.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/LOGCOM.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

bool halted() { return FLOWCOM.IFATAL != 0; }

// Slits 5 and 6 to their centring apertures; false after a halt.
bool centring_slits(int32_t& IERR) {
    if (MOTCOM.SLITS_MOTORIZED != 1) return true;
    for (int m = 5; m <= 6; ++m) {
        // Motor 5 takes CEN_SLITS(1) and motor 6 takes CEN_SLITS(2).
        const float aperture = CENTCOM.CEN_SLITS(m - 4);
        const float now = RDMTR(m);
        if (halted()) return false;
        if (std::fabs(now - aperture) > 2.0f / MOTCOM.STPDG(m))
            WRITE_OUT(Line("     Please wait while motor")
                          .i(m, 1)
                          .a(" slit is driven to requested position of ")
                          .f(aperture, 6, 3)
                          .str());
        // A non-zero IERR from a drive does not stop the loop. ZREF later overwrites IERR with the
        // code of the park test.
        DRIVE(m, aperture, 0, 0, IERR);
        if (halted()) return false;
    }
    WRITE_OUT_CR(1);
    return true;
}

// Setting 1 of entry i: its list angles, or the setting of its indices.
void first_setting(int i, int32_t ICALC, float angl[4]) {
    const auto& L = LISTCOM;
    const float sum = std::fabs(L.IHLST(1, i)) + std::fabs(L.IHLST(2, i)) + std::fabs(L.IHLST(3, i));
    if (int_part(sum) == 0 || ICALC == 0) {
        for (int j = 1; j <= 4; ++j) angl[j - 1] = L.ANGLST(j, i);
        return;
    }
    float v[3];
    int32_t code = 0;
    CALPHI(L.IHLST.col(i), v);
    // The code from CALCA is not looked at. CENTER8 tests each generated setting against the
    // limits.
    CALCA(v, angl, code);   // an unreachable setting is reported setting by setting
}

}  // namespace

void ZREF(int32_t ICONT, int32_t ICALC, int32_t& IERR) {
    auto& L = LISTCOM;
    IERR = 0;
    // A halt while the slits move returns before LOG_OMSCANS is changed, so there is nothing to
    // restore.
    if (!centring_slits(IERR)) return;

    ZeroAverages averages;
    int32_t nuse = 0;
    // The sum of the IUSE flags is the "of n" total in each reflection's heading line.
    for (int i = 1; i <= L.NREFLN; ++i) nuse += L.IUSE(i);
    // Omega-scan logging is forced on for the run. The earlier value is put back both after a halt
    // and at the normal end.
    const int32_t log_omscans = LOGCOM.LOG_OMSCANS;
    LOGCOM.LOG_OMSCANS = 1;
    SET_ISEQ_ZERO();

    int32_t attempted = 0, successes = 0;
    for (int i = 1; i <= L.NREFLN; ++i) {
        if (L.IUSE(i) == 0) continue;
        // The old flags are kept so that a halt can restore them.
        const int32_t iuse = L.IUSE(i), iref = L.IREF(i), count = L.LSTCOUNT(i);
        // A reflection that then fails stays cleared and so drops out of use.
        L.IUSE(i) = L.LSTCOUNT(i) = L.IREF(i) = 0;
        float angl[4];
        first_setting(i, ICALC, angl);
        ++attempted;

        WRITE_OUT_CR(1);
        Line title(" Centering Reflection No. ");
        title.i(i, 2).a(" : hkl= ");
        for (int k = 1; k <= 3; ++k) title.f(L.IHLST(k, i), 5, 1);
        WRITE_OUT(title.str());
        WRITE_OUT(Line(" Reflection").i(attempted, 3).a(" of").i(nuse, 3).str());

        RESULTS_t results;
        float phi = 0.0f, rate = 0.0f;
        int32_t nset = 0, status = 0;
        ZrefFlags used;
        // ICHI_ORDER 0: in the list run, every reflection's settings are visited in the order 1 to
        // 8.
        CENTER8(angl, ICONT, 0, results, phi, nset, rate, status, &used);
        if (halted()) {
            // Nothing new was measured: the entry stays as it was.
            L.IUSE(i) = iuse;
            L.IREF(i) = iref;
            L.LSTCOUNT(i) = count;
            LOGCOM.LOG_OMSCANS = log_omscans;
            return;
        }
        if (status != 0) continue;

        // Each success adds to the averages only what its used settings gave, together with the
        // current goniometer distances.
        averages.add(results, used, GONCOM.GONCON(1), GONCOM.GONCON(2));
        for (int j = 1; j <= 3; ++j) L.ANGLST(j, i) = results(j);
        L.ANGLST(4, i) = phi;
        L.IUSE(i) = 1;
        L.IREF(i) = nset;
        L.LSTCOUNT(i) = int_part(rate);
        ++successes;
        // Saving after each success keeps it even if a later reflection halts the run.
        WRITE_MATFILE();
        WRITE_OUT(Line(" Successes so far:").i(successes, 3).a(", Fails:").i(attempted - successes, 3).str());
        WRITE_OUT_CR(1);
    }

    averages.write(" REFLECTIONS WITH 4 OR 8 EQUIVALENTS");

    LOGCOM.LOG_OMSCANS = log_omscans;
    WRITE_MATFILE();
    // Only SOFTLIMITS code 1 skips the drive to the park angles; any other code still drives.
    for (int j = 1; j <= 4; ++j) ANGCOM.CANGL(j) = PARKCOM.PARK_POS(j);
    SOFTLIMITS(ANGCOM.CANGL, 0, IERR);
    if (IERR != 1) DRIVEP(0, IERR);
}

}  // namespace kelvor
