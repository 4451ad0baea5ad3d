// The crystal's experiment: identity, reflection list, orientation matrix and
// cell, wavelengths, commanded setting, centering parameters and the preset
// orientation-matrix transformations.
#pragma once

#include <cstdint>
#include <string>

#include "state/array1.h"

namespace kelvor {

inline constexpr int NLST = 100;        // capacity of the reflection list
inline constexpr int NTRANUB_MAX = 10;  // preset transformations held

struct IDENTCOM_t {
    std::string DIFNAME;  // 60 characters: the instrument's name from the profile
    std::string VERSION;  // 12 characters: the version text
};
extern IDENTCOM_t IDENTCOM;

// Reflection list; only entries 1..NREFLN mean anything.
struct LISTCOM_t {
    int32_t NREFLN = 0;            // number of entries, 0..NLST
    Arr2<float, 3, NLST> IHLST;    // h, k, l of entry i in IHLST(1..3,i); may be non-integer
    Arr2<float, 4, NLST> ANGLST;   // 2theta, omega, chi, phi of entry i, degrees
    Arr1<int32_t, NLST> IREF;      // equivalent settings centred: 0, 1, 2, 4 or 8
    Arr1<int32_t, NLST> IUSE;      // 1 used in refinements and list operations, 0 omitted
    Arr1<int32_t, NLST> LSTCOUNT;  // count rate at the centred position (or 1000 x imported intensity)
};
extern LISTCOM_t LISTCOM;

// Matrices are column-major: UB(i,j) is row i, column j.  UB*h is the
// reciprocal vector in the phi-axis frame, length 1/d (no factor 2 pi).
struct UBCOM_t {
    Arr2<float, 3, 3> UB;
    Arr2<float, 3, 3> B;      // B matrix of the current cell
    Arr1<float, 7> CELL;      // a, b, c, alpha, beta, gamma, volume
    Arr1<float, 7> ESDCELL;   // their standard uncertainties
};
extern UBCOM_t UBCOM;

struct WAVECOM_t {
    int32_t NWAVEL = 0;      // 1, or 2 for an alpha1/alpha2 doublet
    float WAVEL1 = 0.0f;     // wavelength of every angle calculation, Angstrom
    float WAVEL2 = 0.0f;     // second wavelength, Angstrom
    float WAVRATIO = 0.0f;   // alpha2/alpha1 intensity ratio, 0 with one wavelength
};
extern WAVECOM_t WAVECOM;

struct ANGCOM_t {
    Arr1<float, 4> CANGL;   // commanded or calculated setting: 2theta, omega, chi, phi
    Arr1<float, 3> FH;      // indices of the current reflection
    Arr1<float, 4> PARITY;  // rotation sense (+1/-1) of 2theta, omega, chi, phi
};
extern ANGCOM_t ANGCOM;

// Centering and final-fit parameters.
struct CENTCOM_t {
    int32_t CEN_SKIP_2TH = 0;      // non-zero: the theta/2theta scans are left out
    int32_t FIT_ETA_REFINE = 0;    // 1: eta is refined in the final profile fit
    int32_t FIT_RATIO_REFINE = 0;  // 1: alpha2/alpha1 ratio refined above FIT_RATIO_MIN2TH
    int32_t CEN_CHI_STEPS = 0;     // points of the fitted chi scan
    int32_t CEN_FINAL_STEPS = 0;   // points of the final omega scan
    float CEN_MIN_RATE = 0.0f;     // minimum peak count rate, counts per second
    float CEN_MAXMIN_RATIO = 0.0f; // required ratio of highest to lowest rate of a scan
    float CEN_MAX_TIME = 0.0f;     // maximum count time per point, seconds
    Arr1<float, 2> CEN_SLITS;      // slit 5 and slit 6 apertures for centering, mm
    float CEN_REQ_COUNTS = 0.0f;   // counts wanted at the maximum
    float FIT_ETA = 0.0f;          // eta: start value when refined, fixed value otherwise
    Arr1<float, 2> CEN_OMEGA_WIDTH;  // a, b of the omega scan width a + b tan(theta), degrees
    Arr1<float, 2> CEN_FINAL_WIDTH;  // a, b of the final omega scan width, degrees
    float CEN_CHI_WIDTH = 0.0f;    // chi width parameter of the fitted chi scan
    float FIT_RATIO_MIN2TH = 0.0f; // 2theta above which the ratio is refined; never negative
    bool FIT_PARABOLA = false;     // true: final omega scan fitted by a parabola, false: by the profile
};
extern CENTCOM_t CENTCOM;

// Preset transformations from the profile; TRANUB(n,i,j) is row i, column j
// of preset n.
struct TRANCOM_t {
    int32_t NTRANUB = 0;                        // presets loaded, 0..NTRANUB_MAX
    Arr3<float, NTRANUB_MAX, 3, 3> TRANUB;
    Arr1<std::string, NTRANUB_MAX> TRANUB_NAME;  // 40 characters each
};
extern TRANCOM_t TRANCOM;

}  // namespace kelvor
