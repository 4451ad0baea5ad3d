// Serial port settings and state.  The settings come from the profile's
// COMPOR line and do not change while the program runs.
#pragma once

#include <cstdint>

namespace kelvor {

struct PORTCOM_t {
    int32_t COM_HANDLE = 0;      // handle of the open port (first back end)
    int32_t IRES = 0;            // result of the last port call that stored one
    int32_t COM_NREAD = 0;       // characters returned by the last line read (second back end)
    int32_t COM_PORT = 0;        // port number n of "COM" n, 1..9
    int32_t COM_BAUD = 0;
    int32_t COM_PARITY = 0;      // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int32_t COM_DATABITS = 0;    // 4..8
    int32_t COM_STOPBITS = 0;    // 0 one, 1 one and a half, 2 two
    int32_t IN_TERMINATOR = 0;   // end of a received line: 1 CR, 2 LF, 3 CR LF
    int32_t OUT_TERMINATOR = 0;  // end of a sent line, same codes
    int32_t COMM_METHOD = 0;     // 1 first back end, 2 second back end; others refused
    int32_t READ_TIMEOUT = 0;    // ms; 0 leaves the port's own timeouts
    int32_t SEND_READ_DELAY = 0; // ms between sending a command and reading its reply
};
extern PORTCOM_t PORTCOM;

}  // namespace kelvor
