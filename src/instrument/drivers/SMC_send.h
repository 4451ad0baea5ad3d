// Sending the SMC drivers' commands through the model's own exchange
// (SENDH of SMC_common.h): used inside the SMC drivers only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "instrument/drivers/SMC_common.h"

namespace kelvor::smc {

// Sends COMMAND whole; false when IFATAL is set afterwards.
bool send_command(Model m, std::string_view command);
// Sends a query and returns the reply line, NRET its length.
std::string query(Model m, std::string_view command, int32_t& NRET);
// A move line of motor IMOT to TARGET over DIST (its own unit) was loaded,
// FASTEST_RATE the fastest speed the line gives it (steps per second): the
// waits after the drive's start know it cannot arrive sooner.
void note_move(int32_t IMOT, float TARGET, float DIST, int32_t fastest_rate);
// Motor IMOT stands at POS (controller units): read or defined.
void note_position(int32_t IMOT, float POS);
// Waits until the controller is at rest, then clears its program ("CLR;");
// false when IFATAL is set.
bool start_load(Model m);

}  // namespace kelvor::smc
