// Omega of the last accepted profile fit of a final omega scan.
#pragma once

namespace kelvor {

struct FITCOM_t {
    float LAST_FIT_OMEGA = 0.0f;  // degrees; not written by the parabola fit
};
extern FITCOM_t FITCOM;

}  // namespace kelvor
