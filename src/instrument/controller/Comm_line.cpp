#include "instrument/controller/Comm_line.h"

#include <algorithm>

#include "instrument/controller/driver_table.h"
#include "instrument/controller/reply_ledger.h"
#include "instrument/controller/serial_device.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/LOGCOM.h"
#include "state/comport.h"
#include "state/flowcontrol.h"
#include "state/newdif.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr int SEND_FAILURES = 5;   // the sixth failure of a line ends it

int64_t g_reply_wait_ms = DEFAULT_REPLY_WAIT_MS;
int64_t g_bytes_sent = 0;
bool g_line_lost = false;
[[maybe_unused]] const bool comm_line_registered = register_reset([] {
    g_reply_wait_ms = DEFAULT_REPLY_WAIT_MS;
    g_bytes_sent = 0;
    g_line_lost = false;
});

}  // namespace

ReplyWait::ReplyWait(int64_t ms) : outer_(g_reply_wait_ms) { g_reply_wait_ms = ms > 0 ? ms : 0; }
ReplyWait::~ReplyWait() { g_reply_wait_ms = outer_; }

int64_t reply_wait_ms() { return g_reply_wait_ms; }

int64_t serial_bytes_sent() { return g_bytes_sent; }

void note_reply_received() {
    take_reply();
    note_silence(false);
    note_line_came();
}

void report_read_in_vain(std::string_view partial) {
    note_silence(true);
    if (halt_served()) {
        // The halt has said why the command ends, and what it left: the
        // read in vain after it ends the command all the same, in the logs.
        LOGGED_WARNING(read_timeout_text(partial));
        FLOWCOM.IFATAL = 1;
    } else
        warn_in_wait(read_timeout_text(partial));
}

void note_line_lost() { g_line_lost = true; }
bool serial_line_lost() { return g_line_lost; }
void forget_line_lost() { g_line_lost = false; }

int64_t read_timeout_ms() { return PORTCOM.READ_TIMEOUT > 0 ? PORTCOM.READ_TIMEOUT : DEFAULT_READ_TIMEOUT_MS; }

bool interface_holds_replies() {
    const DriverTable* family = family_driver(CTRLCOM.INTERFACE_TYPE);
    return family && family->holds_replies;
}

int64_t line_silence_limit_ms() {
    int64_t limit = EMPTY_READS * (read_timeout_ms() + EMPTY_READ_PAUSE_MS);
    if (interface_holds_replies()) {
        const int64_t held = held_reply_wait_in_force();
        limit = held > 0 ? held : g_reply_wait_ms;
    }
    const bool cut_short = waits_cut_short();
    // A move's reply is waited for in full again, unless a halt or a request
    // to end cut the waits short.
    if (silent_in_command() && (cut_short || !motion_reply_awaited())) return std::min(limit, SILENT_LINE_WAIT_MS);
    if (!cut_short) return limit;
    return std::min(limit, AFTER_HALT_WAIT_MS);
}

void send_line(std::string_view STRING, int32_t N, const LineWriter& w) {
    if (N < 0) return;
    const std::string text = pad_right(STRING, static_cast<size_t>(std::min(N, SERIAL_LINE_MAX)));
    const int32_t out = PORTCOM.OUT_TERMINATOR;
    std::string line = text;
    if (out == 1 || out == 3) line += '\r';
    if (out == 2 || out == 3) line += '\n';

    int failures = 0;
    for (;;) {
        size_t sent = 0;
        const Moved m = w.write(line, sent);
        g_bytes_sent += static_cast<int64_t>(sent);
        PORTCOM.IRES = m == Moved::done ? 0 : -1;
        if (m == Moved::done) break;
        if (m == Moved::halted) {
            w.purge_output();
            report_serial_halt();
            return;
        }
        if (m == Moved::lost) {
            // Nothing will pass any more: trying again would only repeat it,
            // and a command that has already met the lost line (its
            // acknowledge or clean-up after the failed line) says so once.
            if (FLOWCOM.IFATAL == 0) ERRORLOG(line_lost_text());
            note_line_lost();
            return;
        }
        if (sent >= text.size()) {
            // The characters went out; the terminator did not.
            if (LOGCOM.LOG_COMM == 1) WRITE_OUT_LONG(w.echo(text));
            w.purge_output();
            ERRORLOG("***SENDCHARPORT RETURNED ERROR IRES= " + fmt_i(PORTCOM.IRES, 4) + " WHEN LINE TERMINATOR SENT");
            return;
        }
        if (failures == SEND_FAILURES) {
            w.purge_output();
            ERRORLOG("*****FIVE ERRORS WRITING STRING=" + fmt_a(text, 40));
            return;
        }
        WARNING("*****SENDCHARPORT RETURNED ERROR IRES= " + fmt_i(PORTCOM.IRES, 4) + "\t\t\t" + "STRING SENT WAS: " +
                fmt_a(text, 40) + "ERROR AT N= " + fmt_i(N, 3) + "CHARACTER = " + text.substr(sent, 1));
        w.after_failure();
        ++failures;
    }
    if (LOGCOM.LOG_COMM == 1) WRITE_OUT_LONG(w.echo(text));
}

std::string line_lost_text() {
    return "The serial line to the controller on COM" + fmt_i(PORTCOM.COM_PORT, 1) + " (" +
           com_device_path(PORTCOM.COM_PORT) + ") was lost: the port hung up or its device failed";
}

std::string read_timeout_text(std::string_view partial) {
    if (partial.empty()) return std::string("****ERROR IN READSTRING: No bytes returned:") + " Assumed port timed out";
    return "****ERROR IN READSTRING: No end of line after " + std::string(partial) + " Assumed port timed out";
}

std::string sent_echo_api(std::string_view text) {
    std::string echo = " SENT STRING IS:";
    for (char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code >= 33)
            echo += c;
        else
            echo.append(1, '<').append(fmt_i(code, 2)).append(1, '>');
    }
    if (echo.size() > static_cast<size_t>(SERIAL_LINE_MAX)) echo.resize(SERIAL_LINE_MAX);
    return echo;
}

}  // namespace kelvor
