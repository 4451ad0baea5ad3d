// Output fields against gfortran, and the small text and integer helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "kit/fortran_format.h"

using namespace kelvor;

namespace {

// One row of the generated table: a real written with F or E editing of width w and d decimals,
// and the exact text gfortran gave for it.
struct RealField {
    char kind;  // 'F' or 'E'
    int w, d;
    double v;  // rows for 4-byte reals hold float literals
    const char* out;
};
struct IntField {
    long long v;
    int w;
    const char* out;
};
struct TextField {
    const char* s;
    int w;
    const char* out;
};

// Named before the include so that table rows can hold non-finite values. The rounding test below
// uses them too.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// format_table.inc: gfortran gen/format_table.f90 -o /tmp/ft && /tmp/ft > format_table.inc
#include "format_table.inc"

}  // namespace

TEST(FortranFormat, RealFieldsAsGfortranWritesThem) {
    for (const auto& c : kRealFields) {
        // The kind letter picks fmt_f or fmt_e. The failure message rebuilds the descriptor, for
        // example F8.3 of 12.3456.
        const std::string got = c.kind == 'F' ? fmt_f(c.v, c.w, c.d) : fmt_e(c.v, c.w, c.d);
        EXPECT_EQ(got, c.out) << c.kind << c.w << "." << c.d << " of " << c.v;
    }
}

TEST(FortranFormat, IntegerAndTextFieldsAsGfortranWritesThem) {
    for (const auto& c : kIntFields) EXPECT_EQ(fmt_i(c.v, c.w), c.out) << "I" << c.w << " of " << c.v;
    for (const auto& c : kTextFields) EXPECT_EQ(fmt_a(c.s, c.w), c.out) << "A" << c.w << " of '" << c.s << "'";
}

TEST(FortranFormat, LineComposesFields) {
    const float t = 12.3456f;
    // Fields append in order. A("ab",3) right-justifies to " ab", as Fortran A does when the width
    // exceeds the text. E11.4 gives a blank and then 0.1235E+02.
    EXPECT_EQ(Line().x(1).a("H").i(-3, 4).f(t, 8, 3).e(t, 11, 4).a("ab", 3).str(),
              " H  -3  12.346 0.1235E+02 ab");
    EXPECT_EQ(Line("  >").x(0).a("").i(7, 0).str(), "  >");  // empty widths add nothing
    EXPECT_EQ(fmt_e(1.0, 8, 0), "********");                 // E needs at least one digit
}

TEST(TextUtil, FixedLengthFieldsAndLineEnds) {
    // trim_right removes trailing blanks only, so the tab stays. pad_right pads or cuts to exactly
    // n columns. strip_cr drops one trailing carriage return and nothing inside the text.
    EXPECT_EQ(trim_right("  ab  \t  "), "  ab  \t");
    EXPECT_EQ(trim_right("    "), "");
    EXPECT_EQ(pad_right("CELL", 6), "CELL  ");
    EXPECT_EQ(pad_right("CELLS", 4), "CELL");
    EXPECT_EQ(pad_right("", 3), "   ");
    EXPECT_EQ(strip_cr("MOTOR1\r"), "MOTOR1");
    EXPECT_EQ(strip_cr("a\r\r"), "a\r");
    EXPECT_EQ(strip_cr("a\rb"), "a\rb");
    EXPECT_EQ(strip_cr(""), "");
}

TEST(TextUtil, NearestIntegerAndIntegerPart) {
    struct Case {
        double x;
        // std::nullopt means the checked result would leave the int32_t range or the input is not
        // finite.
        std::optional<int32_t> nint, trunc;
    };
    const int32_t lo = std::numeric_limits<int32_t>::min();
    const int32_t hi = std::numeric_limits<int32_t>::max();
    // nint rounds halves away from zero (2.5 to 3, -2.5 to -3), while int_part truncates toward
    // zero. 2147483647.5 rounds past the top of int32_t, so nint_checked refuses it even though
    // its integer part still fits.
    const Case cases[] = {
        {2.5, 3, 2},
        {-2.5, -3, -2},
        {0.5, 1, 0},
        {-0.5, -1, 0},
        {0.49999997f, 0, 0},  // the float just below a half
        {1.9999999, 2, 1},
        {-1.9999999, -2, -1},
        {2147483647.4, hi, hi},
        {2147483647.5, std::nullopt, hi},
        {-2147483648.5, std::nullopt, lo},
        {-2147483649.0, std::nullopt, std::nullopt},
        {1e30, std::nullopt, std::nullopt},
        {kInf, std::nullopt, std::nullopt},
        {kNaN, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nint_checked(c.x), c.nint) << c.x;
        EXPECT_EQ(int_part_checked(c.x), c.trunc) << c.x;
    }
    // The unchecked forms clamp to the range and give 0 for NaN.
    EXPECT_EQ(nint(1e30), hi);
    EXPECT_EQ(nint(-kInf), lo);
    EXPECT_EQ(int_part(-1e30), lo);
    EXPECT_EQ(nint(kNaN), 0);
    EXPECT_EQ(int_part(kNaN), 0);
    EXPECT_EQ(nint(-7.5f), -8);
}

TEST(FortranFormat, WhetherAValueFitsItsField) {
    struct Case {
        double v;
        int w, d;
        bool fits;
    };
    // A value fits only if its rounded text fits the width. 999.995 rounds to 1000.00, seven
    // characters in six columns. The minus sign takes a column, so -100.0 needs seven. Infinities
    // and NaN never fit.
    const Case reals[] = {
        {999.99, 6, 2, true},     {999.995, 6, 2, false},  // rounds to 1000.00
        {-99.99, 6, 2, true},     {-100.0, 6, 2, false},   {-99.996, 6, 2, false},
        {99999.9999, 10, 4, true}, {100000.0, 10, 4, false}, {1e30, 10, 6, false},
        {0.5, 4, 3, true},         // ".500": no room for the zero, still a number
        {std::numeric_limits<double>::infinity(), 10, 4, false},
        {-std::numeric_limits<double>::infinity(), 10, 4, false},
        {std::numeric_limits<double>::quiet_NaN(), 10, 4, false},
    };
    for (const Case& c : reals) EXPECT_EQ(fits_f(c.v, c.w, c.d), c.fits) << c.v << " F" << c.w << "." << c.d;
    // The minus sign counts: -9 fills two columns, but -10 needs three, and -1000000 needs eight
    // for a width of 7.
    EXPECT_TRUE(fits_i(99, 2));
    EXPECT_FALSE(fits_i(100, 2));
    EXPECT_TRUE(fits_i(-9, 2));
    EXPECT_FALSE(fits_i(-10, 2));
    EXPECT_TRUE(fits_i(9999999, 7));
    EXPECT_FALSE(fits_i(-1000000, 7));
}
