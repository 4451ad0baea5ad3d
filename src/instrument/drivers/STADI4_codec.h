// What the STADI4 interface's lines carry, without the port: its six-digit
// hexadecimal number fields, the judgement of a reply to a command, and the
// data lines of positions and counts.  Nothing here writes a message or
// touches the program's state, so every reply can be tried on it alone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::stadi4 {

// A negative step count n travels as 16777215 + n (so -1 is FFFFFE).
inline constexpr int32_t HEX_OFFSET = 16777215;
// A position read back above this many steps is a negative one.
inline constexpr int32_t NEGATIVE_ABOVE = 145000;
inline constexpr int FIELD = 6;   // characters of one number field

// Six upper-case hexadecimal digits of a step count, most significant first.
// Counts beyond what six digits carry keep their lowest 24 bits (the profile
// keeps positions within +-145000 steps).
std::string hex6(int32_t n);

// The value of six hexadecimal digits; nothing when a character is not one
// of "0" to "9" and "A" to "F" (lower case included), or the text is not six
// characters long.
std::optional<int32_t> hex6_value(std::string_view six);

// A position field's value with its sign: above 145000 it is negative.
int32_t signed_steps(int32_t value);

// The reply without the characters below code 32 or above 126 that stand
// before its first printable one (a line feed left over from the line
// before).
std::string_view without_leading_junk(std::string_view reply);

enum class Verdict {
    accepted,       // the command was taken
    failed,         // send the command again (text: the warning)
    limit_switch,   // a drive's limit switch is active (text: the error)
};

struct Judgement {
    Verdict verdict = Verdict::failed;
    std::string text;   // the warning of a failure, the error of a limit switch
    int32_t code = 0;   // the two digits after "IR" when they were read, else 0
};

// Judges REPLY (already without its leading junk) to COMMAND (the characters
// sent, without the terminator) as the interface's exchange does: a data
// fetch "XX" takes any reply but IR00; otherwise "IROK" and IR05 to IR09 are
// taken, IR01 to IR04 name a drive on its limit switch, and everything else
// is a failure.
Judgement judge_reply(std::string_view command, std::string_view reply);

// The four circles' step counts of a position line: exactly 24 hexadecimal
// digits, 2theta, omega, chi, phi, each with its sign.
std::optional<std::array<int32_t, 4>> position_steps(std::string_view line);

// The N counts (1 to 4) of a count line: exactly 6N hexadecimal digits,
// unsigned.
std::optional<std::vector<int32_t>> count_values(std::string_view line, int n);

}  // namespace kelvor::stadi4
