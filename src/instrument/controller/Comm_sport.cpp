#include "instrument/controller/Comm_sport.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <asio/io_context.hpp>
#include <asio/serial_port.hpp>
#include <deque>
#include <memory>

#include "instrument/controller/Comm_line.h"
#include "instrument/controller/reply_ledger.h"
#include "instrument/controller/serial_device.h"
#include "instrument/controller/serial_wait.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "state/LOGCOM.h"
#include "state/comport.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr int32_t PORT_TAKEN = 5;          // connect: another program holds the port
constexpr int32_t LINK_FAILED = -1;        // the line hung up or the device failed
constexpr int32_t LINE_TOO_LONG = -2;      // a line of more than 255 characters came in
constexpr int32_t WAIT_HALTED = -99;       // the operator halted the wait
constexpr int64_t WRITE_TIMEOUT_MS = 1000;

// A line as the assembler completed it.
struct ReceivedLine {
    std::string text;
    bool lf_without_cr = false;   // CR LF mode: the LF came without its CR
    bool too_long = false;        // more than 255 characters before the terminator
};

// Splits received bytes into lines at the terminator (1 CR, 2 LF, 3 CR LF,
// where the LF ends the line and the CR before it is dropped).  The rest of
// a line that grew too long is passed over up to its terminator.
class LineAssembler {
public:
    void set_terminator(int32_t code) { code_ = code; }
    void clear() {
        partial_.clear();
        skipping_ = false;
    }
    // What came of a line whose end has not come yet.
    const std::string& partial() const { return partial_; }
    void take(const char* bytes, size_t n, std::deque<ReceivedLine>& out) {
        for (size_t i = 0; i < n; ++i) {
            const char c = bytes[i];
            const bool ends = (code_ == 1 && c == CR) || (code_ != 1 && c == LF);
            if (ends) {
                ReceivedLine line;
                if (code_ == 3) {
                    if (!partial_.empty() && partial_.back() == CR)
                        partial_.pop_back();
                    else
                        line.lf_without_cr = true;
                }
                line.text = std::move(partial_);
                partial_.clear();
                if (!skipping_) out.push_back(std::move(line));
                skipping_ = false;
                continue;
            }
            if (skipping_) continue;
            if (partial_.size() == static_cast<size_t>(SERIAL_LINE_MAX)) {
                out.push_back({partial_.substr(0, 100), false, true});
                partial_.clear();
                skipping_ = true;
                continue;
            }
            partial_ += c;
        }
    }

private:
    int32_t code_ = 1;
    std::string partial_;
    bool skipping_ = false;
};

// The serial port of this back end: an Asio serial-port object that opens,
// sets up and closes the device, with a line assembler in front of it.  The
// program's thread writes to the port itself (the whole line at once, with a
// deadline) and reads what has come whenever it waits for a line, in blocks
// as large as the device hands over; the lines completed are queued, those
// beyond the one asked for kept for the next read.
//
// Nothing reads in the background: a reader thread would have to be woken
// for every reply and wake the program in turn, which costs more than the
// reply itself on a busy machine, and the waits of the serial layer already
// serve the halt icon.
class SportLink {
public:
    ~SportLink() { release(); }

    // 0 connected; PORT_TAKEN when another program holds the port; other
    // results when the device cannot be opened.  The option word names the
    // terminator of received lines: 5 CR, 10 LF, 15 CR LF.
    int32_t connect(const std::string& path, int32_t option) {
        asio::error_code ec;
        port_.open(path, ec);
        if (ec) return ec.value() == EBUSY ? PORT_TAKEN : LINK_FAILED;
        fd_ = port_.native_handle();
        if (!take_port(fd_)) {
            port_.close(ec);
            fd_ = -1;
            return PORT_TAKEN;
        }
        assembler_.set_terminator(option / 5);
        return 0;
    }

    // Empties both directions and the queue.
    int32_t cancel() {
        const int r = ::tcflush(fd_, TCIOFLUSH);
        drop_received();
        return r == 0 ? 0 : LINK_FAILED;
    }

    int32_t set_line(const LineSettings& s) {
        using base = asio::serial_port_base;
        asio::error_code ec, any;
        auto note = [&any](const asio::error_code& e) {
            if (e) any = e;
        };
        note(port_.set_option(base::baud_rate(static_cast<unsigned>(std::max(s.baud, 0))), ec));
        if (s.databits >= 5 && s.databits <= 8)
            note(port_.set_option(base::character_size(static_cast<unsigned>(s.databits)), ec));
        else
            any = asio::error::invalid_argument;
        if (s.stopbits == 0 || s.stopbits == 2)
            note(port_.set_option(base::stop_bits(s.stopbits == 2 ? base::stop_bits::two : base::stop_bits::one), ec));
        else
            any = asio::error::invalid_argument;
        note(port_.set_option(base::flow_control(base::flow_control::none), ec));
        // Mark and space parity are odd and even with CMSPAR, which Asio
        // does not know.
        const bool odd = s.parity == 1 || s.parity == 3;
        note(port_.set_option(base::parity(s.parity == 0 ? base::parity::none
                                           : odd         ? base::parity::odd
                                                         : base::parity::even),
                              ec));
        termios t{};
        if (::tcgetattr(fd_, &t) != 0) return LINK_FAILED;
        if (s.parity >= 3)
            t.c_cflag |= CMSPAR;
        else
            t.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
        if (::tcsetattr(fd_, TCSANOW, &t) != 0) return LINK_FAILED;
        return any ? LINK_FAILED : 0;
    }

    int32_t get_line(LineSettings& s) {
        using base = asio::serial_port_base;
        asio::error_code ec;
        base::baud_rate baud;
        base::character_size size;
        base::stop_bits stop;
        port_.get_option(baud, ec);
        if (!ec) port_.get_option(size, ec);
        if (!ec) port_.get_option(stop, ec);
        termios t{};
        if (ec || ::tcgetattr(fd_, &t) != 0) return LINK_FAILED;
        s.baud = static_cast<int32_t>(baud.value());
        s.databits = static_cast<int32_t>(size.value());
        s.stopbits = stop.value() == base::stop_bits::two ? 2 : stop.value() == base::stop_bits::onepointfive ? 1 : 0;
        s.parity = line_settings_of(t).parity;
        return 0;
    }

    Moved write(std::string_view bytes, size_t& sent) { return write_port_bytes(fd_, bytes, sent, WRITE_TIMEOUT_MS); }

    // One whole line (0, count > 0), or none after the wait for it (0,
    // count 0, `partial` what came of a line without its end): the wait
    // ends when no byte has come for `quiet_ms`.
    int32_t read_line(std::string& text, int32_t& count, int64_t quiet_ms, bool& lf_without_cr,
                      bool& timed_out, std::string& partial) {
        count = 0;
        lf_without_cr = false;
        timed_out = false;
        partial.clear();
        int64_t quiet_since = serial_now_ms();
        for (;;) {
            if (!lines_.empty()) {
                ReceivedLine line = std::move(lines_.front());
                lines_.pop_front();
                if (line.too_long) return LINE_TOO_LONG;
                text = std::move(line.text);
                count = static_cast<int32_t>(text.size());
                lf_without_cr = line.lf_without_cr;
                return 0;
            }
            if (failed_) return LINK_FAILED;
            const int64_t left = quiet_ms - (serial_now_ms() - quiet_since);
            if (left <= 0) {
                timed_out = true;
                partial = assembler_.partial();
                return 0;
            }
            size_t got = 0;
            switch (read_port_some(fd_, buffer_.data(), buffer_.size(), got, left)) {
                case Moved::done:
                    quiet_since = serial_now_ms();
                    assembler_.take(buffer_.data(), got, lines_);
                    break;
                case Moved::halted: return WAIT_HALTED;
                case Moved::none: break;
                case Moved::lost:
                case Moved::failed: failed_ = true; break;   // the line hung up or the device failed: no more reads
            }
        }
    }

    // What earlier exchanges left: in the device and in the queue.  The
    // whole lines among it were replies all the same.
    void drop_received() {
        std::string waiting;
        const bool count = late_replies_may_come();
        if (count && fd_ >= 0) read_waiting_bytes(fd_, waiting);
        ::tcflush(fd_, TCIFLUSH);
        if (count) note_lines_dropped(static_cast<int64_t>(lines_.size()) + line_ends_in(waiting));
        lines_.clear();
        assembler_.clear();
    }

    // Output not yet on the line.
    void purge_output() { ::tcflush(fd_, TCOFLUSH); }

    int32_t release() {
        if (fd_ < 0) return LINK_FAILED;
        release_port(fd_);
        asio::error_code ec;
        port_.close(ec);
        fd_ = -1;
        return ec ? LINK_FAILED : 0;
    }

private:
    asio::io_context io_;
    asio::serial_port port_{io_};
    int fd_ = -1;
    std::array<char, 256> buffer_{};
    std::deque<ReceivedLine> lines_;
    LineAssembler assembler_;
    bool failed_ = false;
};

std::unique_ptr<SportLink> g_link;
[[maybe_unused]] const bool link_registered = register_reset([] { g_link.reset(); });

std::string digit() { return fmt_i(PORTCOM.COM_PORT, 1); }

std::string settings_text(const LineSettings& s) {
    return fmt_i(s.baud, 5) + fmt_i(s.parity, 5) + fmt_i(s.databits, 5) + fmt_i(s.stopbits, 5);
}

// A failed step of the opening: reported, and the port let go.
void open_failed(const std::string& text) {
    ERRORLOG(text);
    g_link.reset();
}

}  // namespace

void OPEN_COMMPORT_SPORT() {
    PORTCOM_t& P = PORTCOM;
    WRITE_OUT("     *****OPENING COMMUNICATIONS ON COM" + digit() + ":....please wait.....");
    g_link = std::make_unique<SportLink>();

    // Received lines end with the input terminator, as with the termios
    // back end; the option word carries it to the port.
    const int32_t option = P.IN_TERMINATOR == 2 ? 10 : P.IN_TERMINATOR == 3 ? 15 : 5;
    P.IRES = g_link->connect(com_device_path(P.COM_PORT), option);
    if (P.IRES == PORT_TAKEN) {
        open_failed("Error opening COM" + digit() + " Check that no other version of the program is ruuning");
        return;
    }
    if (P.IRES != 0) {
        open_failed("****Error opening COM" + digit() + " port***** ires=" + fmt_i(P.IRES, 4));
        return;
    }
    P.IRES = g_link->cancel();
    if (P.IRES != 0) {
        open_failed("****Error opening COM" + digit() + " port***** ires=" + fmt_i(P.IRES, 4));
        return;
    }
    const LineSettings requested{P.COM_BAUD, P.COM_PARITY, P.COM_DATABITS, P.COM_STOPBITS};
    P.IRES = g_link->set_line(requested);   // not acted on: the comparison below tells
    LineSettings returned;
    P.IRES = g_link->get_line(returned);
    if (!(returned == requested)) {
        open_failed(" Error opening comm port, " + std::string("  Requested port parameters: ") +
                    settings_text(requested) + "       Returned port parameters: " + settings_text(returned));
        return;
    }
    if (P.IRES != 0) {
        open_failed("ERROR OPENING COM" + digit() + " IRES = " + fmt_i(P.IRES, 5));
        return;
    }
    MESSAGE("  Opened COM" + digit() + ":");
    // The reads wait as the serial layer's deadlines say; the port keeps no
    // timeouts of its own.
    P.IRES = 0;
}

void CLOSE_COMMPORT_SPORT() {
    PORTCOM.IRES = g_link ? g_link->release() : LINK_FAILED;
    g_link.reset();
    if (PORTCOM.IRES != 0) ERRORLOG("Error closing com" + digit() + " ires =" + fmt_i(PORTCOM.IRES, 4));
}

void SEND_STRING_PORT_SPORT(std::string_view STRING, int32_t N, ThenRead THEN) {
    if (N < 0) return;
    if (g_link && THEN == ThenRead::reply) g_link->drop_received();   // what an earlier exchange left
    LineWriter w;
    w.write = [](std::string_view bytes, size_t& sent) {
        sent = 0;
        return g_link ? g_link->write(bytes, sent) : Moved::lost;
    };
    w.after_failure = [] {};
    w.purge_output = [] {
        if (g_link) g_link->purge_output();
    };
    w.echo = [](std::string_view text) { return "     SENT STRING IS:" + std::string(text); };
    send_line(STRING, N, w);
}

void READ_STRING_PORT_SPORT(std::string& STRING, int32_t& NRET) {
    PORTCOM_t& P = PORTCOM;
    NRET = 0;
    STRING.clear();
    bool lf_without_cr = false, timed_out = false;
    std::string partial;
    P.COM_NREAD = 0;
    P.IRES = g_link ? g_link->read_line(STRING, P.COM_NREAD, line_silence_limit_ms(), lf_without_cr, timed_out, partial)
                    : LINK_FAILED;
    if (P.IRES == WAIT_HALTED) {
        report_serial_halt();
        return;
    }
    if (P.IRES == LINK_FAILED) {
        STRING.clear();
        ERRORLOG(line_lost_text());
        note_line_lost();
        return;
    }
    if (P.IRES != 0) {
        STRING.clear();
        ERRORLOG("****ERROR IN READSTRINGPORT:  IRES = " + fmt_i(P.IRES, 4));
        return;
    }
    if (lf_without_cr) WARNING("****ERROR IN READString:  FOUND <LF> BUT NO <CR>");
    NRET = P.COM_NREAD;
    if (timed_out) {
        // The reply did not come within its wait, as the termios back end
        // says too; the driver asks again within its retries.
        report_read_in_vain(partial);
        return;
    }
    if (NRET == 0) return;
    if (LOGCOM.LOG_COMM == 1) WRITE_OUT_LONG(" RETURNED STRING IS:" + STRING);
}

}  // namespace kelvor
