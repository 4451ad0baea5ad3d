#include "instrument/controller/reply_ledger.h"

#include <algorithm>
#include <deque>
#include <string>

#include "instrument/controller/Comm_line.h"
#include "instrument/controller/driver_table.h"
#include "instrument/controller/serial_wait.h"
#include "state/comport.h"
#include "state/newdif.h"
#include "state/reset.h"

namespace kelvor {

namespace {

// Whose reply a line is.
struct Owed {
    std::string request;
    int64_t number = 0;        // its place among the requests sent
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
    int64_t last_line_request = 0;   // the request, owed or latest, the line read last was taken for
};
Ledger g_ledger;
[[maybe_unused]] const bool ledger_registered = register_reset([] { g_ledger = {}; });

// Replies of requests that are not the same keep no order among them.
bool replies_by_request() {
    const DriverTable* family = family_driver(CTRLCOM.INTERFACE_TYPE);
    return family && family->replies_by_request;
}

// A reply that has not come a reply wait after the program would have
// given up on it, waiting in full, is lost; the replies owed before it,
// which would have come first, are lost with it.
void forget_lost_replies() {
    Ledger& l = g_ledger;
    if (!l.owed.empty() && serial_now_ms() > l.owed.back().given_up_ms + reply_wait_ms()) l.owed.clear();
}

// The reply owed that a line for the latest request may be: one of the same
// request where each request's replies keep their own order, else the
// oldest.
std::deque<Owed>::iterator owed_in_line_with_latest() {
    Ledger& l = g_ledger;
    if (!replies_by_request()) return l.owed.begin();
    return std::find_if(l.owed.begin(), l.owed.end(), [&](const Owed& o) { return o.request == l.latest; });
}

}  // namespace

// A line came: an owed reply that it may be, else the latest request's.
void take_reply() {
    Ledger& l = g_ledger;
    l.answered_before = l.last_answered;
    if (!l.owed.empty()) forget_lost_replies();
    if (!l.owed.empty()) {
        const auto owed = owed_in_line_with_latest();
        if (owed != l.owed.end()) {
            l.last_line_request = owed->number;
            l.owed.erase(owed);
            l.last_line = 0;
            return;
        }
    }
    l.latest_unanswered = false;
    l.last_answered = l.requests;
    l.last_line = l.requests;
    l.last_line_request = l.requests;
}

int64_t serial_requests_sent() { return g_ledger.requests; }
bool answered_since(int64_t mark) { return g_ledger.last_answered > mark; }
// A line taken for an owed reply may be the latest request's whose own
// reply was lost: where the owed request went out after MARK, the line
// answers a request sent after it either way.
bool last_line_answers_since(int64_t mark) { return g_ledger.last_line_request > mark; }

void note_request_sent(std::string_view request) {
    Ledger& l = g_ledger;
    // A controller that answers at once has lost a reply it did not send
    // within the read's wait; one that holds its replies may send it late.
    const bool holds = interface_holds_replies();
    if (holds) forget_lost_replies();
    if (l.latest_unanswered && holds) l.owed.push_back({l.latest, l.requests, l.latest_given_up_ms});
    l.latest = request;
    if (holds) {
        const int64_t held = held_reply_wait_in_force();
        l.latest_given_up_ms = serial_now_ms() + (held > 0 ? held : reply_wait_ms());
    }
    l.latest_unanswered = true;
    ++l.requests;
}

void disown_last_line() {
    Ledger& l = g_ledger;
    if (l.last_line == 0) return;
    l.last_answered = l.answered_before;
    l.last_line = 0;
    l.last_line_request = 0;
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

bool late_replies_may_come() { return !g_ledger.owed.empty() || g_ledger.latest_unanswered; }

bool family_on_the_line() {
    const DriverTable* family = family_driver(CTRLCOM.INTERFACE_TYPE);
    return family && family->needs_port;
}

void forget_replies_owed() {
    g_ledger.owed.clear();
    g_ledger.latest_unanswered = false;
}

}  // namespace kelvor
