#include "shell/instrument_links.h"

namespace kelvor {

instrument_links_t instrument_links;

bool instrument_layer_present() {
    const instrument_links_t& l = instrument_links;
    return l.OPEN_COMMPORT && l.CLOSE_COMMPORT && l.WAKE_MOTORS && l.SHUTTER && l.CHECK_PARK && l.INIT_MOTORS &&
           l.OFBEAM && l.PARK && l.FINISH && l.RDALLMTR && l.RDMTR;
}

}  // namespace kelvor
