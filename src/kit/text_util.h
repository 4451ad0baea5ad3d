// Small text and number helpers shared by every reader and writer of the
// program: fixed-length text fields, line endings of files written on Windows,
// and the two Fortran conversions from real to integer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// word_lines, which the front ends below share.
#include "platform/text_lines.h"

namespace kelvor {

// The text without its trailing blanks (a fixed-length field as we hold it).
std::string trim_right(std::string_view s);

// The text cut or padded with blanks to exactly n characters, as a Fortran
// CHARACTER*n variable holds it; used where a column position matters.
std::string pad_right(std::string_view s, std::size_t n);

// The line without one trailing carriage return: files may come from Windows.
std::string strip_cr(std::string line);

// Nearest integer, halves away from zero (Fortran NINT).  nint_checked gives
// nothing for a value that is not finite or whose result lies outside the
// int32_t range; nint clamps such a result to the range and gives 0 for NaN,
// so it never has undefined behaviour.
std::optional<int32_t> nint_checked(double x);
int32_t nint(double x);

// A Y or y: the answer Yes to a question.
bool is_yes(char c);

// Integer part, truncated toward zero (Fortran INT), with the same checks.
std::optional<int32_t> int_part_checked(double x);
int32_t int_part(double x);

}  // namespace kelvor
