// Waiting for motors in the window's event wait, halting and stopping.
//
// A wait for a moving motor runs in the event wait: a periodic timer tick
// (callback 990) polls the controller, the halt icon (9999; Ctrl-C on the
// terminal) stops every motor and ends the command, every other event is
// ignored.  The Qt window keeps repainting meanwhile.
#pragma once

#include <cstdint>

namespace kelvor {

inline constexpr int CB_POLL = 990;          // the timer tick of a wait
inline constexpr int POLL_INTERVAL_MS = 10;  // its interval
inline constexpr int IDLE_INTERVAL_MS = 50;  // the timer's interval once switched off

// Waits until motor IMOT is at rest (one WAIT_MOTOR poll per tick), until a
// poll sets IFATAL, or until the operator halts: then every motor is stopped
// (STPALL) and "Diffractometer halted by user" is reported through ERRORLOG.
void WTMTR(int32_t IMOT);

// The same wait for any condition the caller polls, for the controllers'
// own waits (WAIT): AT_REST is called on every tick and returns true when
// the controller has finished.  A poll that sets IFATAL ends the wait.
void wait_in_event_loop(bool (*at_rest)(void* context), void* context);

// Called by a poll of wait_in_event_loop (or WTMTR): the next tick comes MS
// milliseconds from now (at least POLL_INTERVAL_MS), for a controller that
// is not worth asking sooner.  The halt icon is served meanwhile as ever.
// Outside a wait it does nothing.
void poll_again_in(int ms);

// Stops every motor (and closes the shutter unless NOSHUT), reads and shows
// the positions again and empties the position cache.  Writes no message
// and does not set IFATAL itself.  The HALT command.
void STPALL();

}  // namespace kelvor
