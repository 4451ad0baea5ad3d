#include "instrument/controller/Comm_API.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "instrument/controller/Comm_line.h"
#include "instrument/controller/reply_ledger.h"
#include "instrument/controller/serial_device.h"
#include "instrument/controller/serial_wait.h"
#include "kit/FILES.h"
#include "kit/clock.h"
#include "kit/fortran_format.h"
#include "state/LOGCOM.h"
#include "state/comport.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

// The port's timeouts in milliseconds.  A one-byte read waits the read
// constant plus one multiplier; a one-byte write the write constant.
struct Timeouts {
    int64_t read_interval = 1000;
    int64_t read_multiplier = 10;
    int64_t read_constant = DEFAULT_READ_TIMEOUT_MS;
    int64_t write_multiplier = 0;
    int64_t write_constant = 1000;
};

// The open port: its descriptor, the device record as last read or written
// (so that what the program does not set keeps the device's value), the
// timeouts, the bytes read from the device and not yet taken into a line
// (they belong to the next line read, and are dropped before a command).
struct ApiPort {
    int fd = -1;
    termios record{};
    Timeouts timeouts;
    std::array<char, 256> in{};
    size_t in_at = 0, in_end = 0;
};
ApiPort g_port;

// The next byte of the line: from what was read already, or from the device
// once one comes within `timeout_ms`.
Moved next_byte(char& c, int64_t timeout_ms) {
    ApiPort& p = g_port;
    if (p.in_at == p.in_end) {
        p.in_at = p.in_end = 0;
        const Moved m = read_port_some(p.fd, p.in.data(), p.in.size(), p.in_end, timeout_ms);
        if (m != Moved::done) return m;
    }
    c = p.in[p.in_at++];
    return Moved::done;
}

// Input left over from an earlier exchange: read and not taken, or still in
// the device.  The whole lines among it were replies all the same.
void drop_input() {
    ApiPort& p = g_port;
    const bool count = late_replies_may_come();
    std::string left = count ? std::string(p.in.data() + p.in_at, p.in_end - p.in_at) : std::string();
    p.in_at = p.in_end = 0;
    if (p.fd < 0) return;
    if (count) read_waiting_bytes(p.fd, left);
    ::tcflush(p.fd, TCIFLUSH);
    if (count) note_lines_dropped(line_ends_in(left));
}

std::string digit() { return fmt_i(PORTCOM.COM_PORT, 1); }

bool cancel_io(int fd) { return ::tcflush(fd, TCOFLUSH) == 0; }

void close_port() {
    if (g_port.fd >= 0) {
        release_port(g_port.fd);
        ::close(g_port.fd);
    }
    g_port = ApiPort{};
}
[[maybe_unused]] const bool port_registered = register_reset(close_port);

// A failed step of the opening: reported, and the port let go again so that
// nothing holds it while the program ends.
void open_failed(const std::string& text) {
    ERRORLOG(text);
    close_port();
    PORTCOM.COM_HANDLE = 0;
}

std::string settings_text(int32_t baud, int32_t parity, int32_t bits, int32_t stop) {
    return fmt_i(baud, 5) + fmt_i(parity, 5) + fmt_i(bits, 5) + fmt_i(stop, 5);
}

}  // namespace

int32_t OPENPORT(int32_t port) {
    const std::string path = com_device_path(port);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (!take_port(fd)) {
        ::close(fd);
        return -1;
    }
    g_port = ApiPort{};
    g_port.fd = fd;
    return fd;
}

void GETPORTSTATE(int32_t handle, int32_t& IRES, int32_t& baud, int32_t& parity, int32_t& databits,
                  int32_t& stopbits) {
    if (::tcgetattr(handle, &g_port.record) != 0) {
        IRES = -1;
        return;
    }
    const LineSettings s = line_settings_of(g_port.record);
    baud = s.baud;
    parity = s.parity;
    databits = s.databits;
    stopbits = s.stopbits;
    const bool in_range = databits >= 4 && databits <= 8 && stopbits >= 0 && stopbits <= 2 && parity >= 0 && parity <= 4;
    IRES = in_range ? 0 : 1;
}

void SETPORTSTATE(int32_t handle, int32_t& IRES, int32_t baud, int32_t parity, int32_t databits, int32_t stopbits) {
    if (databits < 4 || databits > 8 || stopbits < 0 || stopbits > 2 || parity < 0 || parity > 4) {
        IRES = 2;
        return;
    }
    termios t = g_port.record;
    if (!put_line_settings(t, {baud, parity, databits, stopbits})) {
        IRES = -1;
        return;
    }
    if (::tcsetattr(handle, TCSANOW, &t) != 0) {
        IRES = -1;
        return;
    }
    g_port.record = t;
    IRES = 0;
}

// READ_TIMEOUT 0 leaves the port's own read timeout, which is 5 s here.
void SETPORTTIMEOUT(int32_t& IRES) {
    IRES = 0;
    Timeouts t;
    t.read_interval = 1000;
    t.read_multiplier = 10;
    t.read_constant = read_timeout_ms();
    t.write_multiplier = 0;
    t.write_constant = 1000;
    if (PORTCOM.READ_TIMEOUT != 0) g_port.timeouts = t;
}

void OPEN_COMMPORT_API() {
    PORTCOM_t& P = PORTCOM;
    if (g_port.fd >= 0) close_port();
    WRITE_OUT("     *****OPENING COMMUNICATIONS ON COM" + digit() + ":....please wait.....");

    P.IRES = OPENPORT(P.COM_PORT);
    if (P.IRES < 0) {
        ERRORLOG("Error opening COM" + digit() + " Check that no other version of the program is running");
        return;
    }
    P.COM_HANDLE = P.IRES;

    // No I/O can be pending on a port just opened; its queues are emptied.
    P.IRES = cancel_io(P.COM_HANDLE) ? 1 : 0;
    if (P.IRES == 0) {
        open_failed("Error Canceling IO on COM" + digit() + " handle = " + fmt_i(P.COM_HANDLE, 4));
        return;
    }
    P.IRES = ::tcflush(P.COM_HANDLE, TCIOFLUSH) == 0 ? 1 : 0;
    if (P.IRES == 0) {
        open_failed("Error Purging COM" + digit());
        return;
    }

    int32_t baud = 0, parity = 0, bits = 0, stop = 0;
    GETPORTSTATE(P.COM_HANDLE, P.IRES, baud, parity, bits, stop);
    if (P.IRES != 0) {
        open_failed("Error Getting Parameters for COM" + digit());
        return;
    }
    SETPORTSTATE(P.COM_HANDLE, P.IRES, P.COM_BAUD, P.COM_PARITY, P.COM_DATABITS, P.COM_STOPBITS);
    if (P.IRES != 0) {
        open_failed("Error Setting Parameters for COM" + digit());
        return;
    }
    GETPORTSTATE(P.COM_HANDLE, P.IRES, baud, parity, bits, stop);
    if (baud != P.COM_BAUD || parity != P.COM_PARITY || bits != P.COM_DATABITS || stop != P.COM_STOPBITS) {
        open_failed(" Error opening comm port, " + std::string("  Requested port parameters: ") +
                    settings_text(P.COM_BAUD, P.COM_PARITY, P.COM_DATABITS, P.COM_STOPBITS) +
                    "       Returned port parameters: " + settings_text(baud, parity, bits, stop));
        return;
    }
    // The event of a character received needs no mask here: poll() waits for it.
    if (P.IRES == 0) {
        MESSAGE("  Opened COM" + digit() + ":");
    } else {
        open_failed("ERROR OPENING COM" + digit() + " IRES = " + fmt_i(P.IRES, 5));
        return;
    }
    int32_t ierr = 0;
    SETPORTTIMEOUT(ierr);
    if (ierr != 0) open_failed("ERROR Setting timeouts on COM" + digit() + " Ierr = " + fmt_i(ierr, 5));
}

void CLOSE_COMMPORT_API() {
    const int fd = g_port.fd;
    if (fd >= 0) release_port(fd);
    g_port = ApiPort{};
    PORTCOM.IRES = (fd >= 0 && ::close(fd) == 0) ? 1 : 0;
    PORTCOM.COM_HANDLE = 0;
    if (PORTCOM.IRES == 0) ERRORLOG("Error closing com" + digit());
}

void SEND_STRING_PORT_API(std::string_view STRING, int32_t N, ThenRead THEN) {
    if (N < 0) return;
    const int fd = g_port.fd;
    if (THEN == ThenRead::reply) drop_input();
    LineWriter w;
    w.write = [fd](std::string_view bytes, size_t& sent) {
        return write_port_bytes(fd, bytes, sent, g_port.timeouts.write_constant);
    };
    w.after_failure = [fd] { PORTCOM.IRES = cancel_io(fd) ? 1 : 0; };
    w.purge_output = [fd] { cancel_io(fd); };
    w.echo = sent_echo_api;
    send_line(STRING, N, w);
}

void READ_STRING_PORT_API(std::string& STRING, int32_t& NRET) {
    const PORTCOM_t& P = PORTCOM;
    NRET = 0;
    STRING.clear();
    int empty = 0;
    const bool holds = interface_holds_replies();
    const int64_t byte_wait = g_port.timeouts.read_constant + g_port.timeouts.read_multiplier;
    // After a halt, and at a controller that has failed to answer, the
    // empty reads end with the silence limit as well.
    const bool cut_short = waits_cut_short() || silent_in_command();
    // Judged once a read, not at every byte, and only where it is waited
    // for: what sets it does not change while the read waits (a halt, or a
    // request to end, ends the read).
    const int64_t silence_limit = holds || cut_short ? line_silence_limit_ms() : 0;
    int64_t last_byte = serial_now_ms();
    const int64_t give_up = last_byte + silence_limit;

    for (;;) {
        char c = ' ';
        // An interface that holds its reply is read again at once after an
        // empty read, until no byte has come for the reply wait.
        int64_t wait = holds ? std::max<int64_t>(silence_limit - (serial_now_ms() - last_byte), 0) : byte_wait;
        if (cut_short) wait = std::clamp<int64_t>(give_up - serial_now_ms(), 0, wait);
        const Moved m = next_byte(c, wait);
        if (m == Moved::halted) {
            report_serial_halt();
            return;
        }
        if (m == Moved::lost || m == Moved::failed) {
            ERRORLOG(line_lost_text());
            note_line_lost();
            STRING.clear();
            NRET = 0;
            return;
        }
        if (m == Moved::none) {
            if (!holds) {
                if (LOGCOM.LOG_COMM == 1)
                    WRITE_OUT_LONG("  No bytes in read_string_port_API, iloop =" + fmt_i(empty, 2) +
                                   (NRET > 0 ? " CURRENT RETURNED STRING IS:" + STRING : " No characters returned yet"));
                DELAY(EMPTY_READ_PAUSE_MS);
                if (++empty < EMPTY_READS && !(cut_short && serial_now_ms() >= give_up)) continue;
            }
            // The reply did not come: an empty line, as from the Asio back
            // end, so that the driver asks again within its retries.
            report_read_in_vain(STRING);
            STRING.clear();
            NRET = 0;
            return;
        }
        last_byte = serial_now_ms();

        bool line_ended = false;
        if (P.IN_TERMINATOR == 1 && c == CR) line_ended = true;
        if (P.IN_TERMINATOR == 2 && c == LF) line_ended = true;
        if (P.IN_TERMINATOR == 3 && c == LF) {
            line_ended = true;
            if (NRET > 0 && STRING.back() == CR) {
                STRING.pop_back();
                --NRET;
            } else {
                WARNING("****ERROR IN READString:  FOUND <LF> BUT NO <CR>");
            }
        }
        if (line_ended) break;

        if (NRET == SERIAL_LINE_MAX) {
            ERRORLOG("****ERROR IN READString: buffer overflowed." + std::string(" First 100 chars were: ") +
                     STRING.substr(0, 100));
            return;
        }
        STRING += c;
        ++NRET;
        empty = 0;
    }
    if (LOGCOM.LOG_COMM == 1) WRITE_OUT_LONG(" RETURNED STRING IS:" + STRING);
}

}  // namespace kelvor
