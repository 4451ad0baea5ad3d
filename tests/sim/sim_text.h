// Number fields as the controllers read and write them.  The readers are
// strict: a field the program writes in any other layout is reported by the
// simulator, so the simulators check the program's command strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor::sim {

// A decimal with exactly DECIMALS digits after the point and an optional
// minus sign ("12.5000", "-0.2500", "1.1").  One leading blank is allowed
// (a value just below a whole number is written so).
std::optional<double> read_decimal(std::string_view text, int decimals);
// An integer: an optional minus sign and digits only.
std::optional<int64_t> read_integer(std::string_view text);
// A fixed-point field of width W with D decimals, right-aligned ("Fw.d"):
// blanks, an optional minus sign, digits, a point, D digits.
std::optional<double> read_fixed(std::string_view field, int w, int d);

// Fw.d: right-aligned, asterisks when the value does not fit.
std::string fixed(double value, int w, int d);
// Iw: right-aligned, asterisks when the value does not fit.
std::string integer(int64_t value, int w);

// Six upper-case hexadecimal digits; a negative n is written as 16777215 + n.
std::string hex6(int64_t n);
// Six upper-case hexadecimal digits (lower case and anything else: empty).
std::optional<int64_t> read_hex6(std::string_view field);
// A signed step count: values above 145000 are 16777215 less.
int64_t signed_steps(int64_t value);

}  // namespace kelvor::sim
