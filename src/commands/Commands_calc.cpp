// CALC: the setting angles of a reflection from the orientation matrix, in
// setting 1, in one chosen equivalent setting, or in all eight.
#include <cfloat>
#include <cmath>
#include <string>

#include "commands/Commands.h"
#include "orientation/steps_and_limits.h"
#include "orientation/UBCALCS.h"
#include "orientation/equivalent_settings.h"
#include "reflections/REFLECTION_LIST.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/pending.h"

namespace kelvor {

namespace {

constexpr const char* PROMPT = "CALC: Enter h,k,l>";

Line& angles(Line& l, const float* a) {
    for (int i = 0; i < 4; ++i) l.f(a[i], 9, 3);
    return l;
}

// The angles of the reflection FH: the table of the eight settings, or the
// one setting NSET, which becomes CANGL when it can be driven to.
void calculate(bool all_settings, int32_t nset) {
    auto& CANGL = ANGCOM.CANGL;
    float v[3];
    int32_t code = 0;
    CALPHI(ANGCOM.FH, v);
    CALCA(v, CANGL, code);
    if (code == 1 && std::fabs(CANGL(1)) < FLT_MIN) {
        WRITE_OUT(" OUT-OF-BOUNDS: 2THETA > 180.0deg");
        return;
    }

    if (all_settings) {
        WRITE_OUT(" The 8 equivalent positions are:");
        for (int32_t i = 1; i <= 8; ++i) {
            float w[4];
            for (int k = 0; k < 4; ++k) w[k] = CANGL(k + 1);
            GET_ZREF(w, i);
            SOFTLIMITS(w, 0, code);
            Line l;
            l.i(i, 5);
            if (code == 1 || code == 2)
                l.a(": out-of-bounds");
            else
                angles(l.a(":"), w);
            WRITE_OUT(l.str());
        }
        WRITE_OUT_CR(1);
        return;
    }

    float w[4];
    for (int k = 0; k < 4; ++k) w[k] = CANGL(k + 1);
    GET_ZREF(w, nset);
    SOFTLIMITS(w, 0, code);
    if (code == 1 || code == 2) {
        WRITE_OUT(" OUT-OF-BOUNDS");   // CANGL keeps setting 1
        return;
    }
    for (int k = 0; k < 4; ++k) CANGL(k + 1) = w[k];
    Line l(" Calculated Angles:");
    angles(l, w);
    if (code == 3) l.a(" but a motor is fixed");
    WRITE_OUT(l.str());
}

void one_line() {
    auto& F = FLOWCOM;
    auto& FH = ANGCOM.FH;
    const std::string& s = F.STRINGIN;
    // A capital A anywhere asks for all eight settings, else a small one.
    std::size_t letter = s.find('A');
    if (letter == std::string::npos) letter = s.find('a');

    if (letter != std::string::npos) {
        const ListReadResult r = list_read(std::string_view(s).substr(0, letter), {&FH(1), &FH(2), &FH(3)});
        if (!r.ok() || r.taken < 3) return;
        calculate(true, 1);
        return;
    }

    int32_t nset = 1;
    const ListReadResult r = list_read(s, {&FH(1), &FH(2), &FH(3), &nset});
    if (!r.ok()) return;
    if (nset < 2 || nset > 8) nset = 1;
    if (std::fabs(FH(1)) + std::fabs(FH(2)) + std::fabs(FH(3)) <= 0.001f) {
        F.PENDING_CMD = 0;
        return;
    }
    calculate(false, nset);
}

}  // namespace

void ANGCAL() {
    auto& F = FLOWCOM;
    if (first_five_blank(F.STRINGIN)) {
        F.PENDING_CMD = F.PENDING_CMD == pending::CALC ? 0 : pending::CALC;
        if (F.PENDING_CMD == pending::CALC) SET_PROMPT(PROMPT);
        return;
    }
    one_line();
    if (F.PENDING_CMD == pending::CALC) SET_PROMPT(PROMPT);
}

}  // namespace kelvor
