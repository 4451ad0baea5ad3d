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

namespace kelvor {

// Longest line sent or received.
inline constexpr int32_t SERIAL_LINE_MAX = 255;

// Opens and configures the port COM_PORT (the device com_device_path names),
// with the profile's settings read back and compared.
void OPEN_COMMPORT();
// Releases the port.
void CLOSE_COMMPORT();
// Sends the first N characters of STRING (blank-padded when STRING is
// shorter, at most 255) and then the output terminator.  N = 0 sends the
// terminator alone, N < 0 nothing.  Input left over from an earlier exchange
// is discarded first, so that a late reply is never taken for this one's.
void SEND_STRING_PORT(std::string_view STRING, int32_t N);
// Reads one line: STRING holds its NRET characters, without the input
// terminator (carriage returns inside the line are kept as data).
void READ_STRING_PORT(std::string& STRING, int32_t& NRET);

// The direct-communication terminal, command DCOM (pending code 6): each
// typed line goes to the controller as it is; "read" fetches one line and
// shows it with its control characters named; "exit" ends the terminal.
void DIRECT_COMM();

// --- how long a read waits

inline constexpr int64_t DEFAULT_REPLY_WAIT_MS = 5000;    // a reply the STADI4 or P4 sends at once
inline constexpr int64_t DEFAULT_READ_TIMEOUT_MS = 5000;   // READ_TIMEOUT 0

// Sets the reply wait of the STADI4 and P4 reads while it lives (a driver
// around a reply held for a move, a scan or a count).
class ReplyWait {
public:
    explicit ReplyWait(int64_t ms);
    ~ReplyWait();
    ReplyWait(const ReplyWait&) = delete;
    ReplyWait& operator=(const ReplyWait&) = delete;

private:
    int64_t outer_;
};

// The read timeout of one wait in milliseconds: READ_TIMEOUT, or
// DEFAULT_READ_TIMEOUT_MS when it is 0 or less.
int64_t read_timeout_ms();
// True for the interfaces that hold their reply (STADI4, P4).
bool interface_holds_replies();
// How long a read waits with no byte coming before it gives up: the reply
// wait for the STADI4 and P4, five read timeouts with their 100 ms pauses for
// every other controller.
int64_t line_silence_limit_ms();
// The reply wait now in force.
int64_t reply_wait_ms();
// Every byte written to the port since the program started (a peer that has
// taken this many has everything the program sent).
int64_t serial_bytes_sent();

// --- echo texts (LOG_COMM 1)

// " SENT STRING IS:" and the characters, blank and control characters as
// "<" code ">" (the termios back end's echo), at most 255 characters.
std::string sent_echo_api(std::string_view text);

}  // namespace kelvor
