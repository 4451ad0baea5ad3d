#include "kit/list_input.h"

#include <algorithm>
#include <vector>

#include "kit/number_text.h"

namespace kelvor {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }

class Scanner {
public:
    explicit Scanner(std::string_view t) : t_(t) {}

    bool at_end() const { return p_ >= t_.size(); }
    char peek() const { return t_[p_]; }
    void skip_blanks() {
        while (!at_end() && is_blank(peek())) ++p_;
    }

    // After a value: blanks, then at most one comma with the blanks behind it.
    // A slash is left for the caller to see.
    void skip_separator() {
        skip_blanks();
        if (!at_end() && peek() == ',') {
            ++p_;
            skip_blanks();
        }
    }

    // A word up to the next separator.
    std::string_view word() {
        const std::size_t start = p_;
        while (!at_end() && !ends_value(peek())) ++p_;
        return t_.substr(start, p_ - start);
    }

    // A quoted text starting at the opening quote; a line that ends inside it
    // ends the text.  False when something other than a separator follows the
    // closing quote.
    bool quoted(std::string& out) {
        const char q = t_[p_++];
        out.clear();
        while (!at_end()) {
            const char c = t_[p_++];
            if (c != q) {
                out += c;
            } else if (!at_end() && peek() == q) {
                out += q;
                ++p_;
            } else {
                return at_end() || ends_value(peek());
            }
        }
        return true;
    }

    // "r*" at the current position: the count (at least 1) and the position
    // behind the star; 0 when there is no repeat count here.
    long long repeat_count() {
        std::size_t i = p_;
        long long r = 0;
        while (i < t_.size() && peek_at(i) >= '0' && peek_at(i) <= '9') {
            if (r < 1'000'000'000) r = r * 10 + (peek_at(i) - '0');
            ++i;
        }
        if (i == p_ || i >= t_.size() || peek_at(i) != '*') return 0;
        p_ = i + 1;
        return r == 0 ? -1 : r;
    }

private:
    char peek_at(std::size_t i) const { return t_[i]; }
    std::string_view t_;
    std::size_t p_ = 0;
};

// One value, read for the target's type.
struct Value {
    bool quoted = false;
    std::string text;
};

bool assign(const ListTarget& target, const Value& v) {
    if (auto s = std::get_if<std::string*>(&target)) {
        **s = v.text;
        return true;
    }
    if (v.quoted) return false;
    if (auto i = std::get_if<int32_t*>(&target)) return parse_int(v.text, **i);
    if (auto f = std::get_if<float*>(&target)) return parse_real(v.text, 0, **f);
    return parse_real(v.text, 0, *std::get<double*>(target));
}

template <class T>
ListReadResult read_array(std::string_view text, std::span<T> values) {
    std::vector<ListTarget> targets;
    targets.reserve(values.size());
    for (auto& v : values) targets.emplace_back(&v);
    return list_read(text, targets);
}

}  // namespace

ListReadResult list_read(std::string_view text, std::span<const ListTarget> targets) {
    ListReadResult res;
    Scanner sc(text);
    const std::size_t n = targets.size();
    std::size_t k = 0;  // next variable
    sc.skip_blanks();
    while (k < n) {
        if (sc.at_end()) {
            res.ran_out = true;
            return res;
        }
        const char c = sc.peek();
        if (c == '/') {
            res.ended_by_slash = true;
            return res;
        }
        if (c == ',') {  // empty value
            ++k;
            sc.skip_separator();
            continue;
        }
        long long repeat = sc.repeat_count();
        if (repeat < 0) {  // "0*"
            res.error = true;
            return res;
        }
        const bool has_repeat = repeat > 0;
        if (!has_repeat) repeat = 1;
        if (has_repeat && (sc.at_end() || ends_value(sc.peek()))) {  // "r*": r empty values
            k += static_cast<std::size_t>(std::min<long long>(repeat, static_cast<long long>(n - k)));
            sc.skip_separator();
            continue;
        }
        Value v;
        if (sc.peek() == '\'' || sc.peek() == '"') {
            v.quoted = true;
            if (!sc.quoted(v.text)) {
                res.error = true;
                return res;
            }
        } else {
            v.text = std::string(sc.word());
        }
        for (long long r = 0; r < repeat && k < n; ++r, ++k) {
            if (!assign(targets[k], v)) {
                res.error = true;
                return res;
            }
            ++res.taken;
        }
        sc.skip_separator();
    }
    return res;
}

ListReadResult list_read(std::string_view text, std::initializer_list<ListTarget> targets) {
    return list_read(text, std::span<const ListTarget>(targets.begin(), targets.size()));
}

ListReadResult list_read_array(std::string_view text, std::span<int32_t> values) {
    return read_array(text, values);
}
ListReadResult list_read_array(std::string_view text, std::span<float> values) {
    return read_array(text, values);
}
ListReadResult list_read_array(std::string_view text, std::span<double> values) {
    return read_array(text, values);
}

}  // namespace kelvor
