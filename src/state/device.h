// Sample environment and its goniometer constraints, and the device table.
#pragma once

#include <cstdint>
#include <string_view>

#include "state/array1.h"

namespace kelvor {

struct DEVCOM_t {
    int32_t DEVICE_NO = 0;          // 0 none, 1..NDEVICES an entry of the device table
    int32_t FIXED_PHI_MODE = 0;     // 1 fixed-phi mode, 0 bisecting
    int32_t CHI_RESTRICTED = 0;     // 1: chi stays within its limits (no wrapping by whole turns)
    int32_t PHI_RESTRICTED = 0;
    int32_t CHI_RESTRICTED_HW = 0;  // 1: chi restricted by the motor's own limits
    int32_t PHI_RESTRICTED_HW = 0;
    int32_t RANGE_LIMITED = 0;      // 1: some equivalent settings cannot be reached
    float PSI_MAX = 0.0f;           // largest psi of fixed-phi mode, degrees
    float ZAXIS_RESTRICTION = 0.0f; // device 6: towards the device's z-axis, degrees
    float GASKET_RESTRICTION = 0.0f;// device 6: in the gasket plane, degrees
    float CHI_PAUSE_TIME = 0.0f;    // pause after a large chi move, s (0.1 or less: none)
    float CHI_PAUSE_ANGLE = 0.0f;   // chi travel above which the pause is made, degrees
};
extern DEVCOM_t DEVCOM;

// Device table, indexed by the device number; device 0 is none (AIR).
inline constexpr int NDEVICES = 6;

// Names, 10 characters, held without trailing blanks.
inline constexpr Arr1<std::string_view, NDEVICES> DEVNAMES{
    {"DAC", "HEATED DAC", "COOLER", "FURNACE", "JT COOLER", "ULTRAS DAC"}};

// DEVFLAGS(k, dev): k = 1 fixed-phi mode (ask for psi max), 2 chi range, 3 phi range.
inline constexpr Arr2<int32_t, 3, NDEVICES> DEVFLAGS{{
    1, 0, 0,  // DAC
    1, 1, 1,  // HEATED DAC
    0, 1, 0,  // COOLER
    0, 1, 1,  // FURNACE
    0, 1, 1,  // JT COOLER
    0, 1, 1,  // ULTRAS DAC
}};

// CHIPHI(k, dev): default chi min, chi max, phi min, phi max in degrees;
// a pair of zeros means no limits on that circle.
inline constexpr Arr2<float, 4, NDEVICES> CHIPHI{{
    0.0f, 0.0f, 0.0f, 0.0f,          // DAC
    -180.0f, 180.0f, -180.0f, 180.0f,  // HEATED DAC
    -90.0f, 90.0f, 0.0f, 0.0f,       // COOLER
    -180.0f, 180.0f, -180.0f, 180.0f,  // FURNACE
    -45.0f, 45.0f, -180.0f, 90.0f,   // JT COOLER
    -180.0f, 180.0f, -180.0f, 180.0f,  // ULTRAS DAC
}};

}  // namespace kelvor
