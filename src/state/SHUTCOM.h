// Shutter state as last commanded.
#pragma once

#include <cstdint>

namespace kelvor {

struct SHUTCOM_t {
    int32_t SHUTTER_STATE = 0;  // 0 closed, 1 open (written only by SET_SHUTTER_STATUS)
};
extern SHUTCOM_t SHUTCOM;

}  // namespace kelvor
