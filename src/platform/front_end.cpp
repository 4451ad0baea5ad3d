/*
 * Picks the window the program runs in: the registered graphical factory when the console is not
 * forced and one of three display variables is non-empty, else a terminal window that takes the
 * terminal's foreground.
 */
#include "platform/front_end.h"

#include <cstdlib>

#include "platform/terminal_window.h"

namespace kelvor::platform {

namespace {
FrontEndFactory g_graphical = nullptr;
}

void register_graphical_front_end(FrontEndFactory factory) { g_graphical = factory; }

bool display_present() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    return (x && *x) || (w && *w) || (qpa && *qpa);
}

std::unique_ptr<Window> make_front_end(bool force_console, int& argc, char** argv) {
    if (!force_console && g_graphical && display_present()) {
        // A factory that returns null falls back to the terminal.
        if (auto w = g_graphical(argc, argv)) return w;
    }
    auto terminal = std::make_unique<TerminalWindow>();
    terminal->own_terminal_foreground();
    return terminal;
}

}  // namespace kelvor::platform
