/*
 * Scans a source file of the program, outside the drivers, for ways of reaching a controller
 * family other than through family_driver(CTRLCOM.INTERFACE_TYPE), and returns each finding as
 * "line: message". family_findings blanks the text with code_only, which keeps every offset and
 * newline so line_of still counts the file's own lines, then runs four checks: uses of the
 * interface type, the arguments of family_driver calls, includes that reach into
 * instrument/drivers, and uses of a DriverTable's name. The checks are textual: small scanners
 * (words, ahead, behind, closing, name_ending_at) walk the text around each whole-word hit.
 */
#include "family_rule.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <string_view>

namespace kelvor::test {

// Replaces the characters of comments, and unless KEEP_LITERALS those of string and character
// literals with their quotes, by spaces, so the result has the same length and newlines as TEXT
// and any offset in it points at the same place in the file.
std::string code_only(const std::string& text, bool keep_literals) {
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
                if (in == In::line_comment || in == In::block_comment || !keep_literals) out[i] = ' ';
                break;
            case In::line_comment:
                // The newline ending a line comment is kept, so line numbers hold.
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
                // An escape consumes the next character too, so an escaped quote does not end the
                // literal.
                if (c == '\\' && next != '\0') {
                    if (!keep_literals) out[i] = out[i + 1] = ' ';
                    ++i;
                    break;
                }
                if ((in == In::string && c == '"') || (in == In::character && c == '\'')) in = In::code;
                // The closing quote returns to code but is blanked with the contents; newlines
                // inside are kept.
                if (c != '\n' && !keep_literals) out[i] = ' ';
                break;
        }
    }
    return out;
}

namespace {

namespace fs = std::filesystem;

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The places where WORD stands as a whole word.
std::vector<size_t> words(const std::string& s, std::string_view word) {
    std::vector<size_t> at;
    // A hit counts only if neither neighbour is an identifier character, so words(s, "name") skips
    // "names" and "my_name".
    for (size_t p = s.find(word); p != std::string::npos; p = s.find(word, p + 1)) {
        const size_t end = p + word.size();
        if ((p == 0 || !ident_char(s[p - 1])) && (end >= s.size() || !ident_char(s[end]))) at.push_back(p);
    }
    return at;
}

bool word_at(const std::string& s, size_t p, std::string_view word) {
    return p < s.size() && s.compare(p, word.size(), word) == 0 && (p == 0 || !ident_char(s[p - 1])) &&
           (p + word.size() >= s.size() || !ident_char(s[p + word.size()]));
}

// The first character at or after P that is not blank; s.size() if none.
size_t ahead(const std::string& s, size_t p) {
    while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
    return p;
}

// The last character before P that is not blank; npos if none.
size_t behind(const std::string& s, size_t p) {
    while (p > 0) {
        --p;
        if (!std::isspace(static_cast<unsigned char>(s[p]))) return p;
    }
    return std::string::npos;
}

char at(const std::string& s, size_t p) { return p < s.size() ? s[p] : '\0'; }

// The bracket that closes the one at OPEN, or npos.
size_t closing(const std::string& s, size_t open) {
    // Depth counts only the bracket kind at OPEN, so other kinds inside are ignored; callers pass
    // blanked text, so brackets in comments do not count.
    const char o = s[open], c = o == '(' ? ')' : o == '[' ? ']' : '}';
    int depth = 0;
    for (size_t p = open; p < s.size(); ++p) {
        if (s[p] == o) ++depth;
        if (s[p] == c && --depth == 0) return p;
    }
    return std::string::npos;
}

// The bracket that opens the one at CLOSE, or npos.
size_t opening(const std::string& s, size_t close) {
    const char c = s[close], o = c == ')' ? '(' : c == ']' ? '[' : '{';
    int depth = 0;
    // Starts at CLOSE itself and runs down to 0 without wrapping the unsigned index.
    for (size_t p = close + 1; p-- > 0;) {
        if (s[p] == c) ++depth;
        if (s[p] == o && --depth == 0) return p;
    }
    return std::string::npos;
}

// The name (with its qualifiers) that ends at LAST, and where it starts.
std::string name_ending_at(const std::string& s, size_t last, size_t& start) {
    start = last + 1;
    while (start > 0 && (ident_char(s[start - 1]) || s[start - 1] == ':')) --start;
    return s.substr(start, last + 1 - start);
}

std::string name_ending_at(const std::string& s, size_t last) {
    size_t start = 0;
    return last == std::string::npos ? std::string() : name_ending_at(s, last, start);
}

std::string squeezed(const std::string& s) {
    std::string out;
    for (const char c : s)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}

int line_of(const std::string& s, size_t p) {
    // Counts the newlines before P; the blanked text keeps them, so this is the line number in the
    // file.
    return 1 + static_cast<int>(std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(p), '\n'));
}

// The line that holds P, without its line break.
std::string line_text(const std::string& s, size_t p) {
    // Searching back from P-1 lets a newline at P end this line rather than start the next.
    const size_t b = p == 0 ? std::string::npos : s.rfind('\n', p - 1);
    const size_t begin = b == std::string::npos ? 0 : b + 1;
    const size_t e = s.find('\n', p);
    return s.substr(begin, (e == std::string::npos ? s.size() : e) - begin);
}

bool profile_reader(const std::string& path) { return path.rfind("shell/READPROF", 0) == 0; }

// The interface type at P is the whole argument of family_driver(...).
bool family_driver_argument(const std::string& s, size_t p) {
    // Accepts only family_driver ( CTRLCOM . INTERFACE_TYPE ) with any blanks between: P+14 is
    // just past INTERFACE_TYPE, and the offsets 6 and 12 step back from the last letter of CTRLCOM
    // and of family_driver to their first.
    if (at(s, ahead(s, p + 14)) != ')') return false;
    size_t q = behind(s, p);
    if (at(s, q) != '.') return false;
    q = behind(s, q);
    if (q == std::string::npos || q < 6 || !word_at(s, q - 6, "CTRLCOM")) return false;
    q = behind(s, q - 6);
    if (at(s, q) != '(') return false;
    q = behind(s, q);
    return q != std::string::npos && q >= 12 && word_at(s, q - 12, "family_driver");
}

// NAME is given a number somewhere in S (a constant, an enumerator, a macro).
bool named_number(const std::string& s, const std::string& name) {
    for (const size_t p : words(s, name)) {
        size_t q = ahead(s, p + name.size());
        // An assignment or brace initialiser counts, but not ==; e.g. kFamily = 3, kFamily{3} and
        // kFamily = (-3) all give true.
        if ((at(s, q) == '=' && at(s, q + 1) != '=') || at(s, q) == '{')
            ++q;
        else if (squeezed(line_text(s, p)).rfind("#define" + name, 0) != 0)
            continue;
        while (q < s.size() && (s[q] == '(' || s[q] == '-' || s[q] == '+' || std::isspace(static_cast<unsigned char>(s[q]))))
            ++q;
        if (std::isdigit(static_cast<unsigned char>(at(s, q)))) return true;
    }
    return false;
}

// The names that hold or give a DriverTable in S: declared with the type,
// the registry's lookup, and names given one of these.
std::set<std::string> table_names(const std::string& s) {
    // family_driver is a seed: its call gives a table, so names assigned from it are found below.
    std::set<std::string> names{"family_driver"};
    for (const size_t p : words(s, "DriverTable")) {
        // 11 is the length of DriverTable; in const DriverTable* const t the qualifiers and * are
        // stepped over to reach t, while DriverTable::name adds no name.
        size_t q = ahead(s, p + 11);
        if (word_at(s, q, "const")) q = ahead(s, q + 5);
        while (at(s, q) == '*' || at(s, q) == '&') q = ahead(s, q + 1);
        if (word_at(s, q, "const")) q = ahead(s, q + 5);
        size_t e = q;
        while (e < s.size() && ident_char(s[e])) ++e;
        if (e > q) names.insert(s.substr(q, e - q));
    }
    // Each round adds names assigned from names already known, e.g. auto& d = family_driver(x);
    // adds d and a later e = d; adds e; three rounds follow chains up to three steps.
    for (int round = 0; round < 3; ++round) {
        const std::set<std::string> known = names;
        for (const std::string& k : known)
            for (const size_t p : words(s, k)) {
                size_t q = behind(s, p);
                while (at(s, q) == '*' || at(s, q) == '&') q = behind(s, q);
                // The = must be an assignment, not part of ==, !=, <= or >=; qualified targets
                // such as a::b are not added.
                if (at(s, q) != '=' || q == 0 || std::string_view("=!<>").find(s[q - 1]) != std::string_view::npos)
                    continue;
                const std::string given = name_ending_at(s, behind(s, q));
                if (!given.empty() && given.find(':') == std::string::npos) names.insert(given);
            }
    }
    return names;
}

// The routines that write a message.
bool message_routine(const std::string& name) {
    static const std::set<std::string> routines{"WRITE_OUT", "WARNING", "ERRORLOG", "report_halt",
                                                "MESSAGE",   "INSTLOG", "std::fprintf", "fprintf"};
    return routines.count(name) > 0;
}

// The table's name at P (its object starting at FROM) is a piece of the text
// of a message: a call of a message routine is the whole statement, the name
// stands in it between pieces of text, and the statement compares nothing.
bool in_message_text(const std::string& s, size_t from, size_t p) {
    // The statement runs from just after the last ; { or } at or before the object's start FROM to
    // the first ; after the name.
    size_t begin = s.find_last_of(";{}", from);
    begin = begin == std::string::npos ? 0 : begin + 1;
    const size_t end = s.find(';', p);
    if (end == std::string::npos) return false;
    size_t q = ahead(s, begin);
    // Leading else, if (...) and while (...) are stepped over, so a guarded message call still
    // counts as the whole statement.
    for (;;) {
        if (word_at(s, q, "else")) {
            q = ahead(s, q + 4);
        } else if (word_at(s, q, "if") || word_at(s, q, "while")) {
            const size_t open = ahead(s, q + (s[q] == 'i' ? 2 : 5));
            if (at(s, open) != '(') return false;
            const size_t close = closing(s, open);
            if (close == std::string::npos || close > p) return false;   // the name in the condition
            q = ahead(s, close + 1);
        } else {
            break;
        }
    }
    size_t e = q;
    while (e < s.size() && (ident_char(s[e]) || s[e] == ':')) ++e;
    const std::string routine = s.substr(q, e - q);
    const size_t open = ahead(s, e);
    if (!message_routine(routine) || at(s, open) != '(') return false;
    const size_t close = closing(s, open);
    // The call must close after the name and be followed directly by the statement's semicolon, so
    // nothing else is done with the name.
    if (close == std::string::npos || close < p || ahead(s, close + 1) != end) return false;
    const std::string statement = s.substr(q, end - q);
    // Any comparison, conditional or logical operator anywhere in the statement makes it a use
    // rather than text.
    for (const char* op : {"==", "!=", "<=", ">=", "?", "&&", "||"})
        if (statement.find(op) != std::string::npos) return false;
    // 4 is the length of name; after it must come +, a comma or ), and before the object + or a
    // comma, or the bracket of the routine's own call or of a std::string(...) conversion; e.g.
    // WRITE_OUT("Using " + t->name + " driver"); passes.
    const char after = at(s, ahead(s, p + 4));
    if (after != '+' && after != ',' && after != ')') return false;
    const size_t b = behind(s, from);
    const char before = at(s, b);
    if (before == '+' || before == ',') return true;
    if (before != '(') return false;
    const std::string callee = name_ending_at(s, behind(s, b));
    return b == open || callee == "std::string" || callee == "string";
}

void check_interface_type(const std::string& path, const std::string& s, std::vector<std::string>& found) {
    // Files under shell/READPROF may use the interface type anywhere.
    if (profile_reader(path)) return;
    static const std::regex record_field(R"(\s*int32_t\s+INTERFACE_TYPE\s*=\s*0\s*;\s*)");
    for (const size_t p : words(s, "INTERFACE_TYPE")) {
        if (family_driver_argument(s, p)) continue;
        // In state/newdif.h only a line holding just int32_t INTERFACE_TYPE = 0; is let through.
        if (path == "state/newdif.h" && std::regex_match(line_text(s, p), record_field)) continue;
        found.push_back(std::to_string(line_of(s, p)) + ": the interface type outside family_driver(...)");
    }
}

void check_family_driver(const std::string& path, const std::string& s, std::vector<std::string>& found) {
    // An argument such as int32_t type is the parameter of a declaration or definition of
    // family_driver, not a choice of family.
    static const std::regex parameter(R"((const\s+)?(std::)?int32_t\s+\w+)");
    static const std::regex variable(R"([a-z_][a-z0-9_]*)");
    for (const size_t p : words(s, "family_driver")) {
        // 13 is the length of family_driver; a mention not followed by ( is reported as used but
        // not called.
        const size_t open = ahead(s, p + 13);
        const size_t close = at(s, open) == '(' ? closing(s, open) : std::string::npos;
        const std::string where = std::to_string(line_of(s, p)) + ": family_driver";
        if (close == std::string::npos) {
            found.push_back(where + " used but not called");
            continue;
        }
        std::string arg = s.substr(open + 1, close - open - 1);
        arg.erase(0, arg.find_first_not_of(" \t\r\n"));
        arg.erase(arg.find_last_not_of(" \t\r\n") + 1);
        if (squeezed(arg) == "CTRLCOM.INTERFACE_TYPE" || std::regex_match(arg, parameter)) continue;
        // In the profile reader a plain lower-case variable may be passed, unless the file gives
        // that name a number anywhere.
        if (profile_reader(path) && std::regex_match(arg, variable) && !named_number(s, arg)) continue;
        found.push_back(where + "(" + squeezed(arg) + "): a family chosen other than by the profile");
    }
}

void check_includes(const std::string& path, const std::string& text, std::vector<std::string>& found) {
    static const std::regex include(R"(\s*#\s*include\s*(?:[<"]([^">]*)[">])?.*)");
    // Includes need their path literals, so only comments are blanked, and the raw TEXT is scanned
    // rather than the code from family_findings.
    const std::string s = code_only(text, true);
    const fs::path drivers = "instrument/drivers";
    const fs::path folder = fs::path(path).parent_path();
    size_t start = 0;
    // Runs while START is at most the size, so a last line without a newline is still read; N is
    // the 1-based line.
    for (int n = 1; start <= s.size(); ++n) {
        const size_t end = std::min(s.find('\n', start), s.size());
        const std::string line = s.substr(start, end - start);
        start = end + 1;
        std::smatch m;
        if (line.find("include") == std::string::npos || !std::regex_match(line, m, include)) continue;
        // A form such as #include MACRO names no file the check can follow, so it is reported
        // rather than passed.
        if (!m[1].matched) {
            found.push_back(std::to_string(n) + ": an include that names no file");
            continue;
        }
        // The path is tried as given and relative to the including file's folder, both normalised;
        // e.g. from shell/x.cpp, ../instrument/drivers/a.h becomes instrument/drivers/a.h and is
        // reported once.
        for (const fs::path& from : {fs::path(), folder}) {
            const fs::path target = (from / m[1].str()).lexically_normal();
            // The target is inside the drivers when its leading components are instrument and
            // drivers.
            if (std::mismatch(drivers.begin(), drivers.end(), target.begin(), target.end()).first == drivers.end()) {
                found.push_back(std::to_string(n) + ": includes a driver's " + m[1].str());
                break;
            }
        }
    }
}

void check_table_names(const std::string& s, std::vector<std::string>& found) {
    for (const size_t p : words(s, "DriverTable")) {
        // A mention of DriverTable::name is reported on its own, as it names no table object the
        // check below could follow.
        const size_t q = ahead(s, p + 11);
        if (s.compare(q, 2, "::") == 0 && word_at(s, ahead(s, q + 2), "name"))
            found.push_back(std::to_string(line_of(s, p)) + ": a pointer to the table's name");
    }
    const std::set<std::string> tables = table_names(s);
    for (const size_t p : words(s, "name")) {
        size_t q = behind(s, p);
        if (q == std::string::npos) continue;
        // Only access by -> or . counts; for -> Q moves to the minus sign so the object is looked
        // for before the arrow.
        if (s[q] == '>' && q > 0 && s[q - 1] == '-') --q;
        else if (s[q] != '.') continue;
        q = behind(s, q);
        if (q == std::string::npos) continue;
        size_t from = q;
        std::string object;
        // For a bracketed object the table is the name before the brackets, as in
        // family_driver(CTRLCOM.INTERFACE_TYPE).name or tables[i].name, and FROM moves to that
        // name's start.
        if (s[q] == ')' || s[q] == ']') {
            from = opening(s, q);
            if (from == std::string::npos) continue;
            const size_t inner = ahead(s, from + 1);
            if (s[q] == ')' && at(s, inner) == '*') {
                // For (*table).name the name inside the brackets is taken, and FROM stays on the
                // opening bracket.
                object = name_ending_at(s, behind(s, q));   // (*table).name
            } else {
                const size_t last = behind(s, from);
                if (last != std::string::npos && (ident_char(s[last]) || s[last] == ':'))
                    object = name_ending_at(s, last, from);
            }
        } else {
            object = name_ending_at(s, q, from);
        }
        const size_t colon = object.rfind(':');
        // Qualifiers are dropped, so ns::t.name is judged by t.
        if (colon != std::string::npos) object = object.substr(colon + 1);
        if (tables.count(object) == 0 || in_message_text(s, from, p)) continue;
        found.push_back(std::to_string(line_of(s, p)) + ": a table's name used other than in message text");
    }
}

}  // namespace

std::vector<std::string> family_findings(const std::string& path, const std::string& text) {
    std::vector<std::string> found;
    // Files under instrument/drivers/ get no findings at all.
    if (path.rfind("instrument/drivers/", 0) == 0) return found;
    // Comments are blanked here, so a name mentioned only in a comment is never reported.
    const std::string code = code_only(text);
    check_interface_type(path, code, found);
    check_family_driver(path, code, found);
    check_includes(path, text, found);
    check_table_names(code, found);
    return found;
}

}  // namespace kelvor::test
