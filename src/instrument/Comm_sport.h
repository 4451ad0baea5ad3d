// The Asio back end of the serial port (COMM_METHOD 2): a serial-port object
// with a reader thread of its own that assembles received lines into a
// queue; a read takes one whole line from the queue.  The program's thread
// writes a line itself, in one write while the port takes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvor {

void OPEN_COMMPORT_SPORT();
void CLOSE_COMMPORT_SPORT();
void SEND_STRING_PORT_SPORT(std::string_view STRING, int32_t N);
void READ_STRING_PORT_SPORT(std::string& STRING, int32_t& NRET);

}  // namespace kelvor
