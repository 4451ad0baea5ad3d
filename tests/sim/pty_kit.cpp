/*
 * A fake serial line built from a pseudo-terminal pair, plus a peer thread that answers on the
 * master side. PtyPair owns both descriptors; ScriptedPeer polls a wake pipe and the master, cuts
 * incoming bytes into lines at the terminator, records them under m_, hands each one to the script
 * and writes the reply under write_m_. PortHolder locks the device from a child process, and
 * ComPortOverride points the program's COM variable at the slave. A ScriptedPeer holds a reference
 * to its PtyPair, so it must be destroyed first.
 */
#include "sim/pty_kit.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace kelvor::sim {

// --- PtyPair

PtyPair::PtyPair() {
    // openpty writes the slave's device path into this buffer, and path_ takes it from there.
    char name[128] = {};
    // Both the termios and the window size are passed as null, so the slave keeps the kernel's
    // default line settings.
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    path_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

// hang_up() is safe to call a second time because it leaves master_ at -1. The slave is closed
// last.
PtyPair::~PtyPair() {
    hang_up();
    if (slave_ >= 0) ::close(slave_);
}

// While a ScriptedPeer runs, its thread reads master_ and polls it, so this must go through the
// peer, which closes the master under write_m_.
void PtyPair::hang_up() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

// The kit's slave is made non-blocking only for the loop, so a full line ends write() with EAGAIN
// instead of blocking. Its old flags are restored afterwards.
void PtyPair::fill_line() {
    const int flags = ::fcntl(slave_, F_GETFL);
    ::fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
    const char filler[512] = {};
    // The kernel moves what was written on to the master's side a moment
    // later, which makes room again: full is when a pause made none.
    for (bool wrote = true; wrote;) {
        // Reset every round: the loop stops after a full 20 ms pause in which no write succeeded.
        wrote = false;
        while (::write(slave_, filler, sizeof filler) > 0) wrote = true;
        ::usleep(20000);
    }
    ::fcntl(slave_, F_SETFL, flags);
}

termios PtyPair::slave_settings() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
}

// Checks every 1 ms. FIONREAD on the kit's slave counts bytes that are queued for the slave side
// and that nobody has read yet.
bool PtyPair::wait_unread(size_t n, int ms) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int unread = 0;
        // A failing ioctl counts as "not yet", so only the deadline ends the wait then.
        if (::ioctl(slave_, FIONREAD, &unread) == 0 && static_cast<size_t>(unread) >= n) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        ::usleep(1000);
    }
}

// --- replies

Reply answer(std::string_view text, std::string_view end) { return {std::string(text) + std::string(end)}; }

// No bytes and no hang-up, so write_reply writes nothing.
Reply silence() { return {}; }

Reply trickle(std::string_view text, int gap_ms, std::string_view end) {
    Reply r = answer(text, end);
    r.gap_ms = gap_ms;
    return r;
}

// A fixed seed gives the same bytes on every run. A CR or LF is dropped and another byte drawn, so
// the noise never completes a line. n = 0 gives an empty reply.
Reply garbage(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    Reply r;
    while (r.bytes.size() < n) {
        const char c = static_cast<char>(byte(rng));
        if (c != '\r' && c != '\n') r.bytes += c;
    }
    return r;
}

// The letters A to Z repeat. For example, n = 28 gives "ABC…ZAB" followed by the terminator.
Reply overlong(size_t n, std::string_view end) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += static_cast<char>('A' + i % 26);
    return answer(text, end);
}

Reply lf_without_cr(std::string_view text) { return {std::string(text) + "\n"}; }

// With no bytes, write_reply goes straight to closing the master.
Reply hang_up() {
    Reply r;
    r.hang_up = true;
    return r;
}

// --- ScriptedPeer

ScriptedPeer::ScriptedPeer(PtyPair& pty, std::string line_end, Script script)
    : pty_(pty), end_(std::move(line_end)), script_(std::move(script)) {
    // The wake pipe must exist before the thread starts, because run() polls its read end from its
    // first pass.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
    // The thread starts in the body, after every member is built, including those declared after
    // thread_.
    thread_ = std::thread([this] { run(); });
}

// The lambda owns the list and its counter. It runs only on the peer thread, so it needs no lock.
// After the last reply it answers with silence.
ScriptedPeer::ScriptedPeer(PtyPair& pty, std::string line_end, std::vector<Reply> replies)
    : ScriptedPeer(pty, std::move(line_end), [replies = std::move(replies), next = size_t{0}](const std::string&) mutable {
          return next < replies.size() ? replies[next++] : silence();
      }) {}

// Any byte other than 'h' makes run() return. If the byte cannot be written, join() would wait
// forever, so the process aborts instead.
ScriptedPeer::~ScriptedPeer() {
    const char stop = 's';
    if (::write(wake_[1], &stop, 1) != 1) std::abort();
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::vector<std::string> ScriptedPeer::lines() const {
    std::lock_guard lock(m_);
    return lines_;
}

std::string ScriptedPeer::bytes() const {
    std::lock_guard lock(m_);
    return bytes_;
}

// The predicate is checked under m_, and run() notifies after each line it pushes, so no line is
// missed. n = 0 returns true at once.
bool ScriptedPeer::wait_for_lines(size_t n, int ms) const {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return lines_.size() >= n; });
}

// write_m_ keeps this from mixing its bytes with a reply the peer thread is writing.
void ScriptedPeer::send(const Reply& r) { write_reply(r); }

// This only asks. run() closes the master under write_m_, so it never closes it in the middle of a
// write_reply.
void ScriptedPeer::hang_up() {
    const char h = 'h';
    if (::write(wake_[1], &h, 1) != 1) std::abort();
}

// poll does not consume the wake byte, so run() still finds it after the pause is cut short.
bool ScriptedPeer::pause(int ms) {
    if (ms <= 0) return true;
    struct pollfd p{wake_[0], POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;   // a wake-up cuts the pause short: the peer is to stop
}

// The delay is waited before taking write_m_, so other writers are not held up during it.
void ScriptedPeer::write_reply(const Reply& r) {
    if (!pause(r.delay_ms)) return;
    std::lock_guard lock(write_m_);
    for (size_t i = 0; i < r.bytes.size();) {
        // Checked on every pass, because a hang-up may close the master between chunks.
        if (pty_.master() < 0) return;
        const size_t chunk = r.gap_ms > 0 ? 1 : r.bytes.size() - i;
        const ssize_t n = ::write(pty_.master(), r.bytes.data() + i, chunk);
        if (n > 0) {
            i += static_cast<size_t>(n);
            // Pauses only between bytes, never after the last one.
            if (r.gap_ms > 0 && i < r.bytes.size() && !pause(r.gap_ms)) return;
            continue;
        }
        // For EAGAIN, EINTR or a zero-byte write, it waits up to 10 ms for room and tries again.
        // Any other error drops the rest of the reply and skips the hang-up.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        struct pollfd p{pty_.master(), POLLOUT, 0};
        ::poll(&p, 1, 10);
    }
    if (r.hang_up) pty_.hang_up();
}

void ScriptedPeer::run() {
    // Holds the bytes after the last terminator, carried across reads until the rest of the line
    // arrives.
    std::string partial;
    for (;;) {
        struct pollfd p[2] = {{wake_[0], POLLIN, 0}, {pty_.master(), POLLIN, 0}};
        // After a hang-up only the wake pipe is polled, so the thread sleeps until it is told to
        // stop.
        const int n_fds = pty_.master() >= 0 ? 2 : 1;
        if (::poll(p, static_cast<nfds_t>(n_fds), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake pipe is checked before the master, so a stop wins over pending input.
        if (p[0].revents & POLLIN) {
            char cmd = 0;
            if (::read(wake_[0], &cmd, 1) == 1 && cmd == 'h') {
                std::lock_guard lock(write_m_);
                pty_.hang_up();
                continue;
            }
            return;
        }
        if (n_fds < 2 || !(p[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[512];
        const ssize_t n = ::read(pty_.master(), buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // EIO: no slave is open at the moment; look again shortly.
            if (!pause(5)) return;
            continue;
        }
        {
            // Bytes are recorded before the line split, so bytes() also shows a tail that has no
            // terminator.
            std::lock_guard lock(m_);
            bytes_.append(buf, static_cast<size_t>(n));
        }
        partial.append(buf, static_cast<size_t>(n));
        size_t at;
        // With end_ "\r\n", partial "?S;\r\nX" gives the line "?S;" and leaves "X".
        while ((at = partial.find(end_)) != std::string::npos) {
            const std::string line = partial.substr(0, at);
            partial.erase(0, at + end_.size());
            {
                std::lock_guard lock(m_);
                lines_.push_back(line);
            }
            cv_.notify_all();
            // The reply is written on this thread before the next line is looked at, so a delayed
            // reply also delays reading.
            write_reply(script_(line));
            // Once the master is gone, the remaining lines in partial are not handled, and the
            // next poll watches only the wake pipe.
            if (pty_.master() < 0) break;
        }
    }
}

// --- PortHolder

PortHolder::PortHolder(const std::string& path) {
    // status carries one byte from the child to the parent. release stays open in the parent, and
    // the child waits on it until it reaches end-of-file.
    int status[2], release[2];
    if (::pipe2(status, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // If fork fails, pid_ is -1: the parent skips the read and holding_ stays false.
    pid_ = ::fork();
    if (pid_ == 0) {
        // The child: only calls that are safe after fork() in a process with threads.
        ::close(status[0]);
        ::close(release[1]);
        char ok = 'n';
        // O_NONBLOCK keeps the open from waiting on the line, and O_NOCTTY keeps the pty from
        // becoming the child's controlling terminal. LOCK_NB makes flock fail at once when someone
        // else holds the lock.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ok = 'y';
        if (::write(status[1], &ok, 1) != 1) ::_exit(1);
        char c;
        // read returns 0 once the destructor closes release_. The lock lasts until _exit closes
        // fd.
        while (::read(release[0], &c, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(status[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = 'n';
    // Blocks until the child reports, so holding() is settled when the constructor returns.
    if (pid_ > 0 && ::read(status[0], &ok, 1) != 1) ok = 'n';
    ::close(status[0]);
    holding_ = ok == 'y';
}

PortHolder::~PortHolder() {
    ::close(release_);
    // Closing release_ first lets the child exit. waitpid then makes sure the lock is gone before
    // the destructor returns.
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

// --- ComPortOverride

ComPortOverride::ComPortOverride(int n, const std::string& path) : name_("KELVOR_COM" + std::to_string(n)) {
    // The old value is copied, because setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name_.c_str())) {
        old_ = old;
        had_old_ = true;
    }
    ::setenv(name_.c_str(), path.c_str(), 1);
}

ComPortOverride::~ComPortOverride() {
    if (had_old_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

}  // namespace kelvor::sim
