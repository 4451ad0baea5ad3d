// P4 interface: reply switch and the status of the last position query.
#pragma once

#include <cstdint>

namespace kelvor {

struct P4COM_t {
    int32_t P4_REPLY = 0;    // 1: the next exchange reads a reply line, 0: it only sends
    int32_t P4_STATUS = 0;   // odd: a limit switch is active; above 32768: shutter open
    int32_t P4_STATUS2 = 0;  // second status number, kept but not tested
};
// Put back to its start by reset_program().
extern P4COM_t P4COM;

}  // namespace kelvor
