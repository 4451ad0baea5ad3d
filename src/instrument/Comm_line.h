// What both serial back ends share in sending a line: the retries of a line
// whose writing fails, the echo and the terminator.  Used by Comm_API and
// Comm_sport only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "instrument/serial_wait.h"

namespace kelvor {

struct LineWriter {
    // Writes the bytes; `sent` is how many went out (all of them on done).
    std::function<Moved(std::string_view bytes, size_t& sent)> write;
    // After a failed character, before the line is written again.
    std::function<void()> after_failure;
    // Output that has not gone out yet is dropped.
    std::function<void()> purge_output;
    // The echo shown with LOG_COMM 1 once the characters went out.
    std::function<std::string(std::string_view text)> echo;
};

// Sends the first N characters of STRING (blank-padded, at most 255) and the
// output terminator, in one write while the port takes it.  A failed
// character is warned about and the line written again from its first
// character; the sixth failure of the line ends it with an error and without
// the terminator.  A failed terminator is an error.  A halt ends the line.
// Whatever did not go out of an abandoned line is dropped, so that it never
// joins the next line.
void send_line(std::string_view STRING, int32_t N, const LineWriter& w);

// The error of a line that hung up (or whose device failed): it names the
// port and its device and says that the line is lost.
std::string line_lost_text();
// The warning of a read that waited its whole deadline: no byte came, or
// PARTIAL came without the end of its line (it is dropped: a line cut
// short is never a reply).
std::string read_timeout_text(std::string_view partial);

}  // namespace kelvor
