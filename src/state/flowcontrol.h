// Command flow: the halt flag, the pending-input code, the current argument
// text and the prompt.
#pragma once

#include <cstdint>
#include <string>

namespace kelvor {

struct FLOWCOM_t {
    int32_t IFATAL = 0;       // 1 once an error (or a halt) was logged; every caller returns at once
    int32_t PENDING_CMD = 0;  // pending-input code of the handler that takes the next line, 0 = new command
    std::string STRINGIN;     // 80 characters: argument text of the command, or the whole answer line
    std::string PROMPT;       // 80 characters: the prompt shown now (written only through SET_PROMPT)
};
extern FLOWCOM_t FLOWCOM;

// True once an error (or a halt) was logged: the caller returns at once.
inline bool fatal() { return FLOWCOM.IFATAL != 0; }

}  // namespace kelvor
