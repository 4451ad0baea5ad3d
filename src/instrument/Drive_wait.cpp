#include "instrument/Drive_wait.h"

#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Interface.h"
#include "instrument/controller/Comm.h"
#include "instrument/controller/driver_table.h"
#include "instrument/controller/shutter_record.h"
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
    // The stop is confirmed by a line that answers a request sent after it,
    // the positions read next among them; the late reply of what the halt
    // cut short is no such line.  A controller that answered nothing may
    // not have stopped (and the P4 cannot stop its motors, nor a count).
    const DriverTable* family = family_driver(CTRLCOM.INTERFACE_TYPE);
    const int32_t left = family && family->counting && family->counting() ? STOP_LEFT_COUNT : STOP_LEFT_MOTORS;
    const int64_t mark = serial_requests_sent();
    STOP_ALL();
    invalidate_position_cache();
    if (FLOWCOM.IFATAL != 0) {
        show_setting_read_back();
        return judge_stop_since(mark, left);
    }
    Arr1<float, 4> setting;
    RDALLMTR(setting);
    if (FLOWCOM.IFATAL != 0) {
        show_setting_read_back();
        return judge_stop_since(mark, left);
    }
    DISPLAY_ACTION(0, setting);
    Arr1<float, 2> slits;
    slits(1) = RDMTR(5);
    if (FLOWCOM.IFATAL != 0) return judge_stop_since(mark, left);
    slits(2) = RDMTR(6);
    if (FLOWCOM.IFATAL != 0) return judge_stop_since(mark, left);
    DISPLAY_SLITS(slits);
    const int32_t shutter = SHUTTER_STATUS();
    judge_stop_since(mark, left);
    if (FLOWCOM.IFATAL != 0) return;
    if (shutter == 0) DISPLAY_SHUTTER(0);
    invalidate_position_cache();
}

}  // namespace kelvor
