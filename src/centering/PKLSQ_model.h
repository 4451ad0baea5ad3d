// Weighted least squares of a peak model given as a function of its
// parameters: the covariance of a fit's parameters, and a damped fit with
// lower bounds.  The derivatives are central differences, so any model of a
// few parameters serves; each count is weighted by 1 / count (1 for an empty
// point), as the centering's other fits weight them.
#pragma once

#include <cstdint>
#include <functional>

namespace kelvor {

inline constexpr int MODEL_MAX_PARAMS = 6;

// The model's value at x for the parameters P.
using PeakModel = std::function<double(double x, const double* P)>;

// The parameters of a model and what a fit made of them.  HELD marks those
// that stay as they are (not refined, or on their bound); STEP is the
// difference step of each (0: a thousandth of its value or 1e-6).
struct ModelParams {
    int n = 0;
    double p[MODEL_MAX_PARAMS] = {};
    bool held[MODEL_MAX_PARAMS] = {};
    double step[MODEL_MAX_PARAMS] = {};
};

using ModelMatrix = double[MODEL_MAX_PARAMS][MODEL_MAX_PARAMS];

// The covariance of the refined parameters of MP for the N counts Y at the
// positions XD: the inverse normal matrix times the goodness of fit (at
// least 1); 0 in the rows and columns of held ones.  False when the matrix
// is singular.
bool model_covariance(const PeakModel& f, const float* XD, const float* Y, int32_t N, const ModelParams& MP,
                      ModelMatrix& COV);

// The standard uncertainty of a quantity Q of the parameters, from their
// covariance COV (its derivatives by central differences).
double derived_uncertainty(const std::function<double(const double*)>& Q, const ModelParams& MP,
                           const ModelMatrix& COV);

// The standard uncertainties of the parameters themselves (0 for held ones);
// false when the matrix is singular.
bool model_uncertainties(const PeakModel& f, const float* XD, const float* Y, int32_t N, const ModelParams& MP,
                         double SIG[MODEL_MAX_PARAMS]);

// Fits the refined parameters of MP to the counts: Levenberg-Marquardt
// cycles until no shift exceeds a hundredth of its uncertainty, at most 200.
// LOW bounds each parameter from below: a parameter that would pass its
// bound stops on it.  CHI2 the sum of the weighted squared residuals.
// False when the fit does not converge or the matrix turns singular.
bool fit_model(const PeakModel& f, const float* XD, const float* Y, int32_t N, ModelParams& MP,
               const double LOW[MODEL_MAX_PARAMS], double& CHI2);

// The sum of the weighted squared residuals of the model at P.
double model_chi2(const PeakModel& f, const float* XD, const float* Y, int32_t N, const double* P);

}  // namespace kelvor
