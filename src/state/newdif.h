// The instrument as the profile describes it: motor table, named positions,
// axis names, scan limit, goniometer distances and the controller family.
#pragma once

#include <cstdint>

#include "state/array1.h"

namespace kelvor {

// Motor numbers: 1 2theta, 2 omega, 3 chi, 4 phi, 5 and 6 slits, 7 detector
// distance, 8 sample height.
inline constexpr int NMOTORS_MAX = 10;
// Declared length of every scan array; MAX_SCAN_POINTS is the limit in use.
inline constexpr int SCAN_DIM = 501;

struct MOTCOM_t {
    Arr1<float, NMOTORS_MAX> STPDG;         // steps per degree (per mm for motors 5..8)
    Arr2<float, NMOTORS_MAX, 4> RATES;      // controller rate parameters
    Arr2<float, NMOTORS_MAX, 3> SPEED;      // maximum, medium, minimum speed, degrees per minute
    int32_t CONFIG_6 = 0;                   // sixth CONFIG item, unused
    int32_t NMOTORS = 0;                    // MOTOR lines accepted
    int32_t OMEGA_RELATIVE = 0;             // 1: the omega motor stands at omega + 2theta/2
    int32_t SHUTTER_DELAY = 0;              // shutter settling time, ms
    int32_t MONO_PRESENT = 0;               // 1: monochromator fitted
    int32_t SLITS_MOTORIZED = 0;            // 1: slits 5 and 6 are motors
    int32_t HALF_SLITS_FITTED = 0;
    int32_t FILTER_FITTED = 0;
    int32_t SHUTTER_READABLE = 0;           // 1: the shutter state can be read back
    Arr2<float, NMOTORS_MAX, 2> LIMITS;     // software limits: column 1 low, column 2 high
    float OMEGA_BEAMANG = 0.0f;             // smallest angle of the omega beam window
    Arr2<float, NMOTORS_MAX, 2> HARDLIMITS; // the limits as the profile gave them
    Arr1<int32_t, NMOTORS_MAX> IMOTOR;      // 1: motor present
    int32_t NOSHUT = 0;                     // 1: the shutter is not controlled
};
extern MOTCOM_t MOTCOM;

// Named positions, in the program's angles; controller position = angle + offset.
struct PARKCOM_t {
    Arr1<float, NMOTORS_MAX> VIEW_POS;
    Arr1<float, NMOTORS_MAX> PARK_POS;
    Arr1<float, NMOTORS_MAX> PHOTO_POS;
    float FILMD = 0.0f;                     // film distance, mm
    Arr1<float, NMOTORS_MAX> OFFSETS;
};
extern PARKCOM_t PARKCOM;

struct MNAMCOM_t {
    // One-character controller axis name of each motor; blank when none.
    Arr1<char, NMOTORS_MAX> MNAME{{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}};
};
extern MNAMCOM_t MNAMCOM;

struct SCANCOM_t {
    int32_t MAX_SCAN_POINTS = 0;  // largest number of points of one scan (start-up sets 501)
};
extern SCANCOM_t SCANCOM;

struct GONCOM_t {
    Arr1<float, 2> GONCON;  // the two goniometer distances
};
extern GONCOM_t GONCOM;

struct CTRLCOM_t {
    int32_t INTERFACE_TYPE = 0;  // 1 SMC9000, 2 STADI4, 6 P4, 7 SMC9300; anything else: no driver
};
extern CTRLCOM_t CTRLCOM;

}  // namespace kelvor
