// Numbers written as Fortran constants, shared by the free-format and the
// fixed-column readers.  The text is one value with no blanks in it.
//
// A real is an optional sign, digits with an optional decimal point (at least
// one digit), and an optional exponent: a letter E, D or Q with an optional
// sign, or a sign alone ("1.5+3"), followed by digits.  Without a decimal
// point the value is divided by 10**implied_decimals (Fw.d input).  The
// value is rounded once, directly to the target type.  NaN, Infinity, a value
// beyond the type's range and anything else are refused; a value too small
// for the type reads as zero.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvor {

bool parse_real(std::string_view text, int implied_decimals, float& out);
bool parse_real(std::string_view text, int implied_decimals, double& out);

// An optional sign and digits, within the int32_t range.
bool parse_int(std::string_view text, int32_t& out);

}  // namespace kelvor
