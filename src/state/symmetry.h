// Space-group symmetry: operators, centring vectors, centric flag and symbol.
// The Laue-equivalents command builds its operators here too, replacing the
// space group's until the symbol is interpreted again.
#pragma once

#include <cstdint>
#include <string>

#include "state/array1.h"

namespace kelvor {

inline constexpr int NSYM_MAX = 49;  // room for the 48 Laue operators
inline constexpr int NLAT_MAX = 4;   // centring vectors (F needs three, R two)

// Operator n maps x to x'(i) = sum_j SYM(i,j,n) x(j) + TRANS(i,n); operator 1
// is the identity.  The inversion (ICENT) and the centring translations
// (ALAT) are not among the operators.
struct SYMCOM_t {
    Arr3<float, 3, 3, NSYM_MAX> SYM;
    Arr2<float, 3, NSYM_MAX> TRANS;
    Arr2<float, 3, NLAT_MAX> ALAT;  // ALAT(i,m): component i of centring vector m
    int32_t NSYM = 0;               // operators in use
    int32_t NLAT = 0;               // centring vectors in use
    int32_t ICENT = 0;              // 1: centric group
    std::string SPG;                // 20 characters: the symbol, lower case once interpreted; empty before any
};
extern SYMCOM_t SYMCOM;

}  // namespace kelvor
