// DCOM: the console as a plain terminal to the controller, for trying its
// command language by hand with no driver in between.

#include <string>

#include "instrument/controller/Comm.h"
#include "instrument/controller/shutter_record.h"
#include "instrument/controller/position_cache.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/flowcontrol.h"
#include "state/pending.h"

namespace kelvor {

namespace {

// A DCOM read waits at most this long for a STADI4 or P4 reply: the
// operator asks for a line that is there or about to come.
constexpr int64_t DCOM_REPLY_WAIT_MS = 5000;

bool starts_with_either(const std::string& s, const char* lower, const char* upper) {
    const std::string first = s.substr(0, 4);
    return first == lower || first == upper;
}

// What the operator sends can move a motor or work the shutter, so nothing
// the program remembers of them holds afterwards: every position is read
// again, and the shutter is closed or opened the next time whatever the
// record says.
void forget_instrument_state() {
    invalidate_position_cache();
    invalidate_shutter_record();
}

void read_line() {
    std::string result;
    int32_t n = 0;
    {
        ReplyWait wait(DCOM_REPLY_WAIT_MS);
        READ_STRING_PORT(result, n);
    }
    if (n <= 0) {
        WRITE_OUT_LONG("No characters in buffer");
        return;
    }
    WRITE_OUT_LONG("  Returned text of " + fmt_i(n, 5) + " characters:" + result);
    for (int32_t i = 0; i < n; ++i) {
        const auto code = static_cast<unsigned char>(result[static_cast<size_t>(i)]);
        if (code < 32 || code > 126)
            WRITE_OUT_LONG("  Character no. " + fmt_i(i + 1, 3) + " is Acsii " + fmt_i(code, 3));
    }
}

// The text goes out up to the first run of five blanks.
void send_line(const std::string& line) {
    const size_t cut = line.find("     ");
    if (cut == 0) return;
    const std::string text = line.substr(0, cut);
    const auto n = static_cast<int32_t>(text.size());
    WRITE_OUT_LONG("  The " + fmt_i(n, 2) + " characters in alph are: " + std::string(5, ' ') + text);
    SEND_STRING_PORT(text, n);
    forget_instrument_state();
}

}  // namespace

void DIRECT_COMM() {
    if (FLOWCOM.PENDING_CMD != pending::DCOM) {
        FLOWCOM.PENDING_CMD = pending::DCOM;   // text after the word is not sent
    } else {
        const std::string line = pad_right(FLOWCOM.STRINGIN, SERIAL_LINE_MAX);
        if (starts_with_either(line, "exit", "EXIT"))
            FLOWCOM.PENDING_CMD = 0;
        else if (starts_with_either(line, "read", "READ"))
            read_line();
        else
            send_line(line);
    }
    if (FLOWCOM.IFATAL != 0) {
        WRITE_OUT_LONG(" Ifatal set to " + fmt_i(FLOWCOM.IFATAL, 1));
        FLOWCOM.IFATAL = 0;
    }
    if (FLOWCOM.PENDING_CMD == pending::DCOM) SET_PROMPT("INPUT STRING TO BE TRANSMITTED>");
}

}  // namespace kelvor
