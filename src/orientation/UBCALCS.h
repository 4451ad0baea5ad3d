// Four-circle geometry and the small matrix kit.
//
// A setting is 4 reals in degrees: 2theta, omega (measured from the bisecting
// position), chi, phi.  A reciprocal vector is in phi-axis coordinates, in
// reciprocal Angstrom without a factor 2 pi.  Matrices are 3 by 3, stored by
// columns, M(i,j) being row i, column j.  The rotation senses PARITY(2..4)
// multiply the sines of omega, chi and phi only.
#pragma once

#include <cstdint>

#include "state/real_views.h"

namespace kelvor {

// --- settings and reciprocal vectors -----------------------------------

// HPHI := reciprocal vector in diffraction at the setting.  Every element of
// ANGL below 1.0e-6 in magnitude is first set to 0 in the caller's array.
// A wavelength that is not positive gives the zero vector.
void CALCH(RealsRef<4> ANGL, RealsRef<3> HPHI);

// THPHI := UB times the indices TH.
void CALPHI(RealsCref<3> TH, RealsRef<3> THPHI);

// The setting of a reciprocal vector, bisecting (FIXED_PHI_MODE 0) or fixed
// phi.  IERR 1 with four zero angles when the vector is too short, lies beyond
// the limiting sphere or the wavelength is not positive; otherwise the code of
// SOFTLIMITS (0 to 3), which may have folded chi and phi in ANGL.
void CALCA(RealsCref<3> HPHI, RealsRef<4> ANGL, int32_t& IERR);

// H := the (unrounded) indices at the setting.  ANGL as for CALCH.
void HCALC(RealsRef<4> ANGL, RealsRef<3> H);

// R := rotation matrix of the setting (elements 2 to 4 of ANGL are used).
void PSIMAT(RealsCref<4> ANGL, Mat3Ref R);

// ANGL(2..4) := the setting of the reflection whose PSIMAT matrix is RMAT,
// turned by PSI degrees about its scattering vector; ANGL(1) is kept.
// IERR is the code of SOFTLIMITS.
void PSIANG(Mat3Cref RMAT, float PSI, RealsRef<4> ANGL, int32_t& IERR);

// +1.0 when X exceeds 1.0e-4, else -1.0.
float SGN(float X);

// --- matrix and vector kit ----------------------------------------------

// C := A times B.
void LWMATMUL(Mat3Cref A, Mat3Cref B, Mat3Ref C);
// C := A x B.
void VCROSS(RealsCref<3> A, RealsCref<3> B, RealsRef<3> C);
// V := V / |V|, the divisor never below 1.0e-6 (a zero vector stays zero).
void UNITL(RealsRef<3> V);
// Columns of X := right-handed orthonormal frame, column 1 along V1,
// column 3 along V1 x V2.
void ORTHOG(RealsCref<3> V1, RealsCref<3> V2, Mat3Ref X);

// Inverse and determinant of the leading N by N block of A (declared
// NDIM by NDIM, stored by columns); B may be the same array as A.  IERR 1 when
// N exceeds NDIM or 16 (outputs untouched, no message) or when a row is all
// zero ("  Singular matrix."; B gets the identity, DET 1.0).
void MINV(const float* A, float* B, int NDIM, int N, float& DET, int32_t& IERR);

// The same in 8-byte reals.  Z is overwritten by its LU factors; Y must be
// another array and receives the identity over all NDIM by NDIM elements
// before its leading block receives the inverse.
void MINV8(double* Z, double* Y, int NDIM, int N, double& DET, int32_t& IERR);

// LU factors of A in place with implicit partial pivoting; INDX(j) is the row
// exchanged with row j at step j, D the parity of the exchanges.  A row of
// zeros: "  Singular matrix.", IERR 1, A unchanged.  A zero pivot is replaced
// by 1.0e-20.
void LUDCMP(double* A, int NDIM, int32_t* INDX, int N, double& D, int32_t& IERR);

// Solves (LU) x = B in place in B, with the factors and INDX of LUDCMP.
void LUBKSB(const double* A, int NDIM, const int32_t* INDX, int N, double* B);

// --- command ANGL ---------------------------------------------------------

// Angles between the observed vectors of the list entries flagged for use.
void ANGLETABLE();

}  // namespace kelvor
