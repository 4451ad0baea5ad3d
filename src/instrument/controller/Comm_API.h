// The termios back end of the serial port (COMM_METHOD 1): a line goes out in
// one write while the port takes it, a reply is read one byte per system
// call (so that nothing of the next line is taken), every wait on poll with
// a deadline, the
// line settings written in raw mode and read back, the port held with an
// exclusive lock, a hang-up of the line taken as a failed read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "instrument/controller/Comm_line.h"

namespace kelvor {

// Opens COM port n; the handle of the open port, or -1 (no such device, or
// another program holds it).
int32_t OPENPORT(int32_t port);
// The port's settings: IRES 0 when they were read and lie in range (data
// bits 4 to 8, stop-bit code 0 to 2, parity 0 to 4), nonzero otherwise.
void GETPORTSTATE(int32_t handle, int32_t& IRES, int32_t& baud, int32_t& parity, int32_t& databits,
                  int32_t& stopbits);
// Writes the settings: IRES 2 (nothing changed) when a value is out of
// range, 0 when written, -1 when the device refused them.
void SETPORTSTATE(int32_t handle, int32_t& IRES, int32_t baud, int32_t parity, int32_t databits, int32_t stopbits);
// Sets the port's read and write timeouts from READ_TIMEOUT; IRES 0.
void SETPORTTIMEOUT(int32_t& IRES);

void OPEN_COMMPORT_API();
void CLOSE_COMMPORT_API();
void SEND_STRING_PORT_API(std::string_view STRING, int32_t N, ThenRead THEN);
void READ_STRING_PORT_API(std::string& STRING, int32_t& NRET);

}  // namespace kelvor
