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

void STPALL() {
    STOP_ALL();
    if (FLOWCOM.IFATAL != 0) return;
    Arr1<float, 4> setting;
    RDALLMTR(setting);
    if (FLOWCOM.IFATAL != 0) return;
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
