#include "instrument/drivers/P4_codec.h"

#include "kit/fixed_columns.h"

namespace kelvor::p4 {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A right-aligned field: blanks, then an optional minus sign, then digits
// with (for a real) a point and exactly DECIMALS digits after it.
bool field_in_form(std::string_view f, int decimals) {
    size_t k = f.find_first_not_of(' ');
    if (k == std::string_view::npos) return false;
    if (f[k] == '-') ++k;
    const size_t whole = k;
    while (k < f.size() && is_digit(f[k])) ++k;
    if (decimals == 0) return k == f.size() && k > whole;
    if (k == f.size() || f[k] != '.') return false;
    const size_t point = k++;
    while (k < f.size() && is_digit(f[k])) ++k;
    return k == f.size() && k - point - 1 == static_cast<size_t>(decimals);
}

}  // namespace

std::optional<Query> parse_query(std::string_view reply) {
    if (reply.size() < static_cast<size_t>(QUERY_LENGTH)) return std::nullopt;
    // Every field in its form and every separator a blank: a reply cut
    // short and joined to the next one never reads as positions.
    for (int k = 0; k < 4; ++k) {
        const std::string_view f = reply.substr(static_cast<size_t>(11 * k), 10);
        if (!field_in_form(f, 6) || reply[static_cast<size_t>(11 * k + 10)] != ' ') return std::nullopt;
    }
    if (!field_in_form(reply.substr(44, 5), 0) || reply[49] != ' ' || !field_in_form(reply.substr(50, 5), 0))
        return std::nullopt;
    FixedReader r(reply, QUERY_LENGTH);
    Query q;
    q.tth = r.f(10, 6);
    r.x(1);
    q.omega = r.f(10, 6);
    r.x(1);
    q.phi = r.f(10, 6);
    r.x(1);
    q.chi = r.f(10, 6);
    r.x(1);
    q.status = r.i(5);
    r.x(1);
    q.status2 = r.i(5);
    if (!r.ok()) return std::nullopt;
    return q;
}

std::optional<int32_t> parse_count(std::string_view reply) {
    // One whole number and nothing else: blanks around it at most.
    const size_t first = reply.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    const size_t last = reply.find_last_not_of(' ');
    const std::string_view digits = reply.substr(first, last - first + 1);
    if (digits.size() > 10) return std::nullopt;
    int64_t n = 0;
    for (char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > 2147483647) return std::nullopt;
    return static_cast<int32_t>(n);
}

}  // namespace kelvor::p4
