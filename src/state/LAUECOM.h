// Laue group chosen for INL and the progress of handing out its operators.
#pragma once

#include <cstdint>

namespace kelvor {

struct LAUECOM_t {
    int32_t LAUE_GROUP = 0;  // 1..12
    int32_t LAUE_IOP = 0;    // operator handed out last
    int32_t LAUE_DONE = 0;   // 1 once every operator has been handed out
};
extern LAUECOM_t LAUECOM;

}  // namespace kelvor
