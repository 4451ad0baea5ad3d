/*
 * Fills the status panel once from the motors, only when RUN_MODE > 0 and both motor-read links
 * are set.
 */
#include "shell/Graphics_setting.h"

#include "instrument/controller/setting_display.h"
#include "platform/window.h"
#include "shell/instrument_links.h"
#include "kit/Graphics.h"
#include "state/RUNCOM.h"
#include "state/flowcontrol.h"
#include "state/newdif.h"

namespace kelvor {

void DISPLAY_INIT() {
    if (RUNCOM.RUN_MODE <= 0) return;
    const instrument_links_t& ins = instrument_links;
    if (!ins.RDALLMTR || !ins.RDMTR) return;
    Arr1<float, 4> angl;
    ins.RDALLMTR(angl);
    // If the angle read set an error, the panel is left unfilled.
    if (FLOWCOM.IFATAL != 0) return;
    DISPLAY_ACTION(0, angl);
    Arr1<float, 2> slits;
    slits(1) = ins.RDMTR(5);
    slits(2) = ins.RDMTR(6);
    DISPLAY_SLITS(slits);
    platform::Window& w = platform::window();
    // Motors 7 and 8 are optional: when IMOTOR is not 1, their two panel fields are hidden instead
    // of filled.
    if (MOTCOM.IMOTOR(7) == 1) {
        DISPLAY_DD(ins.RDMTR(7));
    } else {
        w.set_field_status(widget_id(1, 65), platform::STATUS_HIDDEN);
        w.set_field_status(widget_id(1, 66), platform::STATUS_HIDDEN);
    }
    if (MOTCOM.IMOTOR(8) == 1) {
        DISPLAY_SAMPLEZ(ins.RDMTR(8));
    } else {
        w.set_field_status(widget_id(1, 67), platform::STATUS_HIDDEN);
        w.set_field_status(widget_id(1, 68), platform::STATUS_HIDDEN);
    }
}

}  // namespace kelvor
