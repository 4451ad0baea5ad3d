// Fixed-column input in the manner of a Fortran formatted READ from a file
// (BLANK='NULL', the default), one field after another from a cursor:
//
//   FixedReader r(line, 100);
//   int32_t n = r.i(5);  float a = r.f(10, 4);  r.x(2);  std::string s = r.a(20);
//   if (!r.ok()) ... the read-error message
//
// Numeric fields (f, f8, i): blanks anywhere in the field are ignored and an
// all-blank field reads as 0.  A number written without a decimal point takes
// the d implied decimals ("12345" in F10.4 is 1.2345, also with an exponent).
// A comma inside the field ends it there, and the next field begins in the
// column after the comma.  Letters or other characters, NaN, Infinity, a
// number beyond the type's range, a sign or a point without digits, or an
// exponent letter or sign without digits make the field unreadable: the error
// flag is set and stays set, and the field reads as 0.  Columns past the end
// of the line read as blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvor {

class FixedReader {
public:
    // Columns past record_length are ignored (the record is taken up to there).
    explicit FixedReader(std::string_view line, std::size_t record_length = std::string_view::npos);

    float f(int w, int d);    // Fw.d into a 4-byte real
    double f8(int w, int d);  // Fw.d into an 8-byte real
    int32_t i(int w);         // Iw
    std::string a(int w);     // Aw, without its trailing blanks; a comma is text here

    FixedReader& x(int n);    // nX: skip n columns
    FixedReader& t(int col);  // Tc: go to column c (1-based)

    int col() const { return static_cast<int>(pos_) + 1; }  // column of the next field
    bool ok() const { return !error_; }
    bool error() const { return error_; }

private:
    std::string numeric_field(int w);  // the field's characters without blanks
    template <class T> T real(int w, int d);

    std::string line_;
    std::size_t pos_ = 0;
    bool error_ = false;
};

}  // namespace kelvor
