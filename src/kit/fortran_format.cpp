#include "kit/fortran_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kelvor {

namespace {

std::string stars(int w) { return std::string(static_cast<std::size_t>(w), '*'); }

std::string right(std::string_view body, int w) {
    std::string r(static_cast<std::size_t>(w) - body.size(), ' ');
    r += body;
    return r;
}

// gfortran's rendering of Infinity and NaN in an F or E field of width w.
std::string non_finite(double v, int w) {
    if (w < 3) return stars(w);
    if (std::isnan(v)) return right("NaN", w);
    if (v > 0) return right(w >= 8 ? "Infinity" : "Inf", w);
    if (w == 3) return stars(w);
    return right(w >= 9 ? "-Infinity" : "-Inf", w);
}

// to_chars is locale-independent (a toolkit may set a locale with a decimal
// comma) and rounds the exact binary value, ties to even, as gfortran does.
std::string chars(double v, std::chars_format form, int precision) {
    std::string buf(static_cast<std::size_t>(precision) + 400, '\0');
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, form, precision);
    buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
    return buf;
}

// Places sign, optional leading zero and the rest in a field of width w.
std::string place(bool negative, bool zero_lead, std::string_view rest, int w) {
    const int sign = negative ? 1 : 0;
    const int len = static_cast<int>(rest.size());
    std::string body = negative ? "-" : "";
    if (zero_lead && sign + 1 + len <= w) {
        body += '0';
    } else if (sign + len > w) {
        return stars(w);
    }
    body += rest;
    return right(body, w);
}

}  // namespace

std::string fmt_i(long long v, int w) {
    if (w < 1) return {};
    std::string s = std::to_string(v);
    if (static_cast<int>(s.size()) > w) return stars(w);
    return right(s, w);
}

std::string fmt_f(double v, int w, int d) {
    if (w < 1) return {};
    if (d < 0) d = 0;
    if (!std::isfinite(v)) return non_finite(v, w);
    std::string s = chars(std::fabs(v), std::chars_format::fixed, d);
    if (d == 0) s += '.';
    // A zero integer part may be dropped, but never when it is all that stands
    // before a bare point (F1.0 of 0.4 is "*", not ".").
    const bool zero_int = s[0] == '0' && s[1] == '.';
    if (zero_int && d > 0) return place(std::signbit(v), true, std::string_view(s).substr(1), w);
    return place(std::signbit(v), false, s, w);
}

std::string fmt_e(double v, int w, int d) {
    if (w < 1) return {};
    if (!std::isfinite(v)) return non_finite(v, w);
    if (d < 1) return stars(w);
    std::string digits;
    int exp10 = 0;
    if (v == 0.0) {
        digits.assign(static_cast<std::size_t>(d), '0');
    } else {
        // d significant digits: "D.DDDe+XX" becomes 0.DDDD times 10**(XX+1).
        std::string s = chars(std::fabs(v), std::chars_format::scientific, d - 1);
        const auto epos = s.find('e');
        for (std::size_t k = 0; k < epos; ++k)
            if (s[k] != '.') digits += s[k];
        exp10 = std::atoi(s.c_str() + epos + 1) + 1;
    }
    const int mag = std::abs(exp10);
    if (mag > 999) return stars(w);
    // ".DDDD" then the exponent, "E+XX"; three exponent digits take the
    // place of the letter, as in 0.100+201.
    char ex[4];
    std::size_t n = 0;
    if (mag <= 99) ex[n++] = 'E';
    ex[n++] = exp10 < 0 ? '-' : '+';
    if (mag > 99) ex[n++] = static_cast<char>('0' + mag / 100);
    ex[n++] = static_cast<char>('0' + mag / 10 % 10);
    ex[n++] = static_cast<char>('0' + mag % 10);
    std::string rest;
    rest.reserve(1 + digits.size() + n);
    rest += '.';
    rest += digits;
    rest.append(ex, n);
    return place(std::signbit(v), true, rest, w);
}

std::string fmt_a(std::string_view s, int w) {
    if (w < 1) return {};
    const auto n = static_cast<std::size_t>(w);
    if (s.size() >= n) return std::string(s.substr(0, n));
    return right(s, w);
}

bool fits_f(double v, int w, int d) {
    if (!std::isfinite(v)) return false;
    const std::string s = fmt_f(v, w, d);
    return !s.empty() && s.find('*') == std::string::npos;
}

std::string fmt_f_apart(double v, int w, int d) {
    std::string s = fmt_f(v, w, d);
    if (!std::isfinite(v) || w < 2) return s;
    while (s.front() != ' ' && d > 1) s = fmt_f(v, w, --d);
    if (s.front() == ' ') return s;
    int wide = w;
    while (!fits_f(v, wide, d) && wide < 40) ++wide;
    return ' ' + fmt_f(v, wide, d);
}

bool fits_i(long long v, int w) {
    const std::string s = fmt_i(v, w);
    return !s.empty() && s.find('*') == std::string::npos;
}

std::string fmt_x(int n) { return std::string(n > 0 ? static_cast<std::size_t>(n) : 0, ' '); }

}  // namespace kelvor
