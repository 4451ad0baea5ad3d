/*
 * Writes the whole string in a loop, since write may take only part of it; any error but EINTR
 * drops the rest.
 */
#include "platform/fd_write.h"

#include <unistd.h>

#include <cerrno>

namespace kelvor::platform {

void write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        const ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        s.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace kelvor::platform
