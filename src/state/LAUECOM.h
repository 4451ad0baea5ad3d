// Laue group chosen for INL and the progress of handing out its operators.
#pragma once

#include <cstdint>

namespace kelvor {

struct LAUECOM_t {
    int32_t LAUE_GROUP = 0;  // 1..12
    int32_t LAUE_IOP = 0;    // operator handed out last
    int32_t LAUE_DONE = 0;   // 1 once every operator has been handed out
    // The INL dialogue, kept from one call (and one run of INL) to the next.
    int32_t INL_STAGE = 0;       // 0 waiting for the Laue group, 1 waiting for indices
    int32_t INL_OUTCOME = 0;     // last index line: 0 none yet, 1 nothing new in it, 2 something new
    int32_t INL_LAST_COUNT = 0;  // NREFLN when the list count was last reported
};
extern LAUECOM_t LAUECOM;

}  // namespace kelvor
