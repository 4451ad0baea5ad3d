// What the P4 driver knows of its motors between queries: where each circle
// was last sent, defined or seen (controller degrees), and how long the moves
// it has started may take.  A free chi or phi read back is taken at the turn
// nearest where the circle was sent, and a query waits for the moves under
// way to end.
//
// The interface counts each circle on from where it stands (a target of 370
// after 350 is 20 degrees on), and reports it within a turn.  A definition
// of a free chi or phi sets the whole degrees it is sent: defined at -10.3
// as 349 (whole) it counts 349.7, whatever turns it counted before; 2theta,
// omega and a restricted circle keep their counts within their ranges.  The driver keeps
// the whole turns between that count and the program's value, and sends
// each target at the interface's turns, so that the interface makes the
// move the program waits for.  A run starts not knowing the turns an
// earlier run left on the count: a free circle is defined where it stands
// before its first drive.
#pragma once

namespace kelvor::p4_motion {

double where(int m);                // circle m (1 to 4); 0 before anything is known
// The value to send for a move of circle m to TARGET: the same angle on
// the interface's own count.
double target_value(int m, double target);
void loaded(int m, double target);  // a move of circle m to TARGET (target_value sent) is loaded
void started();                     // the loaded moves start
// Circle m, at VALUE for the program, was sent the whole degrees WHOLE: the
// interface counts WHOLE and VALUE's fraction.
void defined(int m, double value, double whole);
void seen(int m, double value);     // a query found circle m at VALUE (whole turns kept)
void reported(int m, double value); // a query's own figure for circle m (0 to 360)
// The count of circle m is known this run: it was defined, or set from a
// report.
bool count_known(int m);
// The last report of circle m, when no move has started since it came.
bool report_current(int m, double& value);
void at_rest();                     // a query was answered: no move is under way
void query_unanswered();            // a query of the moves under way got no reply
bool unanswered();                  // since then no query was answered and no move started
double seconds_in_motion();         // the longest of the moves under way, at full speed
double seconds_since_start();       // how long ago that move started (0 with none under way)
void reset();                       // nothing known (a new run)

}  // namespace kelvor::p4_motion
