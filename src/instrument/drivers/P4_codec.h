// What the P4 interface's replies carry, without the port: the reply to the
// position and status query, and the reply to a count.  Nothing here writes
// a message or touches the program's state.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvor::p4 {

// Characters of a whole query reply: four reals of ten characters with six
// decimals, each followed by a blank, then two integers of five characters
// with a blank between them.
inline constexpr int QUERY_LENGTH = 55;

// The query reply in controller degrees (omega absolute).  The interface
// sends phi before chi.
struct Query {
    float tth = 0.0f, omega = 0.0f, chi = 0.0f, phi = 0.0f;
    int32_t status = 0;    // odd: a limit switch is active; above 32768: shutter open
    int32_t status2 = 0;
};

// The fields of a reply of at least 55 characters (the rest is not read);
// nothing when one of them is not in its form (a real with its six
// decimals, an integer of digits) or a separator is not a blank.
std::optional<Query> parse_query(std::string_view reply);

// The number of counts of a count reply: one whole number, not negative,
// with nothing but blanks around it; nothing for any other reply (a stray
// character, a second number, a sign).
std::optional<int32_t> parse_count(std::string_view reply);

}  // namespace kelvor::p4
