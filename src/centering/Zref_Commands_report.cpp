// Report of an eight-position centring: the averages of the quantities
// measured at each setting, and the outcome of the offset calculation.
#include <cfloat>
#include <climits>
#include <cmath>

#include "centering/Zref_Commands.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"

namespace kelvor {

namespace {

std::string quantities(Line l, const Arr1<float, 8>& x, int first) {
    return zref_quantities(l, x(first), x(first + 1), x(first + 2), x(first + 3)).str();
}

// Integer part for an integer field; a value beyond any field stays too
// wide for it, so the field fills with asterisks.
long long whole(float v) {
    if (!std::isfinite(v)) return LLONG_MAX;
    if (std::fabs(v) > 1.0e15f) return v > 0.0f ? LLONG_MAX : LLONG_MIN + 1;
    return static_cast<long long>(v);
}

std::string label(const char* text, const float* v, int n) {
    Line l(text);
    for (int k = 0; k < n; ++k) l.f(v[k], 10, 4);
    return l.str();
}

// The zeroes in their columns; one that was not determined leaves its field
// blank and is named at the end of the line.
std::string zeroes_line(const RESULTS_t& RESULTS, const ZeroesGiven& given) {
    static constexpr const char* NAMES[3] = {"2THETA", "OMEGA", "CHI"};
    const float zeroes[3] = {RESULTS(4), RESULTS(5), RESULTS(6)};
    const bool gave[3] = {given[0], given[1], given[2]};
    Line l("          ZEROES: ");
    return values_or_not_determined(l, zeroes, gave, NAMES, 3, 10, 4).str();
}

}  // namespace

Line& values_or_not_determined(Line& l, const float* values, const bool* given, const char* const* names, int n,
                               int w, int d) {
    std::string missing;
    bool any = false;
    for (int k = 0; k < n; ++k) {
        if (given[k]) {
            l.f(values[k], w, d);
            continue;
        }
        l.x(w);
        any = true;
        if (names) missing += (missing.empty() ? "" : ", ") + std::string(names[k]);
    }
    if (any) l.a("  NOT DETERMINED").a(missing.empty() ? "" : ": ").a(missing);
    return l;
}

Line& zref_quantities(Line& l, float rate, float width, float chi2, float eta) {
    return l.i(whole(rate), 10).f(width, 6, 3).i(whole(chi2), 6).f(eta, 6, 2);
}

void GET_ZREF_AVERAGES(Arr1<float, 8>& XSUM, int32_t N) {
    if (N <= 1) return;
    const float n = static_cast<float>(N);
    for (int q = 1; q <= 4; ++q) {
        const float v = (XSUM(q + 4) - XSUM(q) * XSUM(q) / n) / (n - 1.0f);
        // A variance of zero or a little below from rounding: a standard
        // deviation of zero (not minus zero) or a small negative one.
        XSUM(q + 4) = v > FLT_MIN ? std::sqrt(v) : 0.0f - std::sqrt(std::fabs(v));
        XSUM(q) = XSUM(q) / n;
    }
    WRITE_OUT_CR(1);
    WRITE_OUT(quantities(Line().x(29).a("Averages:"), XSUM, 1));
    WRITE_OUT(quantities(Line().x(32).a("Esd's:"), XSUM, 5));
    for (int q = 1; q <= 4; ++q) XSUM(q + 4) = XSUM(q) > 1.0e-4f ? XSUM(q + 4) / XSUM(q) : 0.0f;
    WRITE_OUT(Line()
                  .x(26)
                  .a("ESD/Average:")
                  .f(XSUM(5), 10, 3)
                  .f(XSUM(6), 6, 3)
                  .f(XSUM(7), 6, 3)
                  .f(XSUM(8), 6, 2)
                  .str());
}

const char* calc_offsets_text(int32_t IERR) {
    switch (IERR) {
        case -1: return "  CALC_OFFSETS SAYS ANGLES AND OFFSETS CANNOT BE CALCULATED";
        case 1: return "  CALC_OFFSETS SAYS SIGNS OF 2TH INCORRECT";
        case 2: return "  CALC_OFFSETS SAYS SIGNS OF OM INCORRECT";
        case 3: return "  CALC_OFFSETS SAYS VALUES OF CHI INCORRECT";
        case 4: return "  CALC_OFFSETS SAYS VALUES OF PHI INCORRECT";
        case 30: return "  CALC_OFFSETS SAYS SETS OF CHI INCORRECT";
        default: return "  CALC_OFFSETS SAYS UNKNOWN ERROR";
    }
}

const char* const TTH_WITH_ZERO_TEXT = "  NO SETTING AT NEGATIVE 2THETA: 2THETA IS THE MEAN MEASURED, ITS ZERO IN IT";

void WRITE_OFFSETS(int32_t IERR, const RESULTS_t& RESULTS, float PHI, int32_t NSET, bool OFFSETS_GIVEN,
                   bool TTH_WITH_ZERO, const ZeroesGiven& ZEROES_GIVEN) {
    WRITE_OUT_CR(1);
    if (IERR == 0) {
        const float angles[4] = {RESULTS(1), RESULTS(2), RESULTS(3), PHI};
        WRITE_OUT(label("     TRUE ANGLES: ", angles, 4));
        WRITE_OUT(zeroes_line(RESULTS, ZEROES_GIVEN));
        if (TTH_WITH_ZERO) WRITE_OUT(TTH_WITH_ZERO_TEXT);
        if (NSET == 8) {
            if (OFFSETS_GIVEN) {
                WRITE_OUT(label(" CRYSTAL OFFSETS: ", &RESULTS(7), 3));
                WRITE_OUT(label("         DELTA-H: ", &RESULTS(10), 1));
            } else {
                WRITE_OUT(" CRYSTAL OFFSETS: NOT CALCULATED, THE GONIOMETER DISTANCES ARE NOT POSITIVE");
            }
        }
    } else {
        WRITE_OUT(calc_offsets_text(IERR));
    }
    WRITE_OUT_CR(1);
}

}  // namespace kelvor
