/*
 * Reads and writes the number fields of controller lines. The readers accept one exact form and
 * return nullopt for anything else. The writers right-align in a fixed width and fill the width
 * with asterisks on overflow. Step counts travel as six uppercase hex digits, and signed_steps
 * turns large values back into negative ones.
 */
#include "sim/sim_text.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace kelvor::sim {

namespace {

bool digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

// One leading space and one minus are allowed. At least one digit must come before the point and
// exactly `decimals` after it: " -12.50" with 2 gives -12.5, "12.5" with 2 gives nullopt.
std::optional<double> read_decimal(std::string_view text, int decimals) {
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    std::string_view body = text;
    if (!body.empty() && body.front() == '-') body.remove_prefix(1);
    const size_t point = body.find('.');
    if (point == std::string_view::npos || !digits(body.substr(0, point))) return std::nullopt;
    const std::string_view frac = body.substr(point + 1);
    if (static_cast<int>(frac.size()) != decimals || (decimals > 0 && !digits(frac))) return std::nullopt;
    return std::stod(std::string(text));
}

std::optional<int64_t> read_integer(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && body.front() == '-') body.remove_prefix(1);
    // At most 15 digits keeps stoll inside int64_t. An empty string or a lone "-" gives nullopt.
    if (!digits(body) || body.size() > 15) return std::nullopt;
    return std::stoll(std::string(text));
}

// The field must be exactly w wide. Leading blanks are skipped, and an all-blank field gives
// nullopt.
std::optional<double> read_fixed(std::string_view field, int w, int d) {
    if (static_cast<int>(field.size()) != w) return std::nullopt;
    const size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    return read_decimal(field.substr(first), d);
}

std::string fixed(double value, int w, int d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%*.*f", w, d, value);
    std::string s = buf;
    // fixed(12345.6, 6, 1) prints "12345.6", seven characters, so the result is "******".
    if (static_cast<int>(s.size()) > w) return std::string(static_cast<size_t>(w), '*');
    return s;
}

std::string integer(int64_t value, int w) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) > w) return std::string(static_cast<size_t>(w), '*');
    return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

std::string hex6(int64_t n) {
    // hex6(-1) stores 16777214 as "FFFFFE". read_hex6 gives 16777214 back, and signed_steps turns
    // it into -1.
    if (n < 0) n += 16777215;
    if (n < 0) n = 0;
    if (n > 0xFFFFFF) n = 0xFFFFFF;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06llX", static_cast<unsigned long long>(n));
    return buf;
}

// Only digits and uppercase A to F are accepted, so "00ff00" gives nullopt.
std::optional<int64_t> read_hex6(std::string_view field) {
    if (field.size() != 6) return std::nullopt;
    int64_t v = 0;
    for (char c : field) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = v * 16 + d;
    }
    return v;
}

// Values above 145000 are read as negative counts.
int64_t signed_steps(int64_t value) { return value > 145000 ? value - 16777215 : value; }

}  // namespace kelvor::sim
