// Work record of the constrained refinement of cell and orientation matrix.
// Cells are held as a, b, c, cos alpha, cos beta, cos gamma.
#pragma once

#include "state/array1.h"

namespace kelvor {

struct LSQCOM_t {
    Arr2<float, 3, 3> X;     // matrix whose cell is wanted (rows: phi-axis frame, columns: h, k, l)
    Arr1<float, 9> A1;       // direct cell of X, then alpha, beta, gamma in degrees
    Arr1<float, 6> A2;       // reciprocal cell of X
    float VOL = 0.0f;        // volume of A1
    float RVOL = 0.0f;       // volume of A2
    Arr2<float, 15, 16> XA;  // bordered normal matrix; after solving, its inverse and the solution
    Arr1<float, 12> XB;      // right-hand sides, then the nine solved parameters
};
extern LSQCOM_t LSQCOM;

}  // namespace kelvor
