// Data-collection parameters (saved in the experiment file) and the
// progress of a run (not saved).
#pragma once

#include <cstdint>
#include <string>

#include "state/array1.h"

namespace kelvor {

inline constexpr int NSHELL_MAX = 10;  // 2theta shells held and saved
inline constexpr int NSHELL_USED = 5;  // shells offered by the dialog and collected
inline constexpr int NSTD_MAX = 5;     // standard reflections

// SCAN(k): 1 scan type (1 omega, 2 omega/2theta), 2 psi settings per
// reflection, 3 step width, 4 time per step, 5 precision switch, 6 required
// I/sigma(I), 7 largest number of scans, 8 symmetry mode (0 all, 1 allowed,
// 2 absent), 9 psi increment, 10 unused, 11 least I/sigma(I) for a rescan,
// 12 psi switch.
struct DCCOM_t {
    Arr1<float, 12> SCAN;
    Arr2<float, 2, NSHELL_MAX> SHELL;   // SHELL(1,i) low, SHELL(2,i) high 2theta of shell i
    Arr1<float, 6> RHKLR;               // HKLR as reals, copied at the start of a shell-by-shell run
    Arr1<int32_t, 3> HKLINIT;           // first h, k, l of the current index range
    Arr1<int32_t, 3> HKLEND;            // last h, k, l of the current index range
    Arr1<int32_t, 6> HKLR;              // range selectors: start and end of h, then k, then l
    Arr1<int32_t, NSHELL_MAX> ISHELL;   // 1: shell selected
    Arr1<int32_t, NSTD_MAX> IUSE_STD;   // 1: standard in use
    Arr1<int32_t, 3> IORDER;            // index (1 h, 2 k, 3 l) varied fastest, medium, slowest
    int32_t ICURSHELL = 0;              // shell being collected; 0 before the first, 6 after the last
    int32_t ICURSTD = 0;                // standard being scanned, 0 for an ordinary reflection
    int32_t ISEQHEAD = 0;               // ISEQ when the listing's column header was last printed
    int32_t ISEQ = 0;                   // sequence number of the next record
    Arr1<float, 3> THPHI;               // UB*h of the current reflection
    float PSICUR = 0.0f;                // psi of the current scan, degrees
    float SCANWA = 0.0f;                // scan width a of a + b tan(theta), degrees
    float SCANWB = 0.0f;                // scan width b
    int32_t NSTD = 0;                   // number of standards (listing only)
    int32_t NSTDINT = 0;                // standards again after this many records
    Arr2<int32_t, 3, NSTD_MAX> IHKSTD;  // h, k, l of standard i in IHKSTD(1..3,i)
    int32_t ISEQSTD = 0;                // ISEQ after the last standards measurement
    std::string TITLE;                  // 60 characters: experiment title
};
extern DCCOM_t DCCOM;

}  // namespace kelvor
