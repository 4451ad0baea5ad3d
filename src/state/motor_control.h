// Motor position cache and motors fixed by the operator.
#pragma once

#include <cstdint>

#include "state/array1.h"
#include "state/newdif.h"

namespace kelvor {

struct POSCOM_t {
    Arr1<int32_t, NMOTORS_MAX> IFLAG;    // 1: STORED_POS of that motor is valid
    Arr1<float, NMOTORS_MAX> STORED_POS; // last position read, program angles (omega theta-relative)
    Arr1<bool, NMOTORS_MAX> FIXMOTOR;    // true: fixed by the operator (FIX)
};
extern POSCOM_t POSCOM;

}  // namespace kelvor
