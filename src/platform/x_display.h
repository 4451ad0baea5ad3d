// Whether a local X display named by DISPLAY can be reached.  Qt aborts the
// whole program when it cannot open its display, so the factory asks first
// and falls back on the terminal instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvor::platform {

// The socket of a local display (":N" or "unix:N", optionally ".screen"),
// e.g. "/tmp/.X11-unix/X0"; nothing for a remote or malformed name.
std::optional<std::string> local_x_socket(std::string_view display);

// True when a Unix-domain socket at `path` takes a connection (it is closed
// at once).
bool unix_socket_accepts(const std::string& path);

// True when Qt left to itself would try the X display and fail: no platform
// chosen by QT_QPA_PLATFORM, and `display` a local display whose socket
// takes no connection.  Remote displays are left to Qt.
bool local_x_display_unreachable(const char* qpa_platform, const char* display);

}  // namespace kelvor::platform
