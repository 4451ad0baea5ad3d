/*
 * Every call looks up the driver table of the family chosen by CTRLCOM.INTERFACE_TYPE at that
 * moment and hands it to the position-cache layer, so a change of interface type counts from the
 * next call.
 */
#include "instrument/Drive_positions.h"

#include "instrument/controller/driver_table.h"
#include "instrument/controller/setting_display.h"
#include "state/flowcontrol.h"
#include "state/motor_control.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

const DriverTable* selected_family() { return family_driver(CTRLCOM.INTERFACE_TYPE); }

}  // namespace

float RDMTR(int32_t IMOT) { return read_position(selected_family(), IMOT); }

void RDALLMTR(RealsRef<4> ANGL) { read_circles(selected_family(), ANGL); }

void LDMTR(int32_t IMOT, float ANGLE) { load_position(selected_family(), IMOT, ANGLE); }

void READ_INTERFACE() { reread_positions(selected_family()); }

void show_circles_after_scan() {
    // Clearing IFLAG of the four circles makes the read below go to the controller, not the cache.
    for (int m = 1; m <= 4; ++m) POSCOM.IFLAG(m) = 0;
    Arr1<float, 4> setting;
    RDALLMTR(setting);
    // After a fatal error nothing is shown.
    if (fatal()) return;
    DISPLAY_ACTION(0, setting);
}

void refresh_position_display() { show_positions(selected_family()); }

}  // namespace kelvor
