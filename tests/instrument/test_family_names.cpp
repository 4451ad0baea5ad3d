// A controller family is known only to its own files: outside
// src/instrument/drivers/ the code reaches a family only through the table
// that family_driver gives for the profile's interface type (the rule in
// family_rule.h).  What differs between the families is asked of that table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "family_rule.h"
#include "support/files.h"

namespace kelvor::test {
namespace {

namespace fs = std::filesystem;

// A source of the generic instrument operations, where no family may be named.
constexpr const char* GENERIC = "instrument/Drive_fixed.cpp";
constexpr const char* TABLE = "    const DriverTable* family = family_driver(CTRLCOM.INTERFACE_TYPE);\n";

struct Case {
    const char* path;
    std::string code;
    bool found;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const std::vector<std::string> f = family_findings(c.path, c.code);
        EXPECT_EQ(!f.empty(), c.found) << c.path << ":\n" << c.code << (f.empty() ? "" : "\n  " + f.front());
    }
}

TEST(FamilyNames, TheRuleFindsEveryFormOfAFamilyComparison) {
    expect_cases({
        {GENERIC, "    if (CTRLCOM.INTERFACE_TYPE == 2 && MOTCOM.SHUTTER_READABLE == 1) {", true},
        {GENERIC, "    if (CTRLCOM.INTERFACE_TYPE == P4_INTERFACE) {", true},
        {GENERIC, "bool f() { return CTRLCOM.INTERFACE_TYPE == STADI4 || CTRLCOM.INTERFACE_TYPE == P4; }", true},
        {GENERIC, "    if (7 != CTRLCOM.INTERFACE_TYPE) return;", true},
        {GENERIC, "    switch (CTRLCOM.INTERFACE_TYPE) {", true},
        {GENERIC, "    const int32_t type = CTRLCOM.INTERFACE_TYPE;\n    if (type == 6) return;", true},
        // A comparison is a finding where what it compares comes from: the
        // helper's caller, the include that brings the family's constant.
        {GENERIC,
         "bool held(int32_t type) {\n    if (type != STADI4 && type != P4) return true;\n}\n"
         "    if (held(CTRLCOM.INTERFACE_TYPE)) return;",
         true},
        {GENERIC, "#include \"instrument/drivers/SMC9300.h\"\n    if (family == kelvor::SMC9300_TYPE) return;", true},
        {GENERIC, "    if (r < 1'000'000'000) r = r * 10 + (peek_at(i) - '0');\n    if (CTRLCOM.INTERFACE_TYPE == 7) {",
         true},

        // The rewrites of a family comparison that a list of spellings misses.
        {GENERIC, "    if (CTRLCOM.INTERFACE_TYPE == HOLDING_KIND) return;", true},
        {GENERIC, "    if (CTRLCOM.INTERFACE_TYPE == (6)) return;", true},
        {GENERIC, "    if (CTRLCOM.INTERFACE_TYPE == 0x6) return;", true},
        {GENERIC, "    if (CTRLCOM.INTERFACE_TYPE\n            == 6) return;", true},
        {GENERIC, std::string(TABLE) + "    if (family->name == \"P4\") return;", true},
        {GENERIC, "    static const bool holds[8] = {false, false, true, false, false, false, true, false};\n"
                  "    if (holds[CTRLCOM.INTERFACE_TYPE]) return;",
         true},
        {GENERIC, "bool holds(int32_t t) { return t == 2 || t == 6; }\n    if (holds(CTRLCOM.INTERFACE_TYPE)) return;", true},
        {GENERIC, std::string(TABLE) + "    if (std::strcmp(family->name, \"STADI4\") == 0) return;", true},
        {GENERIC, "    if (family_driver(CTRLCOM.INTERFACE_TYPE) == family_driver(6)) return;", true},
        {GENERIC, "    const int32_t kind{CTRLCOM.INTERFACE_TYPE};\n    if (kind > 5) return;", true},
        {GENERIC, "    if (CTRLCOM.INTERFACE_TYPE % 5 == 1) return;", true},
        {GENERIC, std::string(TABLE) + "    if (std::string_view(family->name).starts_with(\"SMC\")) return;", true},
        {GENERIC, "#define KIND CTRLCOM.INTERFACE_TYPE\n    if (KIND == 6) return;", true},
        {GENERIC, "constexpr int32_t P4_KIND = 6;\n"
                  "    if (family_driver(P4_KIND) == family_driver(CTRLCOM.INTERFACE_TYPE)) return;",
         true},
        // The same forms elsewhere: the table's name kept or pointed at, a
        // family named through the registry's lookup taken by its address,
        // a constant in the profile reader.
        {GENERIC, std::string(TABLE) + "    const char* n = family->name;\n    if (n[0] == 'P') return;", true},
        {GENERIC, "    const char* DriverTable::*label = &DriverTable::name;", true},
        {GENERIC, "    if (family_driver(CTRLCOM.INTERFACE_TYPE)->name[0] == 'S') return;", true},
        {GENERIC, "    const auto lookup = family_driver;\n    if (lookup(6)) return;", true},
        {GENERIC, std::string(TABLE) + "    if (family) WARNING(family->name == std::string(\"P4\") ? \"a\" : \"b\");", true},
        {"shell/READPROF.cpp", "constexpr int32_t held = 6;\n    if (family_driver(held)) return;", true},
        {"shell/READPROF.cpp", "    if (family_driver(6) != nullptr) return;", true},

        // A driver's header, however the include names it.
        {GENERIC, "#include \"instrument/drivers/P4.h\"", true},
        {"centering/CENTER.cpp", "#include \"../instrument/drivers/STADI4.h\"", true},
        {GENERIC, "#include \"drivers/SMC_common.h\"", true},
        {"commands/Commands_count.cpp", "  #  include <instrument/drivers/P4COM.h>", true},
        {GENERIC, "#define FAMILY_HEADER \"instrument/drivers/P4.h\"\n#include FAMILY_HEADER", true},

        // What is no finding: the profile reader's own use of the type, a
        // variable handed to the lookup there, the type against another type
        // or 0, a family named in a message or a comment, the table's name
        // in message text, its traits, and anything in a driver's own files.
        {"shell/READPROF_lines.cpp", "    if (MOTCOM.NMOTORS > 0 && type != CTRLCOM.INTERFACE_TYPE) {", false},
        {GENERIC, "    if (type == 0) {", false},
        {"shell/READPROF.cpp", "bool known(int32_t type) { return type != 0 && family_driver(type) != nullptr; }", false},
        {GENERIC, "    WARNING(\" The P4 interface cannot stop a moving motor\"); // P4 == 6", false},
        {GENERIC, "    /* INTERFACE_TYPE == 2\n  */ const int32_t type = nint(D.SCAN(1));\n    if (type != 1 && type != 2) {",
         false},
        {GENERIC, "    const DriverTable* f = family_driver(CTRLCOM.INTERFACE_TYPE);\n    return f && f->holds_replies;", false},
        {GENERIC, std::string(TABLE) + "    if (family && family->shutter_unreadable) {\n"
                  "        WARNING(std::string(\" The \") + family->name + \" interface cannot read its shutter\");\n    }",
         false},
        {"instrument/controller/driver_table.cpp",
         "const DriverTable* family_driver(int32_t type) { return find(type); }\n"
         "void f(const DriverTable& table) { std::fprintf(stderr, \"%s\\n\", table.name); }",
         false},
        {GENERIC, "#include \"instrument/controller/driver_table.h\"\n#include \"instrument/drivers/../Drive.h\"", false},
        {"state/newdif.h", "    int32_t INTERFACE_TYPE = 0;  // 1 SMC9000, 2 STADI4, 6 P4, 7 SMC9300", false},
        {"instrument/drivers/P4_scan.cpp", "#include \"instrument/drivers/P4.h\"\n    if (CTRLCOM.INTERFACE_TYPE == 6) {", false},
    });
}

TEST(FamilyNames, NoSourceOutsideTheDriversNamesAFamily) {
    const fs::path src = fs::path(KELVOR_SOURCE_DIR) / "src";
    std::vector<std::string> findings;
    int scanned = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const fs::path& p = entry.path();
        if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
        ++scanned;
        const std::string path = fs::relative(p, src).generic_string();
        for (const std::string& f : family_findings(path, kelvor::test::slurp(p))) findings.push_back(path + ":" + f);
    }
    EXPECT_GT(scanned, 100) << "no sources found under " << src;
    std::string all;
    for (const std::string& f : findings) all += "\n  " + f;
    EXPECT_TRUE(findings.empty()) << "a controller family reached outside src/instrument/drivers/:" << all;
}

}  // namespace
}  // namespace kelvor::test
