/*
 * Refuses a scan by warning on the console and giving the caller a non-zero IERR: refuse_scan for
 * a scan the interface cannot run, refuse_scan_at for an unreachable setting, and
 * scan_end_refused, which tests the end setting with SOFTLIMITS and reports a non-zero code
 * through refuse_scan_at.
 */
#include "instrument/scan_refusal.h"

#include "orientation/steps_and_limits.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "state/array1.h"

namespace kelvor {

void refuse_scan(const std::string& why, int32_t& IERR) {
    WARNING(why);
    IERR = SCAN_NOT_RUN;
}

void refuse_scan_at(std::string_view where, RealsCref<4> setting, int32_t IERR) {
    // Any code other than 2 or 3, 1 included, reads as out of limits.
    const char* what = IERR == 2   ? " is against the sample environment at"
                       : IERR == 3 ? " needs a circle that is fixed at"
                                   : " is out of limits at";
    Line l("Scan refused: its ");
    l.a(where).a(what);
    for (int k = 1; k <= 4; ++k) l.f(setting(k), 8, 2);
    WARNING(l.str(), Wrap::words);
}

bool scan_end_refused(RealsCref<4> end_setting, int32_t& IERR) {
    Arr1<float, 4> tested;
    for (int k = 1; k <= 4; ++k) tested(k) = end_setting(k);
    SOFTLIMITS(tested, 0, IERR);
    if (IERR == 0) return false;
    refuse_scan_at("end", end_setting, IERR);
    return true;
}

}  // namespace kelvor
