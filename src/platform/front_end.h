// Chooses the front end: the Qt window where a display is present (and the
// program was built with it), the terminal otherwise or when asked for.
#pragma once

#include <memory>

#include "platform/window.h"

namespace kelvor::platform {

using FrontEndFactory = std::unique_ptr<Window> (*)(int& argc, char** argv);

// The graphical front end registers itself here (from main).
void register_graphical_front_end(FrontEndFactory factory);

bool display_present();

std::unique_ptr<Window> make_front_end(bool force_console, int& argc, char** argv);

}  // namespace kelvor::platform
