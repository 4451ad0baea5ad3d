// Text broken into the lines of a console of fixed width.  It lies with the
// front ends, which break the lines they compose themselves (a box's line, a
// form's question), and serves the output routines above them as well.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

// TEXT in lines of at most WIDTH characters, broken between words: a line
// ends before a run of blanks, which the break drops, and the next line
// begins with INDENT and the next word; the text's leading blanks and the
// blanks within a line stay as they are.  Only a word longer than a line is
// cut, at the line's end.  A text of nothing but blanks is one empty line.
std::vector<std::string> word_lines(std::string_view text, std::size_t width, std::string_view indent = {});

}  // namespace kelvor
