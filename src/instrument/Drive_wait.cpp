#include "instrument/Drive_wait.h"

#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Interface.h"
#include "instrument/controller/Comm.h"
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
    // The stop is confirmed by any line the controller sends after it, the
    // positions read next among them.  A controller that answered nothing
    // may not have stopped (and the P4 cannot stop its motors at all).
    const int64_t replies_before = serial_replies_received();
    auto unanswered = [&] {
        if (serial_replies_received() == replies_before && !serial_line_lost()) record_stop_unconfirmed();
    };
    STOP_ALL();
    invalidate_position_cache();
    if (FLOWCOM.IFATAL != 0) {
        show_setting_read_back();
        return unanswered();
    }
    Arr1<float, 4> setting;
    RDALLMTR(setting);
    if (FLOWCOM.IFATAL != 0) {
        show_setting_read_back();
        return unanswered();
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
