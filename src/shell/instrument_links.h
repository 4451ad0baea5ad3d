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
};
extern instrument_links_t instrument_links;

}  // namespace kelvor
