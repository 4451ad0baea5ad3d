// The symmetry record filled from the space-group symbol.
#include "symmetry/SYMMETRY.h"

#include <array>
#include <vector>

#include "kit/FILES.h"
#include "state/symmetry.h"
#include "symmetry/SYMMETRY_symgen.h"

namespace kelvor {

namespace {

constexpr int SPG_LEN = 20;

bool is_glide(char c) {
    return c == 'm' || c == 'a' || c == 'b' || c == 'c' || c == 'd' || c == 'n';
}

// One part of a short symbol: a glide or mirror letter, or an axis such as
// 2, 21, -3, 41/a, 6/m.
bool is_symbol_part(std::string_view p) {
    if (p.size() == 1 && is_glide(p[0])) return true;
    size_t i = 0;
    const bool bar = i < p.size() && p[i] == '-';
    if (bar) ++i;
    if (i >= p.size()) return false;
    const char d = p[i++];
    if (d != '1' && d != '2' && d != '3' && d != '4' && d != '6') return false;
    if (bar) return i == p.size();
    if (i < p.size() && p[i] >= '1' && p[i] < d) ++i;  // screw
    if (i == p.size()) return true;
    return p[i] == '/' && i + 2 == p.size() && is_glide(p[i + 1]);
}

}  // namespace

std::string symbol_reading_doubt(std::string_view symbol) {
    std::string s(symbol.substr(0, SPG_LEN));
    for (char& c : s)
        if (c == '\0') c = ' ';
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};

    const char lat = s[first];
    if (std::string_view("pabcfirPABCFIR").find(lat) == std::string_view::npos)
        return "no lattice letter P A B C F I R";

    std::vector<std::string> parts;
    std::string cur;
    for (size_t i = first + 1; i <= s.size(); ++i) {
        const char c = i < s.size() ? s[i] : ' ';
        if (c == ' ') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    for (const auto& p : parts)
        if (p.find('e') != std::string::npos)
            return "glide e unknown, use a, b or c";
    if (parts.size() > 3) return "more than three parts";
    for (const auto& p : parts)
        if (!is_symbol_part(p)) return "parts need blanks between them";
    // Two parts make a whole symbol only for cubic and rhombohedral groups.
    const bool cubic = parts.size() >= 2 && parts[1].find('3') != std::string::npos;
    const bool rhombohedral = lat == 'r' || lat == 'R';
    if (parts.empty() || (parts.size() == 2 && !cubic && !rhombohedral))
        return "incomplete, type the short symbol";
    // The rhombohedral lattice belongs to the trigonal groups alone; with any
    // other axis the interpreter has no origin rule for it.
    if (rhombohedral) {
        const size_t axis = parts[0].find_first_of("346");
        if (cubic || axis == std::string::npos || parts[0][axis] != '3')
            return "lattice R only for trigonal groups";
    }
    return {};
}

void SYMMETRY(int32_t& IERR) {
    IERR = 0;

    // The symbol is kept in small letters; a symbol never set (empty, or the
    // zero characters of a record written before any symbol) counts as blank.
    std::string sym = SYMCOM.SPG.substr(0, SPG_LEN);
    for (char& c : sym) {
        if (c == '\0') c = ' ';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const size_t first = sym.find_first_not_of(' ');
    if (first == std::string::npos) sym = "p 1";
    sym.erase(sym.find_last_not_of(' ') + 1);
    SYMCOM.SPG = sym;

    char lattice = sym[sym.find_first_not_of(' ')];
    if (lattice >= 'a' && lattice <= 'z') lattice = static_cast<char>(lattice - 'a' + 'A');

    const std::string doubt = symbol_reading_doubt(sym);
    if (!doubt.empty())
        WARNING("Space group \"" + sym + "\" not read as written: " + doubt, Wrap::words);

    const symgen_table t = SYMGEN(sym);

    constexpr float H = 0.5f;
    constexpr float T1 = 1.0f / 3.0f;
    constexpr float T2 = 2.0f / 3.0f;
    std::array<std::array<float, 3>, 3> vectors{};
    int n = 0;
    switch (lattice) {
    case 'A': vectors[n++] = {0.0f, H, H}; break;
    case 'B': vectors[n++] = {H, 0.0f, H}; break;
    case 'C': vectors[n++] = {H, H, 0.0f}; break;
    case 'F':
        vectors[n++] = {0.0f, H, H};
        vectors[n++] = {H, 0.0f, H};
        vectors[n++] = {H, H, 0.0f};
        break;
    case 'I': vectors[n++] = {H, H, H}; break;
    case 'R':
        vectors[n++] = {T2, T1, T1};
        vectors[n++] = {T1, T2, T2};
        break;
    default: break;
    }
    SYMCOM.NLAT = n;
    for (int m = 1; m <= n; ++m)
        for (int i = 1; i <= 3; ++i) SYMCOM.ALAT(i, m) = vectors[m - 1][i - 1];

    for (int o = 1; o <= t.NSYM; ++o)
        for (int i = 1; i <= 3; ++i) {
            for (int j = 1; j <= 3; ++j) SYMCOM.SYM(i, j, o) = static_cast<float>(t.SS(o, i, j));
            SYMCOM.TRANS(i, o) = t.TS(o, i);
        }
    SYMCOM.NSYM = t.NSYM;
    SYMCOM.ICENT = t.ICENT;
    hold_exact_operators();
}

}  // namespace kelvor
