// The serial port to the instrument's controller.  Every exchange with the
// controller is a line of text sent over one port and, for most commands, a
// line read back.  The port's settings are PORTCOM's (the profile's COMPOR
// line); COMM_METHOD chooses the back end for the whole run: 1 the termios
// back end (Comm_API), 2 the Asio back end (Comm_sport).  Any other method
// makes every operation report "INVALID COMM PORT TYPE =" and do nothing.
//
// No operation returns an error code: a failure is reported through ERRORLOG,
// which sets IFATAL, and the caller tests IFATAL after each call.  WARNING
// reports what lets the operation go on (a write retried, an LF without its
// CR).  With LOG_COMM 1 every line sent and received is echoed to the console.
//
// Waiting for a reply.  A read waits for a whole line, and never for ever:
// - the SMC controllers answer at once, so a read gives up after five empty
//   waits of the read timeout (READ_TIMEOUT, 5 s when it is 0) 100 ms apart;
// - the STADI4 and P4 interfaces answer most commands at once too, within
//   the reply wait (DEFAULT_REPLY_WAIT_MS); a reply they hold until a move,
//   scan or count has ended is waited for as long as that work takes plus a
//   margin, which the driver sets around the exchange (drivers/held_reply.h).
// Past the deadline both back ends alike warn "****ERROR IN READSTRING: No
// bytes returned: Assumed port timed out" and return an empty line (count 0),
// so that the driver asks again within the retries of its exchange; the part
// of a line whose end never came is dropped.  A line that hangs up is an
// error that names the port and says that the line was lost.
// While a wait lasts longer than a moment the halt icon is served (it stops
// the instrument and reports "Diffractometer halted by user").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How long a read waits, the line length and the echo texts: the policy the
// back ends share, which the drivers use too.
#include "instrument/controller/Comm_line.h"

namespace kelvor {

// Opens and configures the port COM_PORT (the device com_device_path names),
// with the profile's settings read back and compared.
void OPEN_COMMPORT();
// Releases the port.
void CLOSE_COMMPORT();
// Sends the first N characters of STRING (blank-padded when STRING is
// shorter, at most 255) and then the output terminator.  N = 0 sends the
// terminator alone, N < 0 nothing.  When its reply is read next (THEN),
// input left over from an earlier exchange is discarded first, so that a
// late reply is never taken for this one's.
void SEND_STRING_PORT(std::string_view STRING, int32_t N, ThenRead THEN = ThenRead::reply);
// Reads one line: STRING holds its NRET characters, without the input
// terminator (carriage returns inside the line are kept as data).
void READ_STRING_PORT(std::string& STRING, int32_t& NRET);

// The direct-communication terminal, command DCOM (pending code 6): each
// typed line goes to the controller as it is; "read" fetches one line and
// shows it with its control characters named; "exit" ends the terminal.
void DIRECT_COMM();

}  // namespace kelvor
