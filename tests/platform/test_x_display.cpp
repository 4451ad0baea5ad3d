// The check made before Qt opens an X display: which names are local, and
// whether their socket answers.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/x_display.h"

using namespace kelvor::platform;

namespace {

// A listening Unix-domain socket at `path`; -1 when none could be made.
int listen_at(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST(XDisplay, LocalNamesGiveTheirSocketOthersNone) {
    const struct {
        const char* display;
        const char* socket;   // nullptr: not a local display
    } cases[] = {
        {":0", "/tmp/.X11-unix/X0"},
        {":12.1", "/tmp/.X11-unix/X12"},
        {"unix:3", "/tmp/.X11-unix/X3"},
        {"unix:3.0", "/tmp/.X11-unix/X3"},
        {"host:0", nullptr},
        {"localhost:10.0", nullptr},
        {"", nullptr},
        {":", nullptr},
        {"unix:", nullptr},
        {":x", nullptr},
        {":0.", nullptr},
        {":0.a", nullptr},
        {":-1", nullptr},
        {":1234567890123", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        const auto socket = local_x_socket(c.display);
        if (c.socket)
            EXPECT_EQ(socket.value_or("none"), c.socket);
        else
            EXPECT_FALSE(socket.has_value());
    }
}

TEST(XDisplay, SocketAcceptsOnlyWhileSomeoneListens) {
    const std::string path = testing::TempDir() + "kelvor_x_" + std::to_string(::getpid());
    std::filesystem::remove(path);
    EXPECT_FALSE(unix_socket_accepts(path));   // no such file
    const int fd = listen_at(path);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(unix_socket_accepts(path));
    ::close(fd);
    EXPECT_FALSE(unix_socket_accepts(path));   // a socket file left behind by a dead server
    std::filesystem::remove(path);
}

TEST(XDisplay, OnlyADeadLocalDisplayWithNoPlatformChosenIsUnreachable) {
    const char* dead = ":987654";   // no server has this number
    EXPECT_TRUE(local_x_display_unreachable(nullptr, dead));
    EXPECT_TRUE(local_x_display_unreachable("", "unix:987654.0"));
    EXPECT_FALSE(local_x_display_unreachable("offscreen", dead));   // Qt was told what to use
    EXPECT_FALSE(local_x_display_unreachable(nullptr, "farhost:987654"));   // remote: left to Qt
    EXPECT_FALSE(local_x_display_unreachable(nullptr, nullptr));
    EXPECT_FALSE(local_x_display_unreachable(nullptr, ""));
}
