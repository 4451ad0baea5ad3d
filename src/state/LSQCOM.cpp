#include "state/LSQCOM.h"

namespace kelvor {

LSQCOM_t LSQCOM;

}  // namespace kelvor
