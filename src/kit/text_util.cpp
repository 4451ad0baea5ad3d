#include "kit/text_util.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvor {

std::string trim_right(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return std::string(s.substr(0, n));
}

std::string pad_right(std::string_view s, std::size_t n) {
    std::string r(s.substr(0, n));
    r.resize(n, ' ');
    return r;
}

std::vector<std::string> word_lines(std::string_view text, std::size_t width) {
    width = std::max<std::size_t>(width, 1);
    const std::string t = trim_right(text);
    const std::size_t start = std::min(t.find_first_not_of(' '), t.size());
    std::vector<std::string> lines;
    std::string line = t.substr(0, std::min(start, width - 1));
    bool has_word = false;
    std::size_t p = start;
    while (p < t.size()) {
        const std::size_t word_at = t.find_first_not_of(' ', p);   // the text has no trailing blanks
        const std::size_t word_end = std::min(t.find(' ', word_at), t.size());
        const std::string_view gap = std::string_view(t).substr(p, word_at - p);
        std::string_view word = std::string_view(t).substr(word_at, word_end - word_at);
        p = word_end;
        if (has_word && line.size() + gap.size() + word.size() > width) {
            lines.push_back(line);
            line.clear();
            has_word = false;
        }
        if (has_word) line += gap;
        while (line.size() + word.size() > width) {   // a word longer than a line
            const std::size_t room = width > line.size() ? width - line.size() : 0;
            lines.push_back(line + std::string(word.substr(0, room)));
            word.remove_prefix(room);
            line.clear();
        }
        line += word;
        has_word = true;
    }
    lines.push_back(line);
    return lines;
}

std::string strip_cr(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

namespace {

constexpr double kMin = static_cast<double>(std::numeric_limits<int32_t>::min());
constexpr double kMax = static_cast<double>(std::numeric_limits<int32_t>::max());

std::optional<int32_t> checked(double r) {
    if (!(r >= kMin && r <= kMax)) return std::nullopt;  // also NaN
    return static_cast<int32_t>(r);
}

int32_t clamped(double r) {
    if (std::isnan(r)) return 0;
    if (r <= kMin) return std::numeric_limits<int32_t>::min();
    if (r >= kMax) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
}

}  // namespace

// std::round rounds halves away from zero, on the exact binary value.
std::optional<int32_t> nint_checked(double x) { return checked(std::round(x)); }
int32_t nint(double x) { return clamped(std::round(x)); }
std::optional<int32_t> int_part_checked(double x) { return checked(std::trunc(x)); }
int32_t int_part(double x) { return clamped(std::trunc(x)); }

bool is_yes(char c) { return c == 'Y' || c == 'y'; }

}  // namespace kelvor
