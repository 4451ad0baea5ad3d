// The option word behind SET and SHOW: the text typed after the command word,
// searched for keys anywhere in it (also inside longer words).
#pragma once

#include <string>
#include <string_view>

namespace kelvor {

// True when columns 1 to 5 of the text are blank (or missing): the command
// was typed alone, or with its option so far to the right that it counts as
// none.
inline bool first_five_blank(std::string_view s) {
    for (std::size_t k = 0; k < 5 && k < s.size(); ++k)
        if (s[k] != ' ') return false;
    return true;
}

// Letters a to z become capitals; every other character stays.
inline void upper_case_in_place(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

inline bool contains(std::string_view text, std::string_view key) { return text.find(key) != std::string_view::npos; }

}  // namespace kelvor
