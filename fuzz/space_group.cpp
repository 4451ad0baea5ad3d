// Space-group symbols: whatever is typed, the interpreter yields a group of
// whole operators (rotations with determinant +1 or -1, translations within
// one cell) and the absence tests answer for any reflection.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "state/symmetry.h"
#include "symmetry/SYMMETRY.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelvor;
    if (size > 40) return 0;
    fuzz::fresh_state();
    SYMCOM.SPG.assign(reinterpret_cast<const char*>(data), size);
    int32_t ierr = -1;
    SYMMETRY(ierr);
    fuzz::check(ierr == 0, "IERR 0");
    fuzz::check(SYMCOM.NSYM >= 1 && SYMCOM.NSYM <= 24, "1 to 24 operators");
    fuzz::check(SYMCOM.NLAT >= 0 && SYMCOM.NLAT <= NLAT_MAX, "no more centring vectors than held");
    for (int o = 1; o <= SYMCOM.NSYM; ++o) {
        // SYM and TRANS index from 1 (row i, column j of operator o), and the entries are widened
        // to long before the products.
        const auto m = [o](int i, int j) { return static_cast<long>(SYMCOM.SYM(i, j, o)); };
        long det = 0;
        // Cofactor expansion along row 1: for j = 1 the cyclic pair a, b is 2, 3; for j = 2 it is
        // 3, 1; for j = 3 it is 1, 2. Each term therefore carries its own sign without a separate
        // sign factor.
        for (int j = 1; j <= 3; ++j) {
            const int a = j % 3 + 1, b = (j + 1) % 3 + 1;
            det += m(1, j) * (m(2, a) * m(3, b) - m(2, b) * m(3, a));
        }
        fuzz::check(det == 1 || det == -1, "every operator's rotation has determinant +1 or -1");
        for (int i = 1; i <= 3; ++i)
            fuzz::check(SYMCOM.TRANS(i, o) >= 0.0f && SYMCOM.TRANS(i, o) < 1.0f, "translations within one cell");
    }
    // Seven reflections, with h = 1 giving (1, 2, 0.5), a half-integer third index, for the
    // absence tests; only a crash in them fails.
    for (int h = -3; h <= 3; ++h) {
        const float H[3] = {static_cast<float>(h), static_cast<float>(h + 1), 0.5f * static_cast<float>(h)};
        LATABS(H);
        ISPABS(H);
    }
    return 0;
}
