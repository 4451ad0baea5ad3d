// What the P4 driver knows of its motors between queries: where each circle
// was last sent, defined or seen (controller degrees), and how long the moves
// it has started may take.  A free chi or phi read back is taken at the turn
// nearest where the circle was sent, and a query waits for the moves under
// way to end.
//
// The interface counts each circle on from where it stands, and takes a
// defined position, as it reports one, within a turn: a definition whole
// turns away (the unwinding of a free chi or phi) leaves its count where it
// was.  The driver keeps the whole turns between that count and the
// program's value, and sends each target at the interface's turns, so that
// the interface makes the move the program waits for.
#pragma once

namespace kelvor::p4_motion {

double where(int m);                // circle m (1 to 4); 0 before anything is known
// The value to send for a move of circle m to TARGET: the same angle on
// the interface's own count.
double target_value(int m, double target);
void loaded(int m, double target);  // a move of circle m to TARGET (target_value sent) is loaded
void started();                     // the loaded moves start
void defined(int m, double value);  // circle m now stands at VALUE without moving (whole turns kept)
void seen(int m, double value);     // a query found circle m at VALUE
void at_rest();                     // a query was answered: no move is under way
void query_unanswered();            // a query of the moves under way got no reply
bool unanswered();                  // since then no query was answered and no move started
double seconds_in_motion();         // the longest of the moves under way, at full speed
double seconds_since_start();       // how long ago that move started (0 with none under way)
void reset();                       // nothing known (a new run)

}  // namespace kelvor::p4_motion
