// The reflection list file of list-based collection: three numbers (h, k,
// l) per reflection, read free-format.  Each reflection starts on a new
// line; a line with fewer than three numbers goes on on the following lines
// (so blank lines are passed over), and numbers after the third on a line
// are ignored.  No header, no end marker: the end of the file ends the list.
#pragma once

#include <istream>

#include "state/array1.h"

namespace kelvor {

enum class list_file_read { reflection, end_of_file, error };

// Reads the next reflection into FH.  An empty value (two commas) or a
// slash leaves the indices it does not reach as they were.  A value that is
// not a number is an error; the end of the file before all three values is
// the end of the list.
list_file_read read_list_reflection(std::istream& in, Arr1<float, 3>& FH);

}  // namespace kelvor
