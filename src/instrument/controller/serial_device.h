// The serial device under both back ends: which device a COM port number
// names, the port's line settings in this program's codes and their termios
// form, and holding a port so that no other program can use it meanwhile.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

namespace kelvor {

// Line settings in this program's codes: parity 0 none, 1 odd, 2 even,
// 3 mark, 4 space; data bits 4 to 8; stop-bit code 0 one, 1 one and a
// half, 2 two.
struct LineSettings {
    int32_t baud = 0;
    int32_t parity = 0;
    int32_t databits = 0;
    int32_t stopbits = 0;
    bool operator==(const LineSettings&) const = default;
};

// The device of COM port n: the path in the environment variable
// KELVOR_COM<n> when it is set and not empty (a USB adapter, a
// pseudo-terminal), otherwise /dev/ttyS<n-1>.
std::string com_device_path(int32_t port);

// Puts the settings into `t` together with what every controller line needs:
// raw bytes both ways (no echo, no line editing, no translation of CR or LF,
// no signal characters), the receiver on, modem lines ignored, no flow
// control, and reads that wait for no timer of the driver (VMIN 1, VTIME 0:
// the port is read without blocking, its waits are the program's).
// Mark and space parity go through CMSPAR.  False, with `t` unchanged, when
// termios cannot express a setting: a baud rate without a speed constant,
// 4 data bits, one and a half stop bits, a code out of range.
bool put_line_settings(termios& t, const LineSettings& s);

// The settings `t` holds, in this program's codes (baud 0 for a speed
// without a known rate).
LineSettings line_settings_of(const termios& t);

// Makes the open device `fd` this program's alone: an exclusive lock that
// every instance of the program takes, and exclusive mode for the terminal,
// which refuses other opens except by root.  False when another process
// holds the lock already.
bool take_port(int fd);
// Ends the terminal's exclusive mode before the device is closed.
void release_port(int fd);

// Appends to OUT the bytes that have come on `fd` and wait to be read,
// without waiting for more.
void read_waiting_bytes(int fd, std::string& out);

}  // namespace kelvor
