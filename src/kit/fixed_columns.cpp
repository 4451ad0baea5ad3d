/*
 * Reads one fixed-column record field by field. Each call takes its width from the cursor pos_ and
 * moves it on. Numeric fields are gathered by numeric_field and then read by parse_int or
 * parse_real. Any unreadable field sets error_, and no later call clears it.
 */
#include "kit/fixed_columns.h"

#include "kit/number_text.h"
#include "kit/text_util.h"

namespace kelvor {

FixedReader::FixedReader(std::string_view line, std::size_t record_length)
    : line_(line.substr(0, record_length)) {}

std::string FixedReader::numeric_field(int w) {
    std::string s;
    for (int k = 0; k < w; ++k, ++pos_) {
        // A field cut off by the line's end still moves the cursor its full width, so the next
        // field keeps its column: at pos_ 8 of a 10-character line, I5 leaves pos_ at 13.
        if (pos_ >= line_.size()) {  // blanks past the end of the line
            pos_ += static_cast<std::size_t>(w - k);
            break;
        }
        const char c = line_[pos_];
        // The break skips the loop's own ++pos_, so the cursor is stepped past the comma here and
        // the next field starts in the column after it.
        if (c == ',') {
            ++pos_;
            break;
        }
        if (c != ' ') s += c;
    }
    return s;
}

template <class T>
T FixedReader::real(int w, int d) {
    const std::string s = numeric_field(w);
    T v = 0;
    if (s.empty()) return v;
    if (!parse_real(s, d, v)) {
        error_ = true;
        return 0;
    }
    return v;
}

float FixedReader::f(int w, int d) { return real<float>(w, d); }
double FixedReader::f8(int w, int d) { return real<double>(w, d); }

int32_t FixedReader::i(int w) {
    const std::string s = numeric_field(w);
    int32_t v = 0;
    if (s.empty()) return v;
    if (!parse_int(s, v)) {
        error_ = true;
        return 0;
    }
    return v;
}

std::string FixedReader::a(int w) {
    if (w < 1) return {};
    std::string s = pos_ < line_.size() ? line_.substr(pos_, static_cast<std::size_t>(w)) : std::string();
    pos_ += static_cast<std::size_t>(w);
    return trim_right(s);
}

FixedReader& FixedReader::x(int n) {
    if (n > 0) pos_ += static_cast<std::size_t>(n);
    return *this;
}

FixedReader& FixedReader::t(int col) {
    pos_ = col > 1 ? static_cast<std::size_t>(col - 1) : 0;
    return *this;
}

}  // namespace kelvor
