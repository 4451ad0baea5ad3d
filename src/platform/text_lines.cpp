#include "platform/text_lines.h"

#include <algorithm>

namespace kelvor {

std::vector<std::string> word_lines(std::string_view text, std::size_t width, std::string_view indent,
                                    LongWords long_words) {
    width = std::max<std::size_t>(width, 1);
    // A continuation line has room for at least one character of a word.
    indent = indent.substr(0, width - 1);
    const std::string_view t = text.substr(0, text.find_last_not_of(' ') + 1);   // npos + 1: nothing left
    const std::size_t start = std::min(t.find_first_not_of(' '), t.size());
    std::vector<std::string> lines;
    std::string line(t.substr(0, std::min(start, width - 1)));
    bool has_word = false;
    bool indented = false;     // the line holds the continuation's indent and nothing else
    bool ends_line = false;    // the line holds a word longer than a line: nothing joins it
    std::size_t p = start;
    while (p < t.size()) {
        const std::size_t word_at = t.find_first_not_of(' ', p);   // the text has no trailing blanks
        const std::size_t word_end = std::min(t.find(' ', word_at), t.size());
        const std::string_view gap = t.substr(p, word_at - p);
        std::string_view word = t.substr(word_at, word_end - word_at);
        p = word_end;
        const bool too_long = word.size() > width;
        if (has_word && (ends_line || too_long || line.size() + gap.size() + word.size() > width)) {
            lines.push_back(line);
            line = indent;
            indented = true;
            has_word = false;
            ends_line = false;
        }
        if (too_long) {
            // A word longer than a line (a path) stands alone, with no
            // indent put into it: whole, or in pieces of a full line each.
            if (indented) line.clear();
            while (long_words == LongWords::cut && line.size() + word.size() > width) {
                const std::size_t room = width > line.size() ? width - line.size() : 0;
                lines.push_back(line + std::string(word.substr(0, room)));
                word.remove_prefix(room);
                line.clear();
            }
            line += word;
            has_word = true;
            ends_line = true;
            indented = false;
            continue;
        }
        if (has_word) line += gap;
        while (line.size() + word.size() > width) {   // a word that does not fit after the leading blanks
            const std::size_t room = width > line.size() ? width - line.size() : 0;
            lines.push_back(line + std::string(word.substr(0, room)));
            word.remove_prefix(room);
            line = indent;
        }
        line += word;
        has_word = true;
        indented = false;
    }
    lines.push_back(line);
    return lines;
}

}  // namespace kelvor
