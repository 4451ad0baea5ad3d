// Command ANGL: the angles between the observed scattering vectors of the
// list entries flagged for use, as the lower triangle of a table in blocks
// of twelve columns.  Built from the stored settings alone, so it needs no
// orientation matrix.

#include <algorithm>
#include <cmath>
#include <vector>

#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "state/kelvor.h"

namespace kelvor {

namespace {

constexpr int BLOCK = 12;

// Angle between the vectors of two list entries, in degrees; NaN when one
// of them has no direction (a stored 2theta of 0).
float angle_between(int row_entry, int col_entry) {
    float v[3], w[3];
    // CALCH zeroes tiny stored angles in the list itself.
    CALCH(LISTCOM.ANGLST.col(row_entry), v);
    CALCH(LISTCOM.ANGLST.col(col_entry), w);
    const float vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const float ww = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    const float norm = std::sqrt(vv * ww);
    if (!(norm > 0.0f) || !std::isfinite(norm)) return std::nanf("");
    const float cosine = (w[0] * v[0] + w[1] * v[1] + w[2] * v[2]) / norm;
    if (cosine > 0.99999f) return 0.0f;
    if (cosine < -0.99999f) return 180.0f;
    return 57.2958f * std::acos(cosine);
}

}  // namespace

void ANGLETABLE() {
    std::vector<int> listpnt;
    for (int i = 1; i <= list_entries_held(); ++i)
        if (LISTCOM.IUSE(i) != 0) listpnt.push_back(i);
    const int n = static_cast<int>(listpnt.size());
    auto entry = [&](int pos) { return listpnt[pos - 1]; };  // 1-based position

    for (int s = 1; s <= n; s += BLOCK) {
        const int m = std::min(n - s, BLOCK);
        WRITE_OUT_CR(1);
        Line header("    ");
        for (int k = s; k < s + m; ++k) header.i(entry(k), 6);
        WRITE_OUT(header.str());

        for (int j = s + 1; j <= n; ++j) {
            Line row;
            row.i(entry(j), 3).a(":");
            for (int k = s; k <= std::min(j - 1, s + BLOCK - 1); ++k) {
                const float angle = angle_between(entry(j), entry(k));
                // An entry without a direction has no angle to show.
                if (std::isnan(angle))
                    row.a("******");
                else
                    row.f(angle, 6, 1);
            }
            WRITE_OUT(row.str());
        }
    }
}

}  // namespace kelvor
