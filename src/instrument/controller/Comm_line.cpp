#include "instrument/controller/Comm_line.h"

#include <algorithm>
#include <deque>

#include "instrument/controller/driver_table.h"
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
int64_t g_replies = 0;
bool g_line_lost = false;

// Whose reply a line is.
struct Owed {
    std::string request;
    int64_t given_up_ms = 0;   // when the program would no longer have waited for it
};
struct Ledger {
    int64_t requests = 0;            // requests sent
    std::string latest;              // the latest request
    int64_t latest_given_up_ms = 0;  // when its read would give up, waited in full
    bool latest_unanswered = false;  // it has had no line of its own yet
    std::deque<Owed> owed;           // earlier requests whose replies may still come, oldest first
    int64_t last_answered = 0;       // the latest request a line answered (0: none)
    int64_t answered_before = 0;     // the same before the line read last
    int64_t last_line = 0;           // the request the line read last answered, 0 an owed one
};
Ledger g_ledger;
[[maybe_unused]] const bool comm_line_registered = register_reset([] {
    g_reply_wait_ms = DEFAULT_REPLY_WAIT_MS;
    g_bytes_sent = 0;
    g_replies = 0;
    g_line_lost = false;
    g_ledger = {};
});

bool replies_by_request() {
    const DriverTable* family = family_driver(CTRLCOM.INTERFACE_TYPE);
    return family && family->replies_by_request;
}

// A reply that has not come a reply wait after the program would have
// given up on it, waiting in full, is lost; the replies owed before it,
// which would have come first, are lost with it.
void forget_lost_replies() {
    Ledger& l = g_ledger;
    if (!l.owed.empty() && serial_now_ms() > l.owed.back().given_up_ms + g_reply_wait_ms) l.owed.clear();
}

// The reply owed that a line for the latest request may be: one of the same
// request where each request's replies keep their own order, else the
// oldest.
std::deque<Owed>::iterator owed_in_line_with_latest() {
    Ledger& l = g_ledger;
    if (!replies_by_request()) return l.owed.begin();
    return std::find_if(l.owed.begin(), l.owed.end(), [&](const Owed& o) { return o.request == l.latest; });
}

// A line came: an owed reply that it may be, else the latest request's.
void take_line() {
    Ledger& l = g_ledger;
    forget_lost_replies();
    l.answered_before = l.last_answered;
    const auto owed = owed_in_line_with_latest();
    if (owed != l.owed.end()) {
        l.owed.erase(owed);
        l.last_line = 0;
        return;
    }
    l.latest_unanswered = false;
    l.last_answered = l.requests;
    l.last_line = l.requests;
}
}  // namespace

ReplyWait::ReplyWait(int64_t ms) : outer_(g_reply_wait_ms) { g_reply_wait_ms = ms > 0 ? ms : 0; }
ReplyWait::~ReplyWait() { g_reply_wait_ms = outer_; }

int64_t reply_wait_ms() { return g_reply_wait_ms; }

int64_t serial_bytes_sent() { return g_bytes_sent; }

int64_t serial_replies_received() { return g_replies; }
void note_reply_received() {
    ++g_replies;
    take_line();
    note_silence(false);
}

int64_t serial_requests_sent() { return g_ledger.requests; }
bool answered_since(int64_t mark) { return g_ledger.last_answered > mark; }
bool last_line_answers_since(int64_t mark) { return g_ledger.last_line > mark; }

void note_request_sent(std::string_view request) {
    Ledger& l = g_ledger;
    // A controller that answers at once has lost a reply it did not send
    // within the read's wait; one that holds its replies may send it late.
    const bool holds = interface_holds_replies();
    if (holds) forget_lost_replies();
    if (l.latest_unanswered && holds) l.owed.push_back({l.latest, l.latest_given_up_ms});
    l.latest = request;
    if (holds) {
        const int64_t held = held_reply_wait_in_force();
        l.latest_given_up_ms = serial_now_ms() + (held > 0 ? held : g_reply_wait_ms);
    }
    l.latest_unanswered = true;
    ++l.requests;
}

void disown_last_line() {
    Ledger& l = g_ledger;
    if (l.last_line == 0) return;
    l.last_answered = l.answered_before;
    l.last_line = 0;
    l.latest_unanswered = true;
    // Presumably the late reply of another request.
    const auto other =
        std::find_if(l.owed.begin(), l.owed.end(), [&](const Owed& o) { return o.request != l.latest; });
    if (other != l.owed.end()) l.owed.erase(other);
}

// Dropped before the latest request goes out: the oldest replies owed first.
void note_lines_dropped(int64_t n) {
    Ledger& l = g_ledger;
    for (; n > 0; --n) {
        if (!l.owed.empty())
            l.owed.pop_front();
        else
            l.latest_unanswered = false;
    }
}

int64_t line_ends_in(std::string_view bytes) {
    const char end = PORTCOM.IN_TERMINATOR == 1 ? '\r' : '\n';
    return std::count(bytes.begin(), bytes.end(), end);
}

bool family_on_the_line() {
    const DriverTable* family = family_driver(CTRLCOM.INTERFACE_TYPE);
    return family && family->needs_port;
}

void forget_replies_owed() {
    g_ledger.owed.clear();
    g_ledger.latest_unanswered = false;
}

void report_read_in_vain(std::string_view partial) {
    note_silence(true);
    if (halt_served())
        ERRORLOG(read_timeout_text(partial));
    else
        WARNING(read_timeout_text(partial));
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
    if (silent_in_command()) return std::min(limit, SILENT_LINE_WAIT_MS);
    if (!waits_cut_short()) return limit;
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
