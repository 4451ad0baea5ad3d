// Waiting for motors of the selected family, halting and stopping.
//
// The waits run in the event wait of the serial layer (event_wait.h), whose
// halt runs the installed halt action: STPALL, which the installer sets.
#pragma once

#include <cstdint>

#include "instrument/controller/event_wait.h"

namespace kelvor {

// Waits until motor IMOT is at rest (one WAIT_MOTOR poll per tick), until a
// poll sets IFATAL, or until the operator halts: then every motor is stopped
// (STPALL) and "Diffractometer halted by user" is reported through ERRORLOG.
void WTMTR(int32_t IMOT);

// Stops every motor (and closes the shutter unless NOSHUT), reads and shows
// the positions again and empties the position cache.  Writes no message
// and does not set IFATAL itself; a stop that the controller did not answer
// is noted unconfirmed (STOPCOM.STOP_UNCONFIRMED).  The HALT command.
void STPALL();

}  // namespace kelvor
