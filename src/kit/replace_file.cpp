#include "kit/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

namespace kelvor {

namespace {

// The temporary files of a rewrite are named "<name>.tmp1" to
// "<name>.tmpN": a rewrite looks at these names only, never at the rest of
// the folder.  One left behind by a rewrite killed before its rename, older
// than a minute, is removed; a younger one may be another writer's at work
// and is left alone, the next name taken instead.
constexpr int TEMPORARY_NAMES = 4;

// Opens a new temporary file beside `target`, its name in `tmp`, and
// removes leftovers under the other names.  -1 when every name is taken by
// a rewrite at work or none can be made.
int open_temporary(const std::filesystem::path& target, std::string& tmp) {
    const auto now = std::chrono::system_clock::now();
    int fd = -1;
    for (int k = 1; k <= TEMPORARY_NAMES; ++k) {
        const std::string name = target.string() + ".tmp" + std::to_string(k);
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0) {
            const bool stale = S_ISREG(st.st_mode) &&
                               now - std::chrono::system_clock::from_time_t(st.st_mtime) >= std::chrono::minutes(1);
            if (!stale || ::unlink(name.c_str()) != 0) continue;
        }
        if (fd >= 0) continue;
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) tmp = name;
    }
    return fd;
}

}  // namespace

replace_result replace_file(const std::string& path, std::string_view text) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target(path);
    if (fs::is_symlink(target, ec)) {
        const fs::path real = fs::canonical(target, ec);
        if (!ec) target = real;
    }
    std::string tmp;
    const int fd = open_temporary(target, tmp);
    if (fd < 0) return replace_result::not_created;
    struct stat st {};
    if (stat(target.c_str(), &st) == 0) fchmod(fd, st.st_mode & 07777);

    bool ok = true;
    const char* p = text.data();
    std::size_t left = text.size();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else {
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    if (ok && fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok ? replace_result::replaced : replace_result::write_failed;
}

}  // namespace kelvor
