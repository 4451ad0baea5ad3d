// The policy both serial back ends share, below them: how a line is sent
// (the retries of a line whose writing fails, the echo and the terminator),
// how long a read waits for its reply, and the texts of a lost line and of
// a read that waited in vain.  The facade (Comm.h) passes it on to the
// drivers; nothing here calls up into the facade or a back end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "instrument/controller/serial_wait.h"

namespace kelvor {

// Longest line sent or received.
inline constexpr int32_t SERIAL_LINE_MAX = 255;

// What follows a line sent: its reply is read, or nothing is.  Input left
// over from earlier exchanges is dropped before a line whose reply is read,
// so that a late reply is never taken for this one's; a line after which
// nothing is read leaves it for the next such line to drop.
enum class ThenRead { reply, nothing };

// --- how long a read waits

inline constexpr int64_t DEFAULT_REPLY_WAIT_MS = 5000;    // a reply the STADI4 or P4 sends at once
inline constexpr int64_t DEFAULT_READ_TIMEOUT_MS = 5000;   // READ_TIMEOUT 0
// A controller that answers at once (the SMC) is given up after this many
// empty waits of the read timeout, this far apart.
inline constexpr int EMPTY_READS = 5;
inline constexpr int64_t EMPTY_READ_PAUSE_MS = 100;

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
// True when the family in CTRLCOM.INTERFACE_TYPE holds its replies (its
// DriverTable says so); false without a family.
bool interface_holds_replies();
// How long a read waits with no byte coming before it gives up: the reply
// wait for a family that holds its replies, five read timeouts with their
// 100 ms pauses for every other controller.  After a halt, and once a
// request to end has halted the work (waits_cut_short), no longer than
// AFTER_HALT_WAIT_MS, whatever the work a held reply waits for and the
// profile's read timeout.  Once a read of the command has waited in vain
// (silent_in_command), only SILENT_LINE_WAIT_MS: a controller that failed
// to answer is not waited for in full again by every exchange that follows,
// except for the reply held for a move (motion_reply_awaited), which a motor
// slower than the program reckons delays: without a halt its retries wait
// in full.
int64_t line_silence_limit_ms();
inline constexpr int64_t AFTER_HALT_WAIT_MS = DEFAULT_REPLY_WAIT_MS;
inline constexpr int64_t SILENT_LINE_WAIT_MS = 500;
// The reply wait now in force.
int64_t reply_wait_ms();
// Every byte written to the port since the program started (a peer that has
// taken this many has everything the program sent).
int64_t serial_bytes_sent();

// --- a lost line

// The line hung up or its device failed (the back ends say so through
// ERRORLOG with line_lost_text()): every later exchange on it would meet
// the same error.  Remembered until the port is opened again.
void note_line_lost();
bool serial_line_lost();
void forget_line_lost();

// --- what came back

// The facade, after a read that brought a line (reply_ledger.h says whose
// reply it is).
void note_reply_received();
// A read that waited its whole deadline and got no whole line (PARTIAL is
// what came of it): warned about, so that the driver asks again within its
// retries; once a halt has been served, an error, so that no exchange is
// asked again and the command ends at once.
void report_read_in_vain(std::string_view partial);

// --- echo texts (LOG_COMM 1)

// " SENT STRING IS:" and the characters, blank and control characters as
// "<" code ">" (the termios back end's echo), at most 255 characters.
std::string sent_echo_api(std::string_view text);

// --- sending a line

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
