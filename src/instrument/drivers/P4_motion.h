// What the P4 driver knows of its motors between queries: where each circle
// was last sent, defined or seen (controller degrees), and how long the moves
// it has started may take.  A free chi or phi read back is taken at the turn
// nearest where the circle was sent, and a query waits for the moves under
// way to end.
#pragma once

namespace kelvor::p4_motion {

double where(int m);                // circle m (1 to 4); 0 before anything is known
void loaded(int m, double target);  // a move of circle m to TARGET is loaded
void started();                     // the loaded moves start
void defined(int m, double value);  // circle m now stands at VALUE without moving
void seen(int m, double value);     // a query found circle m at VALUE
void at_rest();                     // a query was answered: no move is under way
void query_unanswered();            // a query of the moves under way got no reply
bool unanswered();                  // since then no query was answered and no move started
double seconds_in_motion();         // the longest of the moves under way, at full speed
double seconds_since_start();       // how long ago that move started (0 with none under way)
void reset();                       // nothing known (a new run)

}  // namespace kelvor::p4_motion
