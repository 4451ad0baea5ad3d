/*
 * Keeps the installed front end in a function-local static slot that starts out holding a
 * FakeWindow, so window() always has an object to return. set_window swaps the slot's contents,
 * and the front-end-lost action is a plain function pointer kept beside it.
 */
#include "platform/window.h"

#include <csignal>

#include "platform/fake_window.h"

namespace kelvor::platform {

namespace {
std::unique_ptr<Window>& slot() {
    static std::unique_ptr<Window> w = std::make_unique<FakeWindow>();
    return w;
}
FrontEndLostAction g_lost_action = nullptr;
}  // namespace

void set_front_end_lost_action(FrontEndLostAction action) { g_lost_action = action; }
FrontEndLostAction front_end_lost_action() { return g_lost_action; }

Window& window() { return *slot(); }

std::string end_signal_name(int sig) {
    switch (sig) {
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        case SIGINT: return "SIGINT";
        default: return sig > 0 ? "signal " + std::to_string(sig) : std::string();
    }
}

std::unique_ptr<Window> set_window(std::unique_ptr<Window> w) {
    std::unique_ptr<Window> old = std::move(slot());
    // A null argument installs a fresh FakeWindow, so the slot is never left empty.
    slot() = w ? std::move(w) : std::make_unique<FakeWindow>();
    return old;
}

}  // namespace kelvor::platform
