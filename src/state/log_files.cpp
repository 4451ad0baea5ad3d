/*
 * Appends text to log files through one descriptor kept open across calls, reopened when the path
 * changes or the open file has lost its last link.
 */
#include "state/log_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kelvor {

log_files_t log_files;

// Self-move is skipped so close() cannot drop the descriptor being taken; the source is left at -1
// so its own close leaves this one open.
open_log_t& open_log_t::operator=(open_log_t&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void open_log_t::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

bool open_log_t::append(const std::string& path, const std::string& text) {
    if (fd_ >= 0) {
        // A log deleted while it was open would swallow every later line.
        struct stat st {};
        if (path != path_ || ::fstat(fd_, &st) != 0 || st.st_nlink == 0) close();
    }
    if (fd_ < 0) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) return false;
        path_ = path;
    }
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        // An interrupted write is retried; a zero or failed write closes the descriptor so the
        // next call reopens the file.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close();
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace kelvor
