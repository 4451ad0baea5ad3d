// Routines of other units that the reflection list and the experiment choice
// call but that live in units built later (the displays of the shell).  The start-up
// installs them; an empty link does nothing.  Tests install recorders.
#pragma once

#include <cstdint>

#include "state/real_views.h"

namespace kelvor {

struct reflection_links_t {
    void (*display_cell)() = nullptr;          // DISPLAY_CELL
    void (*print_matfile)() = nullptr;         // PRINT_MATFILE
    void (*display_center_parms)() = nullptr;  // DISPLAY_CENTER_PARMS
    void (*display_device)() = nullptr;        // DISPLAY_DEVICE
};
extern reflection_links_t reflection_links;

}  // namespace kelvor
