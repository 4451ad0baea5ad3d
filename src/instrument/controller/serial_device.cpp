/*
 * Maps COM port numbers to device paths, converts between LineSettings codes and termios flags,
 * and locks a port for this program's exclusive use. put_line_settings builds a raw configuration
 * on a copy and writes it back only when every setting can be expressed. line_settings_of reverses
 * it through the same SPEEDS table. take_port and release_port bracket the time a device is open,
 * and read_waiting_bytes drains pending input without blocking.
 */
#include "instrument/controller/serial_device.h"

#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kelvor {

namespace {

struct Speed {
    int32_t baud;
    speed_t code;
};

constexpr Speed SPEEDS[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

}  // namespace

std::string com_device_path(int32_t port) {
    const std::string var = "KELVOR_COM" + std::to_string(port);
    // A set, non-empty variable wins; otherwise port 1 maps to /dev/ttyS0, port 2 to /dev/ttyS1.
    if (const char* p = std::getenv(var.c_str()); p != nullptr && *p != '\0') return p;
    return "/dev/ttyS" + std::to_string(port - 1);
}

bool put_line_settings(termios& t, const LineSettings& s) {
    speed_t speed = B0;
    bool known = false;
    for (const Speed& sp : SPEEDS)
        if (sp.baud == s.baud) {
            speed = sp.code;
            known = true;
        }
    if (!known) return false;
    tcflag_t size = 0;
    switch (s.databits) {
        case 5: size = CS5; break;
        case 6: size = CS6; break;
        case 7: size = CS7; break;
        case 8: size = CS8; break;
        default: return false;
    }
    // Code 1 (one and a half stop bits) is rejected, since termios has only CSTOPB for two.
    if (s.stopbits != 0 && s.stopbits != 2) return false;
    if (s.parity < 0 || s.parity > 4) return false;

    // All changes go to a copy, so any failure below, cfsetispeed included, leaves `t` as it was.
    termios n = t;
    cfmakeraw(&n);
    // cfmakeraw alone leaves software flow control and input parity checking to these explicit
    // clears.
    n.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    // Size, stop, parity and hardware flow bits are cleared first so that only the requested ones
    // are set below.
    n.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    n.c_cflag |= size | CREAD | CLOCAL;
    if (s.stopbits == 2) n.c_cflag |= CSTOPB;
    switch (s.parity) {
        case 1: n.c_cflag |= PARENB | PARODD; break;
        case 2: n.c_cflag |= PARENB; break;
        // Mark parity is PARODD with CMSPAR and space parity is CMSPAR alone, matching the
        // decoding in line_settings_of.
        case 3: n.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case 4: n.c_cflag |= PARENB | CMSPAR; break;
        default: break;
    }
    n.c_cc[VMIN] = 1;   // on a non-blocking descriptor: no byte there is EAGAIN, a hang-up 0
    n.c_cc[VTIME] = 0;
    if (cfsetispeed(&n, speed) != 0 || cfsetospeed(&n, speed) != 0) return false;
    t = n;
    return true;
}

// Baud stays 0 for an unknown speed; any size other than CS5 to CS7 reads as 8 bits, and parity
// stays 0 when PARENB is clear.
LineSettings line_settings_of(const termios& t) {
    LineSettings s;
    const speed_t speed = cfgetospeed(&t);
    for (const Speed& sp : SPEEDS)
        if (sp.code == speed) s.baud = sp.baud;
    switch (t.c_cflag & CSIZE) {
        case CS5: s.databits = 5; break;
        case CS6: s.databits = 6; break;
        case CS7: s.databits = 7; break;
        default: s.databits = 8; break;
    }
    s.stopbits = (t.c_cflag & CSTOPB) ? 2 : 0;
    if (t.c_cflag & PARENB) {
        const bool odd = (t.c_cflag & PARODD) != 0;
        if (t.c_cflag & CMSPAR)
            s.parity = odd ? 3 : 4;
        else
            s.parity = odd ? 1 : 2;
    }
    return s;
}

bool take_port(int fd) {
    // Only EINTR is retried; a lock held elsewhere, or any other error, returns false at once.
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    // The result is ignored, so a device without exclusive mode is still taken once the lock is
    // held.
    ioctl(fd, TIOCEXCL);   // not every device is a terminal that knows it
    return true;
}

void release_port(int fd) { ioctl(fd, TIOCNXCL); }

void read_waiting_bytes(int fd, std::string& out) {
    // A device that never stops sending is not read for ever.
    constexpr size_t AT_MOST = 65536;
    char buf[512];
    // Reading stops when poll finds nothing, on error or end of file, or once at least AT_MOST
    // bytes are taken (up to 511 more at the last read).
    for (size_t taken = 0; taken < AT_MOST;) {
        struct pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return;
        out.append(buf, static_cast<size_t>(n));
        taken += static_cast<size_t>(n);
    }
}

}  // namespace kelvor
