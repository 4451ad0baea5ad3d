/*
 * Gathers the zeroes and offsets of evaluated reflections as per-quantity sums with their own
 * counts, then turns them into means and writes them. add is called once per reflection; write
 * divides the sums in place, so it belongs after the last add.
 */
#include "centering/Zref_averages.h"

#include "centering/Zref_Commands.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"

namespace kelvor {

void ZeroAverages::add(const RESULTS_t& RESULTS, const Arr1<int32_t, 8>& ISET, float D1, float D2) {
    int32_t nset = 0;
    for (int k = 1; k <= 8; ++k) nset += ISET(k) == 1 ? 1 : 0;
    // A reflection of any other number of settings is left out entirely, not even counted.
    if (nset != 8 && nset != 4) return;
    const std::array<bool, 7> gave = results_given(ISET, D1, D2);
    for (int m = 1; m <= 7; ++m) {
        if (!gave[static_cast<size_t>(m - 1)]) continue;
        // Quantity m is RESULTS(m + 3): the three zeroes at 4 to 6, the crystal offsets at 7 to 9
        // and delta-H at 10.
        ZERO_AVE(m) += RESULTS(m + 3);
        ++given(m);
    }
    ++count;
    if (nset == 4) four_only = true;
}

void ZeroAverages::write(std::string_view after_count) {
    if (count <= 1) return;
    for (int m = 1; m <= 7; ++m)
        if (given(m) > 0) ZERO_AVE(m) /= static_cast<float>(given(m));
    WRITE_OUT_CR(2);
    WRITE_OUT(Line("   AVERAGE ZEROES AND OFFSETS FROM ").i(count, 2).a(after_count).str());
    if (four_only) WRITE_OUT("   WARNING - NOT ALL VALUES CORRECT DUE TO 4-REFLN CENTERING");
    // A quantity no reflection gave (the omega zero where no setting group
    // could give it) leaves its field blank and is named as not determined.
    static constexpr const char* NAMES[3] = {"2THETA", "OMEGA", "CHI"};
    bool gave[7];
    for (int m = 1; m <= 7; ++m) gave[m - 1] = given(m) > 0;
    // Fields of width 9 with 3 decimals; only the angles line names the quantities missing from
    // it.
    const auto line = [&](const char* label, int first, int n, const char* const* names) {
        Line l(label);
        return values_or_not_determined(l, &ZERO_AVE(first), &gave[first - 1], names, n, 9, 3).str();
    };
    WRITE_OUT(line("     Angles: ", 1, 3, NAMES));
    WRITE_OUT(line("     DeltaH: ", 7, 1, nullptr));
    WRITE_OUT(line("       Xtal: ", 4, 3, nullptr));
    WRITE_OUT_CR(1);
}

}  // namespace kelvor
