// Logging switches (SET LOG); not saved in the experiment file.
#pragma once

#include <cstdint>

namespace kelvor {

struct LOGCOM_t {
    int32_t LOG_OMSCANS = 0;  // 1: final omega scans of a centering go to the centring-scan file
    int32_t LOG_PKPROF = 0;   // 1: profile scans are appended to "pkprof.dat"
    int32_t LOG_COMM = 0;     // 1: serial traffic is echoed to the console
    int32_t LOG_ZREF = 0;     // 1: extra output of the eight-position centering
};
extern LOGCOM_t LOGCOM;

}  // namespace kelvor
