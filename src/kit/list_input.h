// Free-format input: Fortran list-directed READ of one line, as gfortran
// reads an internal record.
//
// Values are separated by blanks (or tabs), by a comma with optional blanks
// around it, or by a slash.  An empty value (two commas in a row, or a comma
// first) leaves its variable unchanged.  A slash ends the read and leaves the
// remaining variables unchanged.  "r*c" stands for r copies of c, "r*" for r
// empty values.  A value must be read whole: "2.5" or "1e3" for an integer,
// "12abc", "nan", "inf" or a number beyond the variable's range are
// unreadable.  Reals accept 1, 1., .5, 1e3, 1.5d0, +2., 1.5+3.  A text
// variable takes a value in quotes (' or ", a doubled quote stands for one)
// or a word up to the next blank, comma or slash; the whole value is stored,
// with no length limit.  A semicolon is no separator.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace kelvor {

using ListTarget = std::variant<int32_t*, float*, double*, std::string*>;

struct ListReadResult {
    int taken = 0;                // values assigned (empty values not counted)
    bool error = false;           // a value could not be read; earlier variables keep theirs
    bool ended_by_slash = false;  // a slash ended the read
    bool ran_out = false;         // the line ended before every variable had a value or
                                  // an empty value: the rest are unchanged (gfortran's
                                  // end-of-file condition)
    bool ok() const { return !error; }
};

ListReadResult list_read(std::string_view text, std::span<const ListTarget> targets);
ListReadResult list_read(std::string_view text, std::initializer_list<ListTarget> targets);

// Reads into consecutive elements, as READ(...,*) (A(I), I=1,N).
ListReadResult list_read_array(std::string_view text, std::span<int32_t> values);
ListReadResult list_read_array(std::string_view text, std::span<float> values);
ListReadResult list_read_array(std::string_view text, std::span<double> values);

}  // namespace kelvor
