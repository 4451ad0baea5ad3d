// Routines of other units that the reflection list and the experiment choice
// call but that live in units built later (displays and status fields of the
// shell, the eight equivalent settings of the centering).  The start-up
// installs them; an empty link does nothing.  Tests install recorders.
#pragma once

#include <cstdint>

#include "orientation/real_views.h"

namespace kelvor {

struct reflection_links_t {
    void (*get_zref)(RealsRef<4> ANGLES, int32_t N) = nullptr;  // GET_ZREF: setting N of setting 1
    void (*display_cell)() = nullptr;          // DISPLAY_CELL
    void (*print_matfile)() = nullptr;         // PRINT_MATFILE
    void (*display_center_parms)() = nullptr;  // DISPLAY_CENTER_PARMS
    void (*display_device)() = nullptr;        // DISPLAY_DEVICE
};
extern reflection_links_t reflection_links;

}  // namespace kelvor
