// INH, INA and IND: one typed reflection per line appended to the list.
#include <cmath>

#include "orientation/steps_and_limits.h"
#include "orientation/UBCALCS.h"
#include "orientation/equivalent_settings.h"
#include "reflections/MATFILE.h"
#include "reflections/REFLECTION_LIST.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "state/device.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/pending.h"

namespace kelvor {

namespace {

void out_of_bounds() { WRITE_OUT(" REFLECTION OUT-OF-BOUNDS"); }

// Common frame of the three commands: a line whose first five characters are
// blank opens the dialogue (or, inside it, ends it); any other line is one
// reflection.  The list is shown once, when the command is over.
void entry_command(int code, const char* prompt, void (*one_reflection)()) {
    auto& F = FLOWCOM;
    if (first_five_blank(F.STRINGIN))
        F.PENDING_CMD = F.PENDING_CMD == 0 ? code : 0;
    else
        one_reflection();
    if (F.PENDING_CMD == code)
        SET_PROMPT(prompt);
    else
        DISPLAY_LIST();
}

// Limit test shared by the three: 0 reachable and 3 (a fixed circle) accept.
bool reachable(float angl[4]) {
    int32_t ierr = 0;
    SOFTLIMITS(angl, 0, ierr);
    if (ierr == 1 || ierr == 2) {
        out_of_bounds();
        return false;
    }
    return true;
}

bool room_in_list() {
    if (LISTCOM.NREFLN < NLST) return true;
    WRITE_OUT("REFLECTION LIST FULL");
    return false;
}

// The out-of-bounds test comes before the full-list test.
bool may_append(float angl[4]) { return reachable(angl) && room_in_list(); }

// A circle that turns freely (chi or phi without a restriction) gives an
// angle its field in the experiment file cannot hold the same position
// folded by whole turns into -180 to 180, as the motor would take it.
void fold_free_circles(float angl[4]) {
    namespace LF = matfile_list_field;
    const int32_t restricted[2] = {DEVCOM.CHI_RESTRICTED, DEVCOM.PHI_RESTRICTED};
    for (int m = 3; m <= 4; ++m) {
        float& a = angl[m - 1];
        if (restricted[m - 3] != 0 || !std::isfinite(a) || fits_f(a, LF::ANGLE_W, LF::ANGLE_D)) continue;
        double r = std::fmod(static_cast<double>(a), 360.0);  // exact
        if (r > 180.0) r -= 360.0;
        if (r <= -180.0) r += 360.0;
        a = static_cast<float>(r);
    }
}

// An entry the experiment file cannot hold is not taken.
bool storable(const float* h, const float* angl) {
    if (list_entry_storable(h, angl, 0, 1, 0)) return true;
    report_unstorable();
    return false;
}

float abs_sum(const float* v, int n) {
    float s = 0.0f;
    for (int k = 0; k < n; ++k) s += std::fabs(v[k]);
    return s;
}

void one_hkl() {
    auto& FH = ANGCOM.FH;
    FH.fill(0.0f);
    int32_t ind = 1;
    const ListReadResult r = list_read(FLOWCOM.STRINGIN, {&FH(1), &FH(2), &FH(3), &ind});
    if (r.error) return;
    if (ind < 1 || ind > 8) ind = 1;
    if (abs_sum(&FH(1), 3) <= 0.001f) {
        FLOWCOM.PENDING_CMD = 0;
        return;
    }
    float thphi[3];
    float anglc[4];
    int32_t ierr = 0;
    CALPHI(FH, thphi);
    CALCA(thphi, anglc, ierr);
    // Any other verdict of CALCA concerns setting 1 only; the setting asked
    // for is tested below.
    if (ierr == 1 && anglc[0] == 0.0f) {
        out_of_bounds();
        return;
    }
    GET_ZREF(anglc, ind);
    if (!may_append(anglc)) return;
    if (!storable(&FH(1), anglc)) return;
    append_list_entry(FH, anglc, 0, 1, 0);
    WRITE_MATFILE();
}

void one_angles() {
    float angl[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const ListReadResult r = list_read(FLOWCOM.STRINGIN, {&angl[0], &angl[1], &angl[2], &angl[3]});
    if (r.error || r.taken < 4) return;
    if (abs_sum(angl, 4) < 0.01f) {
        FLOWCOM.PENDING_CMD = 0;
        return;
    }
    fold_free_circles(angl);
    if (!may_append(angl)) return;
    float h[3];
    HCALC(angl, h);
    if (!storable(h, angl)) return;
    for (int k = 1; k <= 3; ++k) ANGCOM.FH(k) = h[k - 1];
    append_list_entry(h, angl, 0, 1, 0);
    WRITE_MATFILE();
}

void one_hkl_angles() {
    auto& FH = ANGCOM.FH;
    float angl[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const ListReadResult r =
        list_read(FLOWCOM.STRINGIN, {&FH(1), &FH(2), &FH(3), &angl[0], &angl[1], &angl[2], &angl[3]});
    if (r.error || r.taken < 7) return;
    // A sum of indices below 1 has the integer part 0.
    if (abs_sum(angl, 4) < 0.01f || abs_sum(&FH(1), 3) < 1.0f) {
        FLOWCOM.PENDING_CMD = 0;
        return;
    }
    fold_free_circles(angl);
    if (!may_append(angl)) return;
    if (!storable(&FH(1), angl)) return;
    append_list_entry(FH, angl, 0, 1, 0);
    WRITE_MATFILE();

    const int n = LISTCOM.NREFLN;
    float hc[3];
    HCALC(LISTCOM.ANGLST.col(n), hc);
    float diff = 0.0f;
    for (int k = 0; k < 3; ++k) diff += std::fabs(hc[k] - LISTCOM.IHLST(k + 1, n));
    if (diff > 0.3f) {
        WRITE_OUT(Line(" CALC REFLECTION INDICES WERE: ").f(hc[0], 6, 3).f(hc[1], 6, 3).f(hc[2], 6, 3).str());
        WRITE_OUT_CR(1);
    }
}

}  // namespace

void INSERT_HKL() { entry_command(pending::INH, "INH: Enter h,k,l>", one_hkl); }

void INSERT_ANGLES() { entry_command(pending::INA, "INA: Enter angles>", one_angles); }

void INSERT_HKL_ANGLES() { entry_command(pending::IND, "IND: Enter hkl & angles>", one_hkl_angles); }

}  // namespace kelvor
