// Command TLSQ: the unit cell refined to the observed 2theta values alone of
// the list entries flagged for use, held to one of seven crystal systems,
// with the standard uncertainties of the cell and of its volume.
//
// Every reflection gives one observation Qobs = 1/Dobs**2 = h' G* h.  A
// linear least-squares fit of the coefficients of G* gives a first
// reciprocal cell; Gauss-Newton then refines the reciprocal cell itself
// (a*, b*, c*, alpha*, beta*, gamma*).  The results are only printed: the
// shared cell, orientation matrix, list and experiment file stay as they
// were.
//
// Crystal-system codes ICRYS: 0 triclinic, 1 monoclinic b unique,
// 2 monoclinic c unique, 3 orthorhombic, 4 tetragonal, 5 hexagonal, 6 cubic.
// Reciprocal cells hold the three cosines in RCELL(4..6) as the estimate
// leaves them, the angles in degrees from the refinement on.
#pragma once

#include <cstdint>

#include "state/array1.h"
#include "state/kelvor.h"

namespace kelvor {

using ObsReals = Arr1<double, NLST>;  // one value per reflection used
using ObsInts = Arr1<int32_t, NLST>;
using Cell6 = Arr1<double, 6>;
using Mat6 = Arr2<double, 6, 6>;  // matrices of up to six parameters

// How a refinement ended: in which cycle, and why.  A cycle that ends it
// applies no shift.
enum tlsq_stop_reason : int32_t {
    TLSQ_CYCLE_LIMIT = 0,             // the last of the 51 cycles ran
    TLSQ_SHIFTS_BELOW_LIMIT = 1,      // no shift above 1e-14
    TLSQ_SHIFTS_UNREPRESENTABLE = 2,  // no shift the parameters can hold
    TLSQ_SUMSQ_UNCHANGED = 3,         // the last shift left the sum of squares as it was
};
struct tlsq_stop_t {
    int32_t cycle = 0;
    tlsq_stop_reason how = TLSQ_CYCLE_LIMIT;
};

// The working set of one run.  Nothing else reads it; a run sets every
// element that it later reads.
struct tlsq_work_t {
    ObsReals TTHETA;         // observed 2theta, degrees
    ObsInts H, K, L;         // indices rounded from the list
    ObsInts ISEQ;            // list entry each reflection came from
    ObsReals DO;             // observed d-spacing, Angstrom
    ObsReals QO, DELTQ, DC;  // Qobs, Qobs - Qcalc, calculated d-spacing
    Cell6 RCELL;             // reciprocal cell
    Cell6 CELL;              // refined direct cell (angles in degrees)
    Mat6 DTDINV;             // inverse normal matrix of the refinement
    Cell6 ERROR;             // standard uncertainties of CELL
    int32_t NOBS = 0, NPAR = 0, IERR = 0;
    tlsq_stop_t STOP;        // how the refinement ended
    double VARFIT = 0.0, VOLUME = 0.0, SIGVOL = 0.0;
};
extern tlsq_work_t tlsq_work;

// The whole refinement in system ICRYS (0 to 6) with its report.
void TTHREFINE(int32_t ICRYS);

// --- the fit ---------------------------------------------------------------

// Linear estimate of the reciprocal cell.  QO := 1/DO**2; NPAR := the number
// of parameters of the system; RCELL := a*, b*, c* and the three cosines.
// IERR 1 after "too few reflections", a singular normal matrix
// ("  Singular matrix.") or a metric that no cell has (the reflections do
// not fit the system), each reported here.
void ESTIMATE(int32_t ICRYS, const ObsReals& DO, const ObsInts& H, const ObsInts& K, const ObsInts& L,
              int32_t NOBS, int32_t& NPAR, Cell6& RCELL, ObsReals& QO, int32_t& IERR);

// Gauss-Newton refinement of RCELL (in: as ESTIMATE leaves it; out: angles
// in degrees), at most 51 cycles.  A cycle ends it without applying its
// shifts when no shift exceeds 1e-14, when every shift lies within the last
// few digits of its parameter, or when the shift before it left the sum of
// squares unchanged; STOP, when given, := that cycle and the reason.  DTDINV := the inverse normal matrix of
// the cycle before the last one (of the only one when the first converged),
// angles per radian.  IERR 1: a singular normal matrix ("  Singular
// matrix."); 2: a cycle led to a metric that no cell has (reported here).
void NONLIN(const ObsInts& H, const ObsInts& K, const ObsInts& L, int32_t ICRYS, int32_t NOBS, int32_t NPAR,
            Cell6& RCELL, const ObsReals& QO, Mat6& DTDINV, int32_t& IERR, tlsq_stop_t* STOP = nullptr);

// DC, DELTQ := calculated d-spacing and Qobs - Qcalc of every reflection for
// RCELL (angles in degrees); VARFIT := the sum of DELTQ**2 over
// NOBS - NPAR (0 when there is no degree of freedom).
void QCALC(const ObsInts& H, const ObsInts& K, const ObsInts& L, int32_t NOBS, int32_t NPAR, ObsReals& DC,
           const Cell6& RCELL, const ObsReals& QO, ObsReals& DELTQ, double& VARFIT);

// GSTAR (its upper left 3 by 3 corner) := reciprocal metric of RCELL.
void MGSTAR(const Cell6& RCELL, Mat6& GSTAR);

// --- the report ------------------------------------------------------------

// The table of observed and calculated 2theta and d-spacings, and CELL :=
// the direct cell of RCELL.  IERR 1 when the reciprocal metric cannot be
// inverted (CELL then unchanged).
void CALCVAL(const ObsInts& H, const ObsInts& K, const ObsInts& L, const ObsReals& DO, const ObsReals& QO,
             const ObsReals& TTHETA, const Cell6& RCELL, int32_t NOBS, int32_t NPAR, float WAVE, double& VARFIT,
             Cell6& CELL, ObsReals& DELTQ, ObsReals& DC, const ObsInts& ISEQ, int32_t& IERR);

// The refined cell with its volume and, with more reflections than
// parameters, their standard uncertainties (ERROR with angles in degrees,
// SIGVOL); otherwise ERROR and SIGVOL are 0.
void STAT(const Cell6& CELL, const Cell6& RCELL, int32_t ICRYS, int32_t NOBS, int32_t NPAR, double VARFIT,
          const Mat6& DTDINV, Cell6& ERROR, double& VOLUME, double& SIGVOL);

// --- the uncertainties -----------------------------------------------------

// SS := the covariance of all six reciprocal parameters (not yet scaled by
// the variance of fit) from the NPAR by NPAR DTDINV of system ICRYS: tied
// parameters share their entries, parameters held fixed get 0.
void RECAST(const Mat6& DTDINV, int32_t ICRYS, Mat6& SS);

// S := covariance of the direct cell, VARFIT L SS L' with L the derivatives
// of the direct by the reciprocal parameters; ERROR := the square roots of
// its diagonal (0 for a variance not above 1e-12), angles in radians.
void ERRPROP(const Mat6& SS, double VARFIT, const Cell6& CELL, const Cell6& RCELL, Cell6& ERROR, Mat6& S);

// SIGVOL := standard uncertainty of the volume VOLUME of CELL from S.
void VOLERR(const Mat6& S, const Cell6& CELL, double VOLUME, double& SIGVOL);

}  // namespace kelvor
