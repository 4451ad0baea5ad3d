// The fixed-column reader against gfortran's formatted READ from a file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/fixed_columns.h"

using namespace kelvor;

namespace {

struct FixedCase {
    const char* line;
    const char* fmt;  // F, I, A, nX and T items, one kind of variable per row
    int n;            // variables read
    double v[3];      // numbers afterwards, preset -7 -8 -9
    const char* s[2]; // texts afterwards, preset XX
    int ios;          // gfortran IOSTAT: 0 or > 0 for an error
};

// fixed_table.inc: gfortran gen/fixed_table.f90 -o /tmp/fx && /tmp/fx > fixed_table.inc
#include "fixed_table.inc"

// Runs the format's items on a reader; the values read while it stayed readable.
struct FormatRun {
    std::vector<double> numbers;
    std::vector<std::string> texts;
    bool error;
};

FormatRun run(std::string_view line, std::string fmt) {
    FixedReader r(line);
    FormatRun out{};
    fmt = fmt.substr(1, fmt.size() - 2);
    std::size_t start = 0;
    while (start <= fmt.size()) {
        std::size_t end = fmt.find(',', start);
        if (end == std::string::npos) end = fmt.size();
        const std::string item = fmt.substr(start, end - start);
        start = end + 1;
        const int w = std::atoi(item.c_str() + 1);
        const auto dot = item.find('.');
        const int d = dot == std::string::npos ? 0 : std::atoi(item.c_str() + dot + 1);
        switch (item[0]) {
        case 'T': r.t(w); continue;
        case 'F': { const float v = r.f(w, d); if (r.ok()) out.numbers.push_back(v); break; }
        case 'I': { const int32_t v = r.i(w); if (r.ok()) out.numbers.push_back(v); break; }
        case 'A': out.texts.push_back(r.a(w)); break;
        default: r.x(std::atoi(item.c_str())); continue;  // nX
        }
        if (!r.ok()) break;
    }
    out.error = r.error();
    return out;
}

}  // namespace

TEST(FixedColumns, FieldsAsGfortranReadsThem) {
    for (const auto& c : kFixedCases) {
        const FormatRun got = run(c.line, c.fmt);
        const std::string what = std::string("'") + c.line + "' " + c.fmt;
        EXPECT_EQ(got.error, c.ios > 0) << what;
        for (std::size_t k = 0; k < got.numbers.size(); ++k) {
            EXPECT_EQ(got.numbers[k], c.v[k]) << what << " #" << k;
            EXPECT_EQ(std::signbit(got.numbers[k]), std::signbit(c.v[k])) << what << " #" << k;
        }
        for (std::size_t k = 0; k < got.texts.size(); ++k) EXPECT_EQ(got.texts[k], c.s[k]) << what << " #" << k;
        if (c.ios == 0) {
            EXPECT_EQ(got.numbers.size() + got.texts.size(), static_cast<std::size_t>(c.n)) << what;
        }
    }
}

// gfortran reads NaN and Infinity, overflows to Infinity, reads a sign, a
// point or an exponent without digits before it as 0, and takes an exponent
// letter or sign followed only by blanks as no exponent; here they are all
// unreadable.
TEST(FixedColumns, RefusesWhatGfortranLetsThrough) {
    const char* fields[] = {"nan", "NaN",  "inf", "Infinity", "-inf", "1.e39", "1e43",
                            "-",   "+",    ".",   "E5",       "-.E2", "3e-  ", "12E+ "};
    for (const char* s : fields) {
        FixedReader r(s);
        EXPECT_EQ(r.f(10, 4), 0.0f) << s;
        EXPECT_TRUE(r.error()) << s;
        EXPECT_EQ(r.f(10, 4), 0.0f) << s;  // the flag stays set
        EXPECT_TRUE(r.error()) << s;
    }
    FixedReader sign(" +  54");  // gfortran: 0 and 54 in I3, I3
    EXPECT_EQ(sign.i(3), 0);
    EXPECT_TRUE(sign.error());
    FixedReader big("1.e39");  // fine for an 8-byte real
    EXPECT_EQ(big.f8(10, 0), 1e39);
    EXPECT_TRUE(big.ok());
    FixedReader huge("1.e309");
    huge.f8(10, 0);
    EXPECT_TRUE(huge.error());
}

// Positions: T after a comma goes to the column named (gfortran loses the
// position there), and the record is cut at its length.
TEST(FixedColumns, PositionsAndRecordLength) {
    FixedReader r("1,2  5");
    EXPECT_EQ(r.f(10, 0), 1.0f);
    EXPECT_EQ(r.col(), 3);
    EXPECT_EQ(r.t(6).f(10, 0), 5.0f);
    EXPECT_EQ(r.t(1).f(10, 0), 1.0f);

    // The tenth ten-column field of a line taken up to column 100 ends there.
    const std::string line = std::string(96, ' ') + "123456789";
    FixedReader cut(line, 100);
    EXPECT_EQ(cut.t(97).f(10, 0), 1234.0f);
    FixedReader whole(line);
    EXPECT_EQ(whole.t(97).f(10, 0), 123456789.0f);

    // Ten motor values start in the column after the axis name's comma.
    FixedReader motor("MOTOR1 2,     800.0      1.0,-5,  6");
    motor.t(10);
    const float want[] = {800.0f, 1.0f, -5.0f, 6.0f, 0.0f};
    for (float w : want) EXPECT_EQ(motor.f(10, 0), w);
    EXPECT_TRUE(motor.ok());
    EXPECT_EQ(FixedReader("0.1").f8(10, 0), 0.1);
}
