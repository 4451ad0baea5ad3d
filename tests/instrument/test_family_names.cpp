// A controller family is known only to its own files: no source outside
// src/instrument/drivers/ compares the interface type with a family's number
// or uses a family's constant in a comparison.  What differs between the
// families is asked of their DriverTable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// The text of a source with its comments, string and character literals
// blanked (line breaks kept, so line numbers stay), so that a family named
// in a message or a comment is no finding.
std::string code_only(const std::string& text) {
    std::string out = text;
    enum class In { code, line_comment, block_comment, string, character } in = In::code;
    for (size_t i = 0; i < out.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        switch (in) {
            case In::code:
                if (c == '/' && next == '/') in = In::line_comment;
                else if (c == '/' && next == '*') in = In::block_comment;
                else if (c == '"') in = In::string;
                else if (c == '\'' && !(i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1]))))
                    in = In::character;   // (after a digit: a digit separator)
                else continue;
                out[i] = ' ';
                break;
            case In::line_comment:
                if (c == '\n') in = In::code;
                else out[i] = ' ';
                break;
            case In::block_comment:
                if (c == '*' && next == '/') {
                    out[i] = out[i + 1] = ' ';
                    ++i;
                    in = In::code;
                } else if (c != '\n') {
                    out[i] = ' ';
                }
                break;
            case In::string:
            case In::character:
                if (c == '\\' && next != '\0') {
                    out[i] = out[i + 1] = ' ';
                    ++i;
                    break;
                }
                if ((in == In::string && c == '"') || (in == In::character && c == '\'')) in = In::code;
                if (c != '\n') out[i] = ' ';
                break;
        }
    }
    return out;
}

// A family's constant: a name that carries a family's name, or one that ends
// in _INTERFACE.
bool family_constant(const std::string& operand) {
    static const std::regex word(R"((^|.*[.:])(\w*(SMC9000|SMC9300|STADI4|P4)\w*|\w+_INTERFACE)$)");
    return std::regex_match(operand, word);
}

bool nonzero_number(const std::string& operand) {
    static const std::regex number(R"(0*[1-9][0-9]*)");
    return std::regex_match(operand, number);
}

bool operand_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == ':'; }

// The operands on either side of each comparison operator in LINE (names,
// members, qualified names and numbers; empty where something else stands).
std::vector<std::pair<std::string, std::string>> compared(const std::string& line) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i], next = i + 1 < line.size() ? line[i + 1] : '\0';
        const char before = i > 0 ? line[i - 1] : '\0';
        size_t length = 0;
        if ((c == '=' || c == '!') && next == '=') length = 2;
        else if ((c == '<' || c == '>') && next == '=') length = 2;
        else if ((c == '<' || c == '>') && next != c && before != c && before != '-' && before != '=') length = 1;
        if (length == 0 || (c == '=' && before == '=')) continue;
        size_t l = i;
        while (l > 0 && line[l - 1] == ' ') --l;
        size_t left = l;
        while (left > 0 && operand_char(line[left - 1])) --left;
        size_t r = i + length;
        while (r < line.size() && line[r] == ' ') ++r;
        size_t right = r;
        while (right < line.size() && operand_char(line[right])) ++right;
        pairs.emplace_back(line.substr(left, l - left), line.substr(r, right - r));
        i += length - 1;
    }
    return pairs;
}

// The comparisons in CODE (comments and literals blanked) that name a
// family: the interface type (or a local copy of it) against a number other
// than 0 (no family) or a family's constant, a family's constant compared
// with anything, and a switch over the interface type.
std::vector<std::string> family_comparisons(const std::string& code) {
    std::vector<std::string> lines;
    for (size_t start = 0; start <= code.size();) {
        const size_t end = std::min(code.find('\n', start), code.size());
        lines.push_back(code.substr(start, end - start));
        start = end + 1;
    }
    std::set<std::string> type_names{"INTERFACE_TYPE"};
    static const std::regex copy(R"(\b(?:int32_t|int|auto)\s+(\w+)\s*=\s*(?:[\w.]*\.)?INTERFACE_TYPE\s*;)");
    static const std::regex type_switch(R"(\bswitch\s*\(\s*(?:[\w.]*\.)?INTERFACE_TYPE\s*\))");
    for (const std::string& line : lines) {
        if (line.find("INTERFACE_TYPE") == std::string::npos) continue;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), copy); it != std::sregex_iterator(); ++it)
            type_names.insert((*it)[1].str());
    }
    const auto is_type = [&](const std::string& operand) {
        const size_t dot = operand.find_last_of(".:");
        return type_names.count(dot == std::string::npos ? operand : operand.substr(dot + 1)) > 0;
    };

    std::vector<std::string> found;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        bool hit = line.find("INTERFACE_TYPE") != std::string::npos && std::regex_search(line, type_switch);
        for (const auto& [a, b] : compared(line))
            hit = hit || family_constant(a) || family_constant(b) || (is_type(a) && nonzero_number(b)) ||
                  (is_type(b) && nonzero_number(a));
        if (hit) found.push_back(std::to_string(n + 1) + ": " + line);
    }
    return found;
}

}  // namespace

TEST(FamilyNames, TheScanFindsEveryFormOfAFamilyComparison) {
    struct Case {
        const char* code;
        bool found;
    };
    const Case cases[] = {
        {"    if (CTRLCOM.INTERFACE_TYPE == 2 && MOTCOM.SHUTTER_READABLE == 1) {", true},
        {"    if (CTRLCOM.INTERFACE_TYPE == P4_INTERFACE) {", true},
        {"bool f() { return CTRLCOM.INTERFACE_TYPE == STADI4 || CTRLCOM.INTERFACE_TYPE == P4; }", true},
        {"    if (7 != CTRLCOM.INTERFACE_TYPE) return;", true},
        {"    switch (CTRLCOM.INTERFACE_TYPE) {", true},
        {"    const int32_t type = CTRLCOM.INTERFACE_TYPE;\n    if (type == 6) return;", true},
        {"    if (type != STADI4 && type != P4) return true;", true},
        {"    if (family == kelvor::SMC9300_TYPE) return;", true},
        // What is no finding: the type against another type or against 0
        // (no family named), a family's name in a message or a comment, and
        // a local named type that is not the interface type.
        {"    if (MOTCOM.NMOTORS > 0 && type != CTRLCOM.INTERFACE_TYPE) {", false},
        {"    if (type == 0) {", false},
        {"    if (r < 1'000'000'000) r = r * 10 + (peek_at(i) - '0');\n    if (CTRLCOM.INTERFACE_TYPE == 7) {", true},
        {"bool known(int32_t type) { return type != 0 && family_driver(type) != nullptr; }", false},
        {"    WARNING(\" The P4 interface cannot stop a moving motor\"); // P4 == 6", false},
        {"    /* INTERFACE_TYPE == 2\n  */ const int32_t type = nint(D.SCAN(1));\n    if (type != 1 && type != 2) {", false},
        {"    const DriverTable* f = family_driver(CTRLCOM.INTERFACE_TYPE);\n    return f && f->holds_replies;", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(!family_comparisons(code_only(c.code)).empty(), c.found) << c.code;
}

TEST(FamilyNames, NoSourceOutsideTheDriversComparesAFamily) {
    const fs::path src = fs::path(KELVOR_SOURCE_DIR) / "src";
    const fs::path drivers = src / "instrument" / "drivers";
    std::vector<std::string> findings;
    int scanned = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const fs::path& p = entry.path();
        if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
        if (std::mismatch(drivers.begin(), drivers.end(), p.begin(), p.end()).first == drivers.end()) continue;
        ++scanned;
        for (const std::string& f : family_comparisons(code_only(kelvor::test::slurp(p))))
            findings.push_back(fs::relative(p, src).string() + ":" + f);
    }
    EXPECT_GT(scanned, 0) << "no source found under " << src;
    std::string all;
    for (const std::string& f : findings) all += "\n  " + f;
    EXPECT_TRUE(findings.empty()) << "a controller family compared outside src/instrument/drivers/:" << all;
}
