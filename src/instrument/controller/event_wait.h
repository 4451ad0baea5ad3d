// Waiting for motors in the window's event wait.
//
// A wait for a moving motor runs in the event wait: a periodic timer tick
// (callback 990) polls the controller, the halt icon (9999; Ctrl-C on the
// terminal) runs the installed halt action (set_serial_halt_action: the
// instrument's stop of every motor) and ends the command, every other event
// is ignored.  The Qt window keeps repainting meanwhile.
#pragma once

#include <cstdint>

#include "instrument/controller/driver_table.h"

namespace kelvor {

inline constexpr int CB_POLL = 990;          // the timer tick of a wait
inline constexpr int POLL_INTERVAL_MS = 10;  // its interval
inline constexpr int IDLE_INTERVAL_MS = 50;  // the timer's interval once switched off

// Waits for any condition the caller polls, for the controllers' own waits
// (WAIT): AT_REST is called on every tick and returns true when the
// controller has finished.  A poll that sets IFATAL ends the wait.  A halt
// runs the installed halt action and reports "Diffractometer halted by user"
// through ERRORLOG; a second press while the action runs is not handled
// again.  FIRST_POLL_AT_ONCE: the first tick comes as soon as the events
// already waiting have been taken, the others an interval apart.
void wait_in_event_loop(bool (*at_rest)(void* context), void* context, bool first_poll_at_once = false);

// Waits until motor IMOT is at rest, one poll of FAMILY's WAIT_MOTOR per
// tick (a family without one, or none, is at rest at the first tick).  The
// first poll of a family that holds its replies comes at once.
void wait_for_motor(const DriverTable* family, int32_t IMOT);

// Called by a poll of wait_in_event_loop (or wait_for_motor): the next tick
// comes MS milliseconds from now (at least POLL_INTERVAL_MS), for a
// controller that is not worth asking sooner.  The halt icon is served
// meanwhile as ever.  Outside a wait it does nothing.
void poll_again_in(int ms);

}  // namespace kelvor
