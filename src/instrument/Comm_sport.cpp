#include "instrument/Comm_sport.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <asio/io_context.hpp>
#include <asio/serial_port.hpp>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "instrument/Comm.h"
#include "instrument/Comm_line.h"
#include "instrument/serial_device.h"
#include "instrument/serial_wait.h"
#include "shell/FILES.h"
#include "shell/fortran_format.h"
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
constexpr int64_t SPIN_US = 300;

// A line as the reader assembled it.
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

// The serial port of this back end: an Asio serial-port object with a reader
// thread that puts every line it completes into a queue.  The program's
// thread writes to the port itself (the whole line at once, with a deadline)
// and takes lines from the queue.
//
// The reader sleeps in poll(2) on the port and on a wake-up descriptor for
// the close, and reads what has come through the port object.  Asio's own
// reactor is not used (the build turns its epoll reactor off): a reader woken
// through epoll, or a terminal that merely sits in an epoll set, adds some
// ten microseconds to every command's round trip.
class SportLink {
public:
    ~SportLink() {
        release();
        if (wake_ >= 0) ::close(wake_);
    }

    // 0 connected; PORT_TAKEN when another program holds the port; other
    // results when the device cannot be opened.  The option word names the
    // terminator of received lines: 5 CR, 10 LF, 15 CR LF.
    int32_t connect(const std::string& path, int32_t option) {
        if (wake_ < 0) return LINK_FAILED;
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

    // The reader thread starts once the port is configured.
    void start_reader() {
        if (reader_.joinable()) return;
        reader_ = std::thread([this] { read_loop(); });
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
        const int64_t start = serial_now_ms();
        bool spun = false;
        for (;;) {
            int64_t quiet_since = start;
            {
                std::lock_guard lock(m_);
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
                quiet_since = std::max(start, last_byte_ms_);
                news_.store(false, std::memory_order_relaxed);
                partial = assembler_.partial();
            }
            const int64_t left = quiet_ms - (serial_now_ms() - quiet_since);
            if (left <= 0) {
                timed_out = true;
                return 0;
            }
            if (!spun) {
                spun = true;
                if (spin_for_news()) continue;
            }
            const WaitEnd w = serial_wait(left, [this](int ms) {
                std::unique_lock lock(m_);
                return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !lines_.empty() || failed_; })
                           ? 1
                           : 0;
            });
            if (w == WaitEnd::halted) return WAIT_HALTED;
        }
    }

    // What earlier exchanges left: in the device and in the queue.  Bytes
    // the reader has already taken are in the queue before this, or come
    // from after it.  The device is flushed only when it holds some; the
    // reader learns of a flush and then makes sure, after its wake-up, that
    // the bytes it woke for are still there before it reads.
    void drop_received() {
        std::lock_guard reading(read_m_);
        int waiting = 0;
        if (::ioctl(fd_, FIONREAD, &waiting) != 0 || waiting != 0) {
            ::tcflush(fd_, TCIFLUSH);
            flushes_.fetch_add(1);
        }
        std::lock_guard lock(m_);
        lines_.clear();
        assembler_.clear();
    }

    // Output not yet on the line.
    void purge_output() { ::tcflush(fd_, TCOFLUSH); }

    int32_t release() {
        if (fd_ < 0) return LINK_FAILED;
        if (reader_.joinable()) {
            stop_.store(true);
            const uint64_t one = 1;
            (void)!::write(wake_, &one, sizeof one);
            reader_.join();
        }
        release_port(fd_);
        asio::error_code ec;
        port_.close(ec);
        fd_ = -1;
        return ec ? LINK_FAILED : 0;
    }

private:
    // A reply that comes within a few hundred microseconds (a controller on
    // the same machine) is taken without the program's thread going to
    // sleep and being woken by the reader again: it looks at the queue for
    // that long first.  True when the reader has news.
    bool spin_for_news() const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(SPIN_US);
        for (;;) {
            for (int i = 0; i < 64; ++i) {
                if (news_.load(std::memory_order_acquire)) return true;
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
            if (std::chrono::steady_clock::now() >= end) return false;
        }
    }

    // Sleeps until the port has something (bytes, a hang-up or an error) or
    // the close wakes it, then reads what is there.  A flush while it slept
    // can have taken the bytes away again: then it reads only if the port
    // still has some, so the read never blocks.  It ends at the close or
    // once the line has failed.
    void read_loop() {
        for (;;) {
            const uint64_t flushes = flushes_.load();
            struct pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
            const int r = ::poll(p, 2, -1);
            if (stop_.load()) return;
            asio::error_code ec;
            if (r < 0 && errno != EINTR) {
                ec = asio::error::make_error_code(asio::error::fault);
                take(ec, 0);
                tell();
                return;
            }
            if (r <= 0 || (p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            {
                std::lock_guard reading(read_m_);
                struct pollfd q{fd_, POLLIN, 0};
                if (flushes_.load() != flushes && ::poll(&q, 1, 0) <= 0) continue;
                const size_t n = port_.read_some(asio::buffer(buffer_), ec);
                if (!take(ec, n)) continue;
            }
            // Told once the reading is let go, so that the program's thread,
            // which is looking out for the news, finds both locks free.
            tell();
            if (ec) return;
        }
    }

    // Bytes read (or the failure of the line) into the queue; true when
    // there is news for the program's thread.
    bool take(const asio::error_code& ec, size_t n) {
        std::lock_guard lock(m_);
        if (ec) {
            failed_ = true;   // end of file (the line hung up) or a device error: no more reads
        } else {
            last_byte_ms_ = serial_now_ms();
            assembler_.take(buffer_.data(), n, lines_);
        }
        return ec || !lines_.empty();
    }

    void tell() {
        news_.store(true, std::memory_order_release);
        cv_.notify_all();
    }

    asio::io_context io_;
    asio::serial_port port_{io_};
    int fd_ = -1;
    int wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);   // the close wakes the reader through it
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::array<char, 256> buffer_{};
    std::mutex read_m_;            // held by a read and by the flush of received bytes
    std::atomic<uint64_t> flushes_{0};   // flushes of received bytes so far

    std::mutex m_;                 // guards what follows
    std::condition_variable cv_;
    std::deque<ReceivedLine> lines_;
    LineAssembler assembler_;
    bool failed_ = false;
    int64_t last_byte_ms_ = 0;
    std::atomic<bool> news_{false};   // a line or a failure came since the queue was last found empty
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
    g_link->start_reader();
    P.IRES = 0;
}

void CLOSE_COMMPORT_SPORT() {
    PORTCOM.IRES = g_link ? g_link->release() : LINK_FAILED;
    g_link.reset();
    if (PORTCOM.IRES != 0) ERRORLOG("Error closing com" + digit() + " ires =" + fmt_i(PORTCOM.IRES, 4));
}

void SEND_STRING_PORT_SPORT(std::string_view STRING, int32_t N) {
    if (N < 0) return;
    if (g_link) g_link->drop_received();   // what an earlier exchange left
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
        WARNING(read_timeout_text(partial));
        return;
    }
    if (NRET == 0) return;
    if (LOGCOM.LOG_COMM == 1) WRITE_OUT_LONG(" RETURNED STRING IS:" + STRING);
}

}  // namespace kelvor
