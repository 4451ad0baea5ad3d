// Output fields in the manner of Fortran edit descriptors, as gfortran writes
// them: Iw, Fw.d, Ew.d, Aw and nX.
//
// Numbers stand right-aligned in their field.  A value too wide for its field
// fills the field with asterisks.  The zero before the decimal point is left
// out only when the field has no room for it (F4.3 of 0.5 is ".500").  A
// negative value that rounds to zero keeps its sign ("-0.00").  Rounding is on
// the exact binary value, so an exact tie goes to the even digit (F3.0 of 2.5
// is " 2."), and a float passed in is formatted exactly as a 4-byte real.
// Infinity and NaN print as gfortran prints them: "Infinity" or "Inf" (with a
// minus sign when negative), "NaN", or asterisks when even those do not fit.
// A field width below 1 gives an empty field.
#pragma once

#include <string>
#include <string_view>

#include "kit/text_util.h"

namespace kelvor {

std::string fmt_i(long long v, int w);           // Iw
std::string fmt_f(double v, int w, int d);       // Fw.d
std::string fmt_e(double v, int w, int d);       // Ew.d: 0.ddddE+ee; d < 1 gives asterisks
std::string fmt_a(std::string_view s, int w);    // Aw: longer text keeps its left part,
                                                 // shorter text gets blanks on the left
std::string fmt_x(int n);                        // nX: n blanks

// True when the value stands in its Fw.d (Iw) field as a number, neither as
// asterisks nor as Infinity or NaN, so that a reader of the field gets it
// back.
bool fits_f(double v, int w, int d);
bool fits_i(long long v, int w);

// The field of Line::f_apart.
std::string fmt_f_apart(double v, int w, int d);

// Builds one output line field by field:
//   Line().x(1).a("H").i(h, 4).f(t, 8, 3).str()
class Line {
public:
    Line() = default;
    explicit Line(std::string_view start) : s_(start) {}

    Line& i(long long v, int w) { s_ += fmt_i(v, w); return *this; }
    // Iw and Fw.d for a display whose value may be wider than its usual
    // field: the field grows until the number stands in it (the asterisks
    // of Infinity or NaN stay in the usual width).
    Line& i_wide(long long v, int w) {
        while (!fits_i(v, w) && w < 20) ++w;
        return i(v, w);
    }
    Line& f_wide(double v, int w, int d) {
        const int w0 = w;
        while (!fits_f(v, w, d) && w < 24) ++w;
        return f(v, fits_f(v, w, d) ? w : w0, d);
    }
    // Fw.d for a column of numbers that must stay apart: a value that would
    // fill its field (or overflow it) gives up decimals, down to one, until
    // a blank leads it; one still too wide takes a field as wide as it needs
    // behind one blank.  Values that leave a blank in Fw.d print as Fw.d;
    // Infinity and NaN print as Fw.d does.
    Line& f_apart(double v, int w, int d) { s_ += fmt_f_apart(v, w, d); return *this; }
    Line& f(double v, int w, int d) { s_ += fmt_f(v, w, d); return *this; }
    Line& e(double v, int w, int d) { s_ += fmt_e(v, w, d); return *this; }
    Line& a(std::string_view s) { s_ += s; return *this; }
    Line& a(std::string_view s, int w) { s_ += fmt_a(s, w); return *this; }
    Line& x(int n = 1) { s_ += fmt_x(n); return *this; }

    const std::string& str() const { return s_; }

private:
    std::string s_;
};

}  // namespace kelvor
