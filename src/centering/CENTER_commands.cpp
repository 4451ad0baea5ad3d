// CNTR and CENT (centre the reflection at hand and offer it to the list) and
// the re-centring of the whole list.
#include <algorithm>
#include <cmath>

#include "centering/CENTER.h"
#include "instrument/Drive.h"
#include "orientation/steps_and_limits.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Interface.h"
#include "orientation/UBCALCS.h"
#include "reflections/MATFILE.h"
#include "reflections/REFLECTION_LIST.h"
#include "instrument/controller/setting_display.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/LOGCOM.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/newdif.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

bool halted() { return FLOWCOM.IFATAL != 0; }

// A command that ends on a halt or an error leaves the shutter closed.
struct close_shutter_on_halt {
    ~close_shutter_on_halt() {
        if (halted()) OFBEAM();
    }
};

// The final omega scans go to the centring-scan file while the list is
// re-centred; the switch comes back however the centering ends.
class log_omega_scans {
public:
    log_omega_scans() : saved_(LOGCOM.LOG_OMSCANS) { LOGCOM.LOG_OMSCANS = 1; }
    ~log_omega_scans() { LOGCOM.LOG_OMSCANS = saved_; }
    log_omega_scans(const log_omega_scans&) = delete;
    log_omega_scans& operator=(const log_omega_scans&) = delete;

private:
    int32_t saved_;
};

// What a centering gives beside the angles.  A parabola final fit gives no
// eta and no refined ratio: they show as 0 and no ratio line.
struct Centred {
    float width = 0.0f, zero = 0.0f, eta = 0.0f, ratio = 0.0f, chi2 = 0.0f;
    IPREF_t ipref{};
    bool ratio_refined() const { return ipref(6) == 1 && !CENTCOM.FIT_PARABOLA; }
};

// Counts 5 s at the present setting, with the action label.
float count_five_seconds(RealsCref<4> setting) {
    float rate = 0.0f, used = 0.0f;
    DISPLAY_ACTION(11, setting);
    XCOUNT(5.0f, rate, used);
    if (halted()) return rate;
    DISPLAY_ACTION(0, setting);
    return rate;
}

// The reflection at hand between the first call of CNTR and the answer.
struct CntrState {
    int32_t form = 0;
    Arr1<float, 4> setting;
    Arr1<float, 3> hkl;
    float rate = 0.0f;
    IPREF_t ipref{};
};
CntrState cntr;
[[maybe_unused]] const bool cntr_registered = register_reset([] { cntr = {}; });

void ask_to_add() {
    FLOWCOM.PENDING_CMD = pending::CNTR;
    SET_PROMPT("Add to Reflection List<Y,N>,<Y>? ");
}

void answer() {
    const char c = FLOWCOM.STRINGIN.empty() ? ' ' : FLOWCOM.STRINGIN[0];
    FLOWCOM.PENDING_CMD = 0;
    if (c == 'N' || c == 'n') return;
    if (!append_list_entry(cntr.hkl, cntr.setting, cntr.form == 1 ? 1 : 2, 1, int_part(cntr.rate))) {
        WRITE_OUT(" Maximum Number of List Items, Not Added.");
        return;
    }
    WRITE_MATFILE();
}

}  // namespace

void CNTR(int32_t IFORM) {
    if (FLOWCOM.PENDING_CMD == pending::CNTR) return answer();
    close_shutter_on_halt guard;
    if (CHECK_SLIT5() == 1 || halted()) return;
    cntr.form = IFORM;
    ONBEAM();
    if (halted()) return;
    Centred c;
    int32_t ierr = 0;
    CENTER(ierr, IFORM, c.width, c.zero, c.eta, c.ratio, c.chi2, c.ipref);
    if (halted()) return;
    if (ierr != 0) {
        OFBEAM();
        WRITE_OUT(" Peak Not Centered.");
        return;
    }
    RDALLMTR(cntr.setting);
    if (halted()) return;
    cntr.rate = count_five_seconds(cntr.setting);
    if (halted()) return;
    const float zero = IFORM == 1 ? 0.0f : c.zero;
    cntr.setting(1) -= zero;
    OFBEAM();
    if (halted()) return;
    HCALC(cntr.setting, cntr.hkl);
    cntr.ipref = c.ipref;

    Line angles(" Angles: ");
    for (int i = 1; i <= 4; ++i) angles.f(cntr.setting(i), 9, 3);
    WRITE_OUT(angles.a(", Rate:").f(cntr.rate, 10, 3).str());
    Line fit = IFORM == 1 ? Line(std::string(20, ' ')) : Line("   Zero: ").f(zero, 9, 3).a(", ");
    WRITE_OUT(fit.a("Width: ").f(c.width, 6, 3).a(" Eta: ").f(c.eta, 6, 3).str());
    if (c.ratio_refined())
        WRITE_OUT(Line(std::string(20, ' ')).a("Refined intensity ratio: ").f(c.ratio, 5, 2).str());
    Line idx(" Calculated indices:");
    for (int i = 1; i <= 3; ++i) idx.f(cntr.hkl(i), 7, 2);
    WRITE_OUT(idx.str());
    ask_to_add();
}

void CNTR_two_sided() { CNTR(0); }
void CNTR_one_sided() { CNTR(1); }
void CNTR_answer() { CNTR(cntr.form); }

namespace {

void not_accessible(int i) {
    Line l("           Reflection No.");
    l.i(i, 3).a(": hkl= ");
    for (int k = 1; k <= 3; ++k) l.f(LISTCOM.IHLST(k, i), 5, 1);
    WRITE_OUT(l.a(" is not Accessible.").str());
}

// A reflection that could not be centred is left out from now on.
void omit_entry(int i) {
    LISTCOM.LSTCOUNT(i) = 0;
    LISTCOM.IUSE(i) = 0;
    LISTCOM.IREF(i) = 0;
    WRITE_MATFILE();
}

// The starting setting of entry i in CANGL, and whether it and its image at
// -2theta can be reached.
bool reachable_start(int i, int32_t ICALC, int32_t& code) {
    auto& CANGL = ANGCOM.CANGL;
    const auto& L = LISTCOM;
    const float hsum = std::fabs(L.IHLST(1, i)) + std::fabs(L.IHLST(2, i)) + std::fabs(L.IHLST(3, i));
    if (ICALC == 0 || int_part(hsum) == 0) {
        for (int k = 1; k <= 4; ++k) CANGL(k) = L.ANGLST(k, i);
        SOFTLIMITS(CANGL, 0, code);
    } else {
        Arr1<float, 3> v;
        CALPHI(L.IHLST.col(i), v);
        CALCA(v, CANGL, code);
    }
    if (code != 0) return false;
    Arr1<float, 4> minus = CANGL;
    minus(1) = -minus(1);
    SOFTLIMITS(minus, 0, code);
    return code == 0;
}

}  // namespace

void REFINE(int32_t ICALC, int32_t& IERR) {
    close_shutter_on_halt guard;
    IERR = 0;
    if (CHECK_SLIT5() == 1 || halted()) return;
    WRITE_OUT_CR(1);
    auto& L = LISTCOM;
    for (int i = 1; i <= std::min(L.NREFLN, NLST); ++i) {
        if (L.IUSE(i) == 0) continue;
        bool ok = reachable_start(i, ICALC, IERR);
        if (ok) {
            // A drive that is refused would leave the previous reflection in
            // the beam, to be stored under this entry.
            DRIVEP(0, IERR);
            if (halted()) return;
            ok = IERR == 0;
        }
        if (!ok) {
            not_accessible(i);
            omit_entry(i);
            WRITE_OUT_CR(1);
            continue;
        }

        WRITE_OUT_CR(1);
        Line head(" Centering Reflection No. ");
        head.i(i, 2).a(": hkl= ");
        for (int k = 1; k <= 3; ++k) head.f(L.IHLST(k, i), 5, 1);
        WRITE_OUT(head.str());
        WRITE_OUT_CR(1);

        Centred c;
        int32_t ierr = 0;
        {
            log_omega_scans logging;
            CENTER(ierr, 0, c.width, c.zero, c.eta, c.ratio, c.chi2, c.ipref);
        }
        if (halted()) return;
        if (ierr != 0) {
            WRITE_OUT(Line("           Reflection No.").i(i, 3).a(": Not Found or too Weak.").str());
            omit_entry(i);
            WRITE_OUT_CR(1);
            continue;
        }

        Arr1<float, 4> a;
        RDALLMTR(a);
        if (halted()) return;
        const float rate = count_five_seconds(a);
        if (halted()) return;
        OFBEAM();
        if (halted()) return;
        a(1) -= c.zero;
        WRITE_OUT(Line("           Reflection No.").i(i, 3).a(":").f(a(1), 9, 4).f(a(2), 9, 4).f(a(3), 10, 4)
                      .f(a(4), 10, 4).str());
        WRITE_OUT(Line(std::string(21, ' ')).a("Tthzero:").f(c.zero, 9, 4).str());
        WRITE_OUT(Line(std::string(20, ' ')).a("    Rate:").i(int_part(rate), 9).a("   Width:").f(c.width, 5, 2)
                      .a("   Eta:").f(c.eta, 5, 2).str());
        if (c.ratio_refined())
            WRITE_OUT(Line(std::string(22, ' ')).a("Refined intensity ratio: ").f(c.ratio, 5, 2).str());
        for (int k = 1; k <= 4; ++k) L.ANGLST(k, i) = a(k);
        L.LSTCOUNT(i) = int_part(rate);
        L.IUSE(i) = 1;
        L.IREF(i) = 2;
        WRITE_MATFILE();
        WRITE_OUT_CR(1);
    }

    for (int k = 1; k <= 4; ++k) ANGCOM.CANGL(k) = PARKCOM.PARK_POS(k);
    SOFTLIMITS(ANGCOM.CANGL, 0, IERR);
    if (IERR == 1) return;
    DRIVEP(0, IERR);
}

}  // namespace kelvor
