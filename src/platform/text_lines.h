// Text broken into the lines of a console of fixed width.  It lies with the
// front ends, which break the lines they compose themselves (a box's line, a
// form's question), and serves the output routines above them as well.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

// What becomes of a word longer than a line: cut into pieces of a full
// line each, or kept whole on a line of its own that is longer than the
// rest (for a display that wraps long lines itself).
enum class LongWords { cut, whole };

// TEXT in lines of at most WIDTH characters, broken between words: a line
// ends before a run of blanks, which the break drops, and the next line
// begins with INDENT and the next word; the text's leading blanks and the
// blanks within a line stay as they are.  A word longer than a line (a
// path) stands alone on its line(s), with no indent put into it, cut or
// whole as LONG_WORDS says; the text after it goes on in a new line.  A
// word that fits a line but not after the text's leading blanks is cut
// at the line's end.  A text of nothing but blanks is one empty line.
std::vector<std::string> word_lines(std::string_view text, std::size_t width, std::string_view indent = {},
                                    LongWords long_words = LongWords::cut);

}  // namespace kelvor
