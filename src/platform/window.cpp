#include "platform/window.h"

#include "platform/fake_window.h"

namespace kelvor::platform {

namespace {
std::unique_ptr<Window>& slot() {
    static std::unique_ptr<Window> w = std::make_unique<FakeWindow>();
    return w;
}
}  // namespace

Window& window() { return *slot(); }

std::unique_ptr<Window> set_window(std::unique_ptr<Window> w) {
    std::unique_ptr<Window> old = std::move(slot());
    slot() = w ? std::move(w) : std::make_unique<FakeWindow>();
    return old;
}

}  // namespace kelvor::platform
