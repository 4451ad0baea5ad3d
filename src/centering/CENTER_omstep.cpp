// The final omega scan of a centering and its profile fit.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "centering/CENTER.h"
#include "centering/PKLSQ.h"
#include "centering/PROFILE.h"
#include "instrument/Drive.h"
#include "orientation/steps_and_limits.h"
#include "instrument/Drive_positions.h"
#include "instrument/Interface.h"
#include "reflections/StdData.h"
#include "kit/FILES.h"
#include "kit/PLOTSCAN_draw.h"
#include "kit/fortran_format.h"
#include "state/FITCOM.h"
#include "state/LOGCOM.h"
#include "state/MONOCOM.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

constexpr float DEGREES = 57.29578f;
bool halted() { return FLOWCOM.IFATAL != 0; }

// The alpha2 peak of a reflection this far out lies beyond 2theta 180: the
// scan is then fitted as one wavelength.
void no_alpha2_peak() { WRITE_OUT(" No alpha2 peak at this 2theta: fitted with one wavelength"); }

}  // namespace

void OMSTEP(int32_t& IERR, float& OMEGA, float& TIME, float& WIDTH, float& STEP, int32_t NPTS, float& ETA,
            float& RATIO, float& CHI2, IPREF_t& IPREF) {
    const auto& C = CENTCOM;
    const auto& W = WAVECOM;
    OMEGA = RDMTR(2);
    if (halted()) return;
    if (TIME > C.CEN_MAX_TIME) TIME = C.CEN_MAX_TIME;
    if (TIME < 0.01f) {
        WRITE_OUT(" Final omega scan not made: count time below 0.01 s");
        IERR = 1;
        return;
    }
    const float one_step = 1.0f / MOTCOM.STPDG(2);
    if (STEP < one_step) STEP = one_step;
    STEP = R_ANGLE(STEP, 2);
    // Four parameters are always refined: fewer than five points cannot be fitted.
    if (NPTS < 5 || NPTS > SCAN_DIM) {
        WRITE_OUT(Line(" Final omega scan not made: no fit of").i(NPTS, 4).a(" points").str());
        IERR = 1;
        return;
    }

    // Centre the scan between the alpha1 and alpha2 positions.  With one
    // wavelength in use the peak is one, whatever the second wavelength
    // stored holds.
    bool alpha2 = W.NWAVEL == 2;
    if (alpha2) {
        const float tth = RDMTR(1);
        if (halted()) return;
        const float arg = W.WAVEL2 / W.WAVEL1 * std::sin(tth * 0.5f / DEGREES);
        if (std::fabs(arg) <= 1.0f) {
            const float theta2 = std::asin(arg) * DEGREES;
            int32_t err = 0;
            DRIVE(2, OMEGA + (theta2 - tth * 0.5f) * 0.5f, 0, 0, err);
            if (halted()) return;
        } else {
            alpha2 = false;
            no_alpha2_peak();
        }
    }

    Arr1<float, 4> ANGL;
    RDALLMTR(ANGL);
    if (halted()) return;
    ScanCounts ICOUNT;
    ScanAngles PANGL;
    float used = 0.0f;
    if (!centering_scan(2, STEP, TIME, NPTS, ICOUNT, PANGL, used, IERR)) return;

    ScanAngles PCOUNT;
    for (int32_t i = 1; i <= NPTS; ++i) PCOUNT(i) = static_cast<float>(ICOUNT(i));
    STEP = (PANGL(NPTS) - PANGL(1)) / static_cast<float>(NPTS - 1);
    // The fit takes its start values from the scan; eta and ratio from the
    // centering parameters.
    VALS_t VALS;
    VALS(VAL_ETA) = C.FIT_ETA;
    VALS(VAL_RATIO) = W.WAVRATIO;
    const float wl[2] = {W.WAVEL1, alpha2 ? W.WAVEL2 : 0.0f};
    const float tth = ANGL(1);

    for (int p = 1; p <= 5; ++p) IPREF(p) = 1;
    if (C.FIT_ETA_REFINE == 0) IPREF(VAL_ETA) = 0;
    IPREF(VAL_RATIO) =
        C.FIT_RATIO_REFINE == 1 && std::fabs(tth) > C.FIT_RATIO_MIN2TH && W.NWAVEL == 2 ? 1 : 0;

    SIGVAL_t SIGVAL;
    ScanAngles YC;
    int32_t fit = 0;
    std::string why;
    fit_omega_peak(PANGL.data(), PCOUNT.data(), NPTS, wl, MONOCOM.MONO_SHIFT, tth, VALS, IPREF, YC.data(), SIGVAL,
                   CHI2, fit, why);

    if (LOGCOM.LOG_OMSCANS == 1) {
        ANGL(2) = PANGL((NPTS + 1) / 2);
        WRITE_OMEGASCAN_TOFILE(ANGL, NPTS, STEP, used,
                               std::span<const int32_t>(ICOUNT.data(), static_cast<size_t>(NPTS)));
    }
    if (!why.empty()) {
        write_fit_refusal(why);
        IERR = 1;
        return;
    }
    OMEGA = VALS(VAL_POSITION);
    const float motor = OMEGA + ANGL(1) * 0.5f + PARKCOM.OFFSETS(2);
    if (!(motor >= MOTCOM.LIMITS(2, 1) && motor <= MOTCOM.LIMITS(2, 2))) {
        WRITE_OUT(Line(" Omega fit rejected: centre").f(OMEGA, 10, 4).a(" beyond the omega limits").str());
        IERR = 1;
        return;
    }
    FITCOM.LAST_FIT_OMEGA = OMEGA;
    WIDTH = VALS(VAL_FWHM);
    ETA = VALS(VAL_ETA);
    RATIO = VALS(VAL_RATIO);

    // The fit over the scan: the whole profile, its centre, and each component.
    PLOT_DATA_LINE(PANGL.data(), YC.data(), SCAN_DIM, NPTS, 5);
    PLOT_MARKER(OMEGA);
    ScanAngles comp;
    CALC_PROFILE(1, PANGL.data(), VALS, SCAN_DIM, NPTS, comp.data());
    PLOT_DATA_LINE(PANGL.data(), comp.data(), SCAN_DIM, NPTS, 3);
    float delta = 0.0f;
    if (alpha2 && W.WAVEL2 > 0.1f && alpha2_offset(W.WAVEL1, W.WAVEL2, tth, MONOCOM.MONO_SHIFT, delta)) {
        VALS(VAL_POSITION) += delta;
        CALC_PROFILE(2, PANGL.data(), VALS, SCAN_DIM, NPTS, comp.data());
        PLOT_DATA_LINE(PANGL.data(), comp.data(), SCAN_DIM, NPTS, 3);
    }
}

}  // namespace kelvor
