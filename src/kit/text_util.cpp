/*
 * Implements the fixed-field text helpers and the real-to-integer conversions; the checked
 * conversions return nothing outside the int32_t range, the plain ones clamp to it.
 */
#include "kit/text_util.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvor {

// Only blanks are dropped, not tabs; "AB  " gives "AB".
std::string trim_right(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return std::string(s.substr(0, n));
}

// Cut first, then padded with blanks: "ABC" with n 5 gives "ABC  ", with n 2 "AB".
std::string pad_right(std::string_view s, std::size_t n) {
    std::string r(s.substr(0, n));
    r.resize(n, ' ');
    return r;
}

std::string strip_cr(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

namespace {

// Both bounds are exact in a double, so the range tests are exact.
constexpr double kMin = static_cast<double>(std::numeric_limits<int32_t>::min());
constexpr double kMax = static_cast<double>(std::numeric_limits<int32_t>::max());

std::optional<int32_t> checked(double r) {
    if (!(r >= kMin && r <= kMax)) return std::nullopt;  // also NaN
    return static_cast<int32_t>(r);
}

// 3.0e9 gives 2147483647; minus infinity gives the minimum.
int32_t clamped(double r) {
    if (std::isnan(r)) return 0;
    if (r <= kMin) return std::numeric_limits<int32_t>::min();
    if (r >= kMax) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
}

}  // namespace

// std::round rounds halves away from zero, on the exact binary value.
std::optional<int32_t> nint_checked(double x) { return checked(std::round(x)); }
// nint(-2.5) is -3; int_part(-2.7) is -2.
int32_t nint(double x) { return clamped(std::round(x)); }
std::optional<int32_t> int_part_checked(double x) { return checked(std::trunc(x)); }
int32_t int_part(double x) { return clamped(std::trunc(x)); }

bool is_yes(char c) { return c == 'Y' || c == 'y'; }

}  // namespace kelvor
