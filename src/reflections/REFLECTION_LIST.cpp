/*
 * Shows and extends the reflection list kept in LISTCOM. append_list_entry fills slot NREFLN + 1
 * and only then raises the count; both listings walk slots 1 to NREFLN, clamped to NLST, one row
 * per entry. DISPLAY_DELTAD also compares, for entries in use, the d spacing observed from 2theta
 * with the one calculated from the cell's reciprocal metric. Both listings start through
 * empty_list_noted, which ends them early on an empty list.
 */
#include "reflections/REFLECTION_LIST.h"

#include <algorithm>
#include <cmath>

#include "orientation/Unitcell.h"
#include "kit/DISPLAY.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/kelvor.h"

namespace kelvor {


namespace {

int entries_held() { return std::clamp(LISTCOM.NREFLN, 0, NLST); }

// Both listings open with a blank line; an empty list says so and ends there.
bool empty_list_noted() {
    WRITE_OUT_CR(1);
    if (LISTCOM.NREFLN > 0) return false;
    WRITE_OUT("LIST IS EMPTY");
    return true;
}

}  // namespace

bool first_five_blank(std::string_view text) {
    const std::string_view head = text.substr(0, std::min<std::size_t>(text.size(), 5));
    // An empty text finds no non-blank character and so counts as blank.
    return head.find_first_not_of(' ') == std::string_view::npos;
}

bool append_list_entry(RealsCref<3> H, RealsCref<4> ANGL, int32_t IREF, int32_t IUSE, int32_t LSTCOUNT) {
    // A full list is refused untouched; a negative count is treated as zero, so the first entry
    // lands in slot 1.
    if (LISTCOM.NREFLN >= NLST) return false;
    const int n = std::max(LISTCOM.NREFLN, 0) + 1;
    for (int k = 1; k <= 3; ++k) LISTCOM.IHLST(k, n) = H(k);
    for (int k = 1; k <= 4; ++k) LISTCOM.ANGLST(k, n) = ANGL(k);
    LISTCOM.IREF(n) = IREF;
    LISTCOM.IUSE(n) = IUSE;
    LISTCOM.LSTCOUNT(n) = LSTCOUNT;
    // The count is raised only after the slot is filled.
    LISTCOM.NREFLN = n;
    return true;
}

void DISPLAY_LIST() {
    if (empty_list_noted()) return;
    WRITE_OUT_CR(1);
    WRITE_OUT(std::string(" NO     H     K     L    TTH      OMEGA     CHI      ") + "PHI   REF  USE INTENSITY");
    const auto& L = LISTCOM;
    for (int i = 1; i <= entries_held(); ++i) {
        Line line;
        line.i(i, 3);
        for (int k = 1; k <= 3; ++k) line.f(L.IHLST(k, i), 6, 1);
        for (int k = 1; k <= 4; ++k) line.f(L.ANGLST(k, i), 9, 3);
        line.i(L.IREF(i), 5).i(L.IUSE(i), 5).i(L.LSTCOUNT(i), 9);
        WRITE_OUT(line.str());
    }
    WRITE_OUT_CR(1);
}

void DISPLAY_DELTAD() {
    if (empty_list_noted()) return;
    DISPLAY_CELL();

    // A cell without edges has no metric to invert (the inversion would
    // report a singular matrix and hand back the identity): no cell given.
    const auto& C = UBCOM.CELL;
    const bool edges = C(1) > 0.0f && C(2) > 0.0f && C(3) > 0.0f;
    float gstar[9];
    float v2 = 0.0f;
    if (edges) METR(C, gstar, v2);
    // The negated comparison also catches a NaN coming back from METR.
    if (!edges || !(v2 >= 1.0f)) {
        WRITE_OUT("NO UNIT CELL GIVEN - USE CELL FIRST");
        return;
    }
    WRITE_OUT_CR(1);
    WRITE_OUT(" NO     H     K     L   2THobs  Dobs     Dcal   deltaD/Dc  REF  USE INTENSITY");

    const auto& L = LISTCOM;
    const float lambda = WAVECOM.WAVEL1;
    for (int i = 1; i <= entries_held(); ++i) {
        // Only entries with IUSE of 1 are listed, but they keep their slot numbers.
        if (L.IUSE(i) != 1) continue;
        // Half of 2theta in radians: 2theta of 30 gives 0.2618; with lambda 1.5418, dobs = 1.5418
        // / (2 sin 15°), about 2.979.
        const float theta = L.ANGLST(1, i) / 2.0f * 0.017453292f;
        const float dobs = std::fabs(lambda / (2.0f * std::sin(theta)));
        float h[3];
        for (int k = 0; k < 3; ++k) h[k] = static_cast<float>(nint(L.IHLST(k + 1, i)));
        float q = 0.0f;  // h' G* h = 1/d**2
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) q += h[r] * gstar[r + 3 * c] * h[c];
        const float dcal = 1.0f / std::sqrt(q);
        // Relative difference in units of 10**-5: dobs 2.9782 against dcal 2.9780 gives about 6.7.
        const float ratio = (dobs / dcal - 1.0f) * 100000.0f;

        Line line;
        line.i(i, 3);
        for (int k = 1; k <= 3; ++k) line.f(L.IHLST(k, i), 6, 1);
        // An entry without a 2theta has no observed d: its fields show
        // asterisks, as the angle table shows them.
        const auto field = [&line](float v, int w, int d) {
            if (std::isfinite(v))
                line.f(v, w, d);
            else
                line.a(std::string(static_cast<std::size_t>(w), '*'));
        };
        line.f(L.ANGLST(1, i), 9, 4);
        field(dobs, 9, 5);
        field(dcal, 9, 5);
        field(ratio, 9, 1);
        line.i(L.IREF(i), 5).i(L.IUSE(i), 5).i(L.LSTCOUNT(i), 9);
        WRITE_OUT(line.str());
    }
    WRITE_OUT(std::string(20, ' ') + "Delta-d/d values multiplied by 10**5");
    WRITE_OUT_CR(1);
}

}  // namespace kelvor
