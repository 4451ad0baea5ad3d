#include <cstdio>
#include <string>
#include <vector>

#include "platform/front_end.h"
#include "platform/window.h"
#include "shell/PLATFORMGino.h"
#include "kit/options.h"

#ifdef KELVOR_HAVE_QT
// The Qt main window's factory, defined by the Qt front end.
namespace kelvor::platform {
std::unique_ptr<Window> make_qt_window(int& argc, char** argv);
}
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    kelvor::ProgramOptions opts;
    std::string error;
    if (!kelvor::parse_options(args, opts, error)) {
        std::fprintf(stderr, "kelvor: %s\n%s", error.c_str(), kelvor::usage_text().c_str());
        return 2;
    }
    if (opts.help) {
        std::fputs(kelvor::usage_text().c_str(), stdout);
        return 0;
    }
    if (opts.version) {
        std::printf("kelvor %s\n", KELVOR_VERSION_TEXT);
        return 0;
    }

#ifdef KELVOR_HAVE_QT
    kelvor::platform::register_graphical_front_end(kelvor::platform::make_qt_window);
#endif
    kelvor::platform::set_window(kelvor::platform::make_front_end(opts.console, argc, argv));
    const int status = kelvor::kelvor_main(opts);
    // The front end goes before the process ends: the terminal gets its
    // settings back, the window closes.
    kelvor::platform::set_window(nullptr);
    return status;
}
