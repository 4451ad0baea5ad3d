// The Asio back end of the serial port (COMM_METHOD 2): an Asio serial-port
// object opens and sets up the device; a read takes one whole line, reading
// what has come in blocks and keeping the lines beyond it for the next read.
// A line goes out in one write while the port takes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "instrument/controller/Comm_line.h"

namespace kelvor {

void OPEN_COMMPORT_SPORT();
void CLOSE_COMMPORT_SPORT();
void SEND_STRING_PORT_SPORT(std::string_view STRING, int32_t N, ThenRead THEN);
void READ_STRING_PORT_SPORT(std::string& STRING, int32_t& NRET);

}  // namespace kelvor
