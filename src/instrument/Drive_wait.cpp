#include "instrument/Drive_wait.h"

#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Interface.h"
#include "instrument/controller/setting_display.h"
#include "kit/Graphics.h"
#include "state/flowcontrol.h"
#include "state/newdif.h"

namespace kelvor {

void WTMTR(int32_t IMOT) { wait_for_motor(family_driver(CTRLCOM.INTERFACE_TYPE), IMOT); }

// The panel shows the circles where the stop left them: read after it, or
// "?" where they could not be read (a scan or a drive moved them behind the
// cache, and a stop that failed leaves them anywhere).
void STPALL() {
    STOP_ALL();
    invalidate_position_cache();
    if (FLOWCOM.IFATAL != 0) {
        show_setting_read_back();
        return;
    }
    Arr1<float, 4> setting;
    RDALLMTR(setting);
    if (FLOWCOM.IFATAL != 0) {
        show_setting_read_back();
        return;
    }
    DISPLAY_ACTION(0, setting);
    Arr1<float, 2> slits;
    slits(1) = RDMTR(5);
    if (FLOWCOM.IFATAL != 0) return;
    slits(2) = RDMTR(6);
    if (FLOWCOM.IFATAL != 0) return;
    DISPLAY_SLITS(slits);
    const int32_t shutter = SHUTTER_STATUS();
    if (FLOWCOM.IFATAL != 0) return;
    if (shutter == 0) DISPLAY_SHUTTER(0);
    invalidate_position_cache();
}

}  // namespace kelvor
