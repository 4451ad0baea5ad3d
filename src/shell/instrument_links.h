// The instrument operations that start-up, EXIT and the status panel call,
// installed at start (link_instrument).
#pragma once

#include <cstdint>

#include "state/real_views.h"

namespace kelvor {

struct instrument_links_t {
    void (*OPEN_COMMPORT)() = nullptr;
    void (*CLOSE_COMMPORT)() = nullptr;
    void (*WAKE_MOTORS)() = nullptr;
    void (*SHUTTER)(int32_t state) = nullptr;   // 1 open, 0 close
    void (*CHECK_PARK)() = nullptr;
    void (*INIT_MOTORS)() = nullptr;
    void (*OFBEAM)() = nullptr;
    void (*PARK)() = nullptr;
    void (*FINISH)() = nullptr;
    void (*RDALLMTR)(RealsRef<4> ANGL) = nullptr;
    float (*RDMTR)(int32_t motor) = nullptr;
    // A command begins; after one that ended on an error, the shutter is
    // seen to (0 nothing to say, 1 closed, 2 it may be open).
    void (*begin_command)() = nullptr;
    int32_t (*shutter_after_stop)() = nullptr;
    void (*show_circles_after_scan)() = nullptr;   // after a command that scanned
};
extern instrument_links_t instrument_links;

}  // namespace kelvor
