// Sending the SMC drivers' commands through the generic exchange (which
// comes back to the driver's own): used inside the SMC drivers only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvor::smc {

// Sends COMMAND whole; false when IFATAL is set afterwards.
bool send_command(std::string_view command);
// Sends a query and returns the reply line, NRET its length.
std::string query(std::string_view command, int32_t& NRET);
// Waits until the controller is at rest, then clears its program ("CLR;");
// false when IFATAL is set.
bool start_load();

}  // namespace kelvor::smc
