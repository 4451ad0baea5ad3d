// The Asio back end of the serial port (COMM_METHOD 2): a serial-port object
// with a reader thread of its own that assembles received lines into a
// queue; a read takes one whole line from the queue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvor {

// Writes one character: IRES 0 when it went out.
void SENDCHARPORT_SPORT(char IO, int32_t& IRES);

void OPEN_COMMPORT_SPORT();
void CLOSE_COMMPORT_SPORT();
void SEND_STRING_PORT_SPORT(std::string_view STRING, int32_t N);
void READ_STRING_PORT_SPORT(std::string& STRING, int32_t& NRET);

}  // namespace kelvor
