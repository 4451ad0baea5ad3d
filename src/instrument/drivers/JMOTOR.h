// SMC controllers: the program's motor number on each controller axis.
// Held as a bare array so that it reads JMOTOR(k) as in the drivers.
#pragma once

#include <cstdint>

#include "state/array1.h"

namespace kelvor {

using JMOTOR_t = Arr1<int32_t, 10>;  // JMOTOR(k): motor on axis k, 0 none
// Put back to its start by reset_program().
extern JMOTOR_t JMOTOR;

}  // namespace kelvor
