// Whose reply a line from the controller is.  The controller answers its
// requests of one kind in the order they came.  An interface that holds its
// replies (until a move or a count has ended) may still send the reply of a
// request whose read gave up, or was halted: that reply is owed, and the
// next line to come for a request of the same kind is taken for it, not for
// the request just sent; a line the driver cannot read as the reply it asked
// for is taken for an owed one of another kind.  (A controller that answers
// at once has lost a reply it did not send within the read's wait.)  Only a
// line that answers a request sent after a stop or a close confirms it
// (shutter_record.h).
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvor {

// Requests sent so far (lines whose reply is read): a mark to judge later
// lines against.
int64_t serial_requests_sent();
// True once a line has come that answers a request sent after MARK.
bool answered_since(int64_t mark);
// True when the line read last answers a request sent after MARK: the
// latest, or an owed reply of one sent after MARK (no owed reply of an
// earlier one).
bool last_line_answers_since(int64_t mark);

// The facade: REQUEST went out (a line whose reply is read).
void note_request_sent(std::string_view request);
// The read policy: a line came (Comm_line's note_reply_received).
void take_reply();
// A driver: the line read last is not the reply it asked for (a count
// where positions were asked for): it answers nothing sent since.
void disown_last_line();

// True while a reply may still come that nothing has read: the latest
// request's, or an owed one.  Only then do the back ends count what they
// drop before a request (note_lines_dropped); otherwise what is dropped
// answers nothing, and the undisturbed exchange reads nothing more.
bool late_replies_may_come();
// The back ends: N whole lines that came were dropped unread before a
// request (the late replies of earlier ones).
void note_lines_dropped(int64_t n);
// How many line ends the bytes hold (the profile's input terminator).
int64_t line_ends_in(std::string_view bytes);
// The interface has dropped every reply it held (its stop ends the work
// they waited for): nothing is owed any more.
void forget_replies_owed();

// False for a family that talks to the program without the serial line
// (the tests' own): what it is sent is carried out and answered at once.
bool family_on_the_line();

}  // namespace kelvor
