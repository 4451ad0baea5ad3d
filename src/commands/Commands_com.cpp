// COM: the orientation matrix from two reflections of the list, their
// measured settings and their indices, by the two-reflection method: the
// triad of the two observed vectors and the triad of the two vectors
// calculated from the cell give the rotation U, and UB = U B.
#include <cmath>
#include <cstdlib>

#include "commands/Commands.h"
#include "commands/Commands_input.h"
#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "reflections/MATFILE.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "kit/text_util.h"
#include "reflections/REFLECTION_LIST.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr float DEGREES = 57.2958f;

// Two vectors closer to parallel than this (the sine of the angle between
// them) span no plane: no triad, and so no rotation, can be built on them.
constexpr double PARALLEL_SINE = 1.0e-4;

// Whether the indices H calculated for an entry's setting are those opposite
// to its own indices IH: each within half an index of its negative.
bool indexed_opposite(const float* h, const float* ih) {
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(h[i] + ih[i]) < 0.5f)) return false;
    return true;
}

// The dialogue: 0 idle, 1 list numbers, 2 and 3 the indices of the first and
// second reflection, 4 the update question.
struct ComState {
    int step = 0;
    int32_t n1 = 0, n2 = 0;
    bool indexed1 = false, indexed2 = false;   // the entry carries indices
    int32_t ih[6] = {};                        // IH(i,k) = ih[(k-1)*3 + i-1]
    float ubtemp[9] = {};
};
ComState com;
[[maybe_unused]] const bool com_registered = register_reset([] { com = {}; });

float clamp_unit(float x) { return x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x); }

double dot(const float* a, const float* b) {
    return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
}

float angle_between(const float* a, const float* b) {
    const double q = dot(a, b) / std::sqrt(dot(a, a) * dot(b, b));
    return DEGREES * std::acos(clamp_unit(static_cast<float>(q)));
}

bool parallel(const float* a, const float* b) {
    const double cx = double(a[1]) * b[2] - double(a[2]) * b[1];
    const double cy = double(a[2]) * b[0] - double(a[0]) * b[2];
    const double cz = double(a[0]) * b[1] - double(a[1]) * b[0];
    const double cross = std::sqrt(cx * cx + cy * cy + cz * cz);
    return !(cross > PARALLEL_SINE * std::sqrt(dot(a, a) * dot(b, b)));
}

bool all_below(const float* v, float tol) {
    return std::fabs(v[0]) <= tol && std::fabs(v[1]) <= tol && std::fabs(v[2]) <= tol;
}

// An entry counts as indexed when the sum of its index magnitudes has a
// non-zero integer part.
bool carries_indices(int n) {
    const float s = std::fabs(LISTCOM.IHLST(1, n)) + std::fabs(LISTCOM.IHLST(2, n)) + std::fabs(LISTCOM.IHLST(3, n));
    return s >= 1.0f;
}

void take_list_indices(int n, int k) {
    for (int i = 1; i <= 3; ++i) com.ih[(k - 1) * 3 + (i - 1)] = nint(LISTCOM.IHLST(i, n));
}

void end_com() {
    FLOWCOM.PENDING_CMD = 0;
    com.step = 0;
}

void list_numbers() {
    com.step = 1;
    int32_t n1 = 0, n2 = 0;
    const ListReadResult r = list_read(FLOWCOM.STRINGIN, {&n1, &n2});
    if (!r.ok() || r.taken < 2) return;
    const char* problem = nullptr;
    if (n1 <= 0 || n2 <= 0)
        problem = " MUST BE POSITIVE";
    else if (n1 > LISTCOM.NREFLN || n2 > LISTCOM.NREFLN)
        problem = " BEYOND END OF LIST";
    else if (n1 == n2)
        problem = " MUST NOT BE EQUAL";
    if (problem) {
        WRITE_OUT(std::string(" *****INVALID INPUT: REFLN NUMBERS") + problem);
        return;
    }
    com.n1 = n1;
    com.n2 = n2;
    com.indexed1 = carries_indices(n1);
    com.indexed2 = carries_indices(n2);
    if (!com.indexed1) {
        com.step = 2;
        return;
    }
    take_list_indices(n1, 1);
    if (!com.indexed2) {
        com.step = 3;
        return;
    }
    take_list_indices(n2, 2);
    com.step = 4;
}

// Indices typed for reflection k (step 2: the first, step 3: the second);
// they serve this calculation only.
void typed_indices(int k) {
    int32_t h[3] = {0, 0, 0};
    const ListReadResult r = list_read(FLOWCOM.STRINGIN, {&h[0], &h[1], &h[2]});
    if (!r.ok() || r.taken < 3) return;
    if (h[0] == 0 && h[1] == 0 && h[2] == 0) return;
    for (int i = 0; i < 3; ++i) com.ih[(k - 1) * 3 + i] = h[i];
    if (k == 2 || com.indexed2) {
        if (k == 1) take_list_indices(com.n2, 2);
        com.step = 4;
    } else {
        com.step = 3;
    }
}

void update_answer() {
    if (is_yes(commands::answer_char(FLOWCOM.STRINGIN))) {
        for (int n = 0; n < 9; ++n) UBCOM.UB.data()[n] = com.ubtemp[n];
        WRITE_MATFILE();
    }
    end_com();
}

void offer_matrix() {
    float angobs = 0.0f, angcalc = 0.0f;
    int32_t ierr = 1;
    CALCOM(com.n1, com.n2, com.ih, angobs, angcalc, ierr, com.ubtemp);
    if (ierr != 0) {
        end_com();
        return;
    }
    WRITE_OUT(Line(" Observed Angle:").f(angobs, 8, 2).a(",    Calculated:").f(angcalc, 8, 2).str());
    WRITE_OUT_CR(1);
    WRITE_OUT(" Orientation Matrix:");
    const Mat3Cref U(com.ubtemp);
    for (int i = 1; i <= 3; ++i) WRITE_OUT(Line().f(U(i, 1), 12, 5).f(U(i, 2), 12, 5).f(U(i, 3), 12, 5).str());
    SET_PROMPT("COM: Do You Wish to Update Matrix<Y,N>?");
}

void waiting_prompt() {
    switch (com.step) {
        case 1: SET_PROMPT("COM: Input List Numbers of 2 Reflections>"); break;
        case 2: SET_PROMPT(Line("COM: Input hkl for reflection").i(com.n1, 3).a(">").str()); break;
        case 3: SET_PROMPT(Line("COM: Input hkl for reflection").i(com.n2, 3).a(">").str()); break;
        default: break;
    }
}

}  // namespace

void RUN_CALCOM() {
    auto& F = FLOWCOM;
    const bool answering = F.PENDING_CMD == pending::COM;
    if (!answering) com.step = 0;

    if (first_five_blank(F.STRINGIN) && com.step != 4) {
        if (answering) {
            end_com();
            return;
        }
        com.step = 1;
        F.PENDING_CMD = pending::COM;
        waiting_prompt();
        return;
    }

    F.PENDING_CMD = pending::COM;
    const int before = com.step;
    switch (com.step) {
        case 0:
        case 1: list_numbers(); break;
        case 2: typed_indices(1); break;
        case 3: typed_indices(2); break;
        case 4: update_answer(); return;
        default: end_com(); return;
    }
    if (com.step == 4 && before != 4)
        offer_matrix();
    else
        waiting_prompt();
}

void CALCOM(int32_t N1, int32_t N2, const int32_t IH[6], float& ANGOBS, float& ANGCALC, int32_t& IERR,
            Mat3Ref UBNEW) {
    IERR = 1;
    const int32_t n[2] = {N1, N2};

    // The observed vectors, as CALCH gives them for the stored settings (a
    // setting at negative 2theta gives the same vector as its mate at
    // positive 2theta).  A 2theta of 0 gives no direction.  An entry entered
    // by its indices h at one of the equivalent settings whose vector is that
    // of -h (INH or IND at setting 2, 4, 6 or 8) carries indices opposite to
    // its vector: when the present matrix indexes the setting as the opposite
    // of the entry's indices, the vector is turned to the indices' direction.
    // A matrix that indexes it otherwise (a matrix still to be found) leaves
    // the vector as it is.
    const bool can_index = independent_columns(UBCOM.UB, SINGULAR_NORMALISED_DET);
    float hobs[2][3];
    for (int k = 0; k < 2; ++k) {
        float angl[4];
        for (int i = 1; i <= 4; ++i) angl[i - 1] = LISTCOM.ANGLST(i, n[k]);
        CALCH(angl, hobs[k]);
        if (angl[0] == 0.0f || all_below(hobs[k], 0.0f)) {
            WRITE_OUT(Line(" *****INVALID INPUT: 2THETA OF REFLN").i(n[k], 4).a(" IS ZERO").str());
            return;
        }
        if (can_index) {
            float h[3];
            HCALC(angl, h);
            const float ih[3] = {static_cast<float>(IH[k * 3]), static_cast<float>(IH[k * 3 + 1]),
                                 static_cast<float>(IH[k * 3 + 2])};
            if (indexed_opposite(h, ih))
                for (float& c : hobs[k]) c = -c;
        }
    }
    ANGOBS = angle_between(hobs[0], hobs[1]);

    float hc[2][3];
    for (int k = 0; k < 2; ++k) {
        const float h[3] = {static_cast<float>(IH[k * 3]), static_cast<float>(IH[k * 3 + 1]),
                            static_cast<float>(IH[k * 3 + 2])};
        MULTMV(UBCOM.B, h, hc[k]);
    }
    // No cell: B is zero (to within 1e-5 on each component of the two
    // calculated vectors); a valid cell gives no such vector for indices that
    // are not all zero.
    if (all_below(hc[0], 1.0e-5f) || all_below(hc[1], 1.0e-5f)) {
        WRITE_OUT(" INVALID UB MATRIX OR NO UNIT CELL GIVEN");
        return;
    }
    ANGCALC = angle_between(hc[0], hc[1]);

    float tphi[9], tc[9], tcinv[9];
    ORTHOG(hobs[0], hobs[1], tphi);
    ORTHOG(hc[0], hc[1], tc);
    float det = 0.0f;
    int32_t ierr = 0;
    // Parallel vectors, calculated or observed, leave their triad without a
    // plane; rounding may still make it look invertible.
    const bool degenerate = parallel(hc[0], hc[1]) || parallel(hobs[0], hobs[1]);
    if (!degenerate) MINV(tc, tcinv, 3, 3, det, ierr);
    if (degenerate || ierr != 0 || det == 0.0f) {
        WRITE_OUT(" DEGENERATE SYSTEM");
        return;
    }

    float u[9];
    LWMATMUL(tphi, tcinv, u);
    LWMATMUL(u, UBCOM.B, UBNEW);
    IERR = 0;
}

}  // namespace kelvor
