/*
 * Turns Fortran constant text into numbers. split_real breaks a real into sign, digit string and
 * power of ten. parse_real_as rebuilds that as plain digits with an 'e' exponent and rounds it
 * once through from_chars. parse_int builds an int32_t digit by digit with a range check.
 */
#include "kit/number_text.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

namespace kelvor {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Splits a Fortran real constant into sign, digit string and a power of ten,
// so that the value is digits * 10**power.
struct Decimal {
    bool negative = false;
    std::string digits;
    long long power = 0;
};

bool split_real(std::string_view t, int implied_decimals, Decimal& dec) {
    std::size_t i = 0;
    const std::size_t n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-')) dec.negative = t[i++] == '-';
    long long fraction_digits = 0;
    bool point = false;
    while (i < n && is_digit(t[i])) dec.digits += t[i++];
    if (i < n && t[i] == '.') {
        point = true;
        ++i;
        while (i < n && is_digit(t[i])) {
            dec.digits += t[i++];
            ++fraction_digits;
        }
    }
    // At least one digit must stand before or after the point, so "+", "." and "-." are refused.
    if (dec.digits.empty()) return false;
    long long exponent = 0;
    if (i < n) {
        const char c = t[i];
        if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
            ++i;
        } else if (c != '+' && c != '-') {
            return false;
        }
        bool negative_exponent = false;
        if (i < n && (t[i] == '+' || t[i] == '-')) negative_exponent = t[i++] == '-';
        if (i == n) return false;
        for (; i < n; ++i) {
            if (!is_digit(t[i])) return false;
            // The exponent stops growing at about a billion, so a long digit run cannot overflow
            // it; the lead check in parse_real_as then refuses such a value or reads it as zero.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (t[i] - '0');
        }
        if (negative_exponent) exponent = -exponent;
    }
    // Digits after a written point set the scale; otherwise the implied decimals do: "12345" with
    // d=4 gives power -4 (1.2345), and "12345e2" with d=4 gives power -2 (123.45).
    dec.power = exponent - (point ? fraction_digits : implied_decimals);
    return true;
}

template <class T>
bool parse_real_as(std::string_view text, int implied_decimals, T& out) {
    Decimal dec;
    if (!split_real(text, implied_decimals, dec)) return false;
    const auto first = dec.digits.find_first_not_of('0');
    // All-zero digits give a signed zero without conversion, so "-0.0" keeps its sign.
    if (first == std::string::npos) {
        out = dec.negative ? -T(0) : T(0);
        return true;
    }
    // Decimal exponent of the leading digit: decides overflow against underflow
    // where the conversion reports only "out of range".
    const long long lead = dec.power + static_cast<long long>(dec.digits.size() - first) - 1;
    const T zero = dec.negative ? -T(0) : T(0);
    // 400 lies beyond the decimal exponent range of both float and double, so these values are
    // settled without calling from_chars.
    if (lead > 400) return false;
    if (lead < -400) {
        out = zero;
        return true;
    }
    std::string s = dec.negative ? "-" : "";
    s.append(dec.digits, first);
    s += 'e';
    s += std::to_string(dec.power);
    T v{};
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars reports too large and too small alike; the leading digit's exponent tells them
    // apart: "1e-50" into a float has lead -50 and reads as zero.
    if (res.ec == std::errc::result_out_of_range) {
        if (lead >= 0) return false;
        out = zero;
        return true;
    }
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
    out = v;
    return true;
}

}  // namespace

bool parse_real(std::string_view text, int implied_decimals, float& out) {
    return parse_real_as(text, implied_decimals, out);
}

bool parse_real(std::string_view text, int implied_decimals, double& out) {
    return parse_real_as(text, implied_decimals, out);
}

bool parse_int(std::string_view text, int32_t& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (!is_digit(text[i])) return false;
        v = v * 10 + (text[i] - '0');
        // The cap admits 2147483648, the magnitude of INT32_MIN, and stops v from growing on long
        // digit runs; the positive side is checked against INT32_MAX below.
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

}  // namespace kelvor
