// Monochromator geometry.
#pragma once

#include <cstdint>

namespace kelvor {

struct MONOCOM_t {
    int32_t MONO_SIGN = 0;    // geometry sign; 0 gives no alpha2 shift
    float MONO_2TH = 0.0f;    // monochromator 2theta, degrees
    float MONO_VAL2 = 0.0f;   // second value of the MONOC line, unused
    float MONO_SHIFT = 0.0f;  // alpha2 shift derived from the above and the wavelengths, degrees
};
extern MONOCOM_t MONOCOM;

}  // namespace kelvor
