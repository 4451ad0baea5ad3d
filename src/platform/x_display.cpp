/*
 * Maps a local DISPLAY name to the path of its X socket and probes that path with a throwaway
 * Unix-domain connection, so the caller can tell before Qt starts whether a local X server is
 * listening. local_x_socket does the parsing, connects does the probe in either namespace, and
 * local_x_display_unreachable combines the two. It answers false whenever it cannot decide: a
 * platform chosen through QT_QPA_PLATFORM, no DISPLAY, or a remote or malformed name.
 */
#include "platform/x_display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstring>

namespace kelvor::platform {

namespace {

bool all_digits(std::string_view s, size_t max_len) {
    if (s.empty() || s.size() > max_len) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Connects to `name` in the filesystem or, with `abstract`, in Linux's
// abstract namespace (where X servers listen as well).
bool connects(const std::string& name, bool abstract) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    // An abstract name starts after a leading NUL byte, so it needs one more byte of sun_path; a
    // filesystem name needs room for its terminating NUL, which addr{} already supplies.
    if (name.empty() || name.size() + offset >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path + offset, name.data(), name.size());
    // The length counts that terminating NUL only for a filesystem name; an abstract name is
    // matched by exactly the bytes given.
    const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size() +
                                                 (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

std::optional<std::string> local_x_socket(std::string_view display) {
    if (display.starts_with("unix:"))
        display.remove_prefix(5);
    else if (display.starts_with(":"))
        display.remove_prefix(1);
    else
        return std::nullopt;
    const size_t dot = display.find('.');
    const std::string_view number = display.substr(0, dot);
    // Example: ":0.1" gives the number "0" and the screen "1", both runs of at most nine digits,
    // so the result is "/tmp/.X11-unix/X0".
    if (!all_digits(number, 9)) return std::nullopt;
    if (dot != std::string_view::npos && !all_digits(display.substr(dot + 1), 9)) return std::nullopt;
    return "/tmp/.X11-unix/X" + std::string(number);
}

bool unix_socket_accepts(const std::string& path) { return connects(path, false); }

bool local_x_display_unreachable(const char* qpa_platform, const char* display) {
    if (qpa_platform && *qpa_platform) return false;
    if (!display || !*display) return false;
    const std::optional<std::string> path = local_x_socket(display);
    if (!path) return false;
    // Xlib tries the abstract name first; either one that answers will do.
    return !unix_socket_accepts(*path) && !connects(*path, true);
}

}  // namespace kelvor::platform
