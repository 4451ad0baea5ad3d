// Used list entries searched by the trial-cell indexing.
#pragma once

#include <cstdint>

#include "state/array1.h"
#include "state/kelvor.h"

namespace kelvor {

struct IPOINTCOM_t {
    Arr1<int32_t, NLST> IPOINT;  // list numbers of the used entries, in list order
};
extern IPOINTCOM_t IPOINTCOM;

}  // namespace kelvor
