#include "platform/text_lines.h"

#include <algorithm>

namespace kelvor {

std::vector<std::string> word_lines(std::string_view text, std::size_t width, std::string_view indent) {
    width = std::max<std::size_t>(width, 1);
    // A continuation line has room for at least one character of a word.
    indent = indent.substr(0, width - 1);
    const std::string_view t = text.substr(0, text.find_last_not_of(' ') + 1);   // npos + 1: nothing left
    const std::size_t start = std::min(t.find_first_not_of(' '), t.size());
    std::vector<std::string> lines;
    std::string line(t.substr(0, std::min(start, width - 1)));
    bool has_word = false;
    std::size_t p = start;
    while (p < t.size()) {
        const std::size_t word_at = t.find_first_not_of(' ', p);   // the text has no trailing blanks
        const std::size_t word_end = std::min(t.find(' ', word_at), t.size());
        const std::string_view gap = t.substr(p, word_at - p);
        std::string_view word = t.substr(word_at, word_end - word_at);
        p = word_end;
        if (has_word && line.size() + gap.size() + word.size() > width) {
            lines.push_back(line);
            line = indent;
            has_word = false;
        }
        if (has_word) line += gap;
        while (line.size() + word.size() > width) {   // a word longer than a line
            const std::size_t room = width > line.size() ? width - line.size() : 0;
            lines.push_back(line + std::string(word.substr(0, room)));
            word.remove_prefix(room);
            line = indent;
        }
        line += word;
        has_word = true;
    }
    lines.push_back(line);
    return lines;
}

}  // namespace kelvor
