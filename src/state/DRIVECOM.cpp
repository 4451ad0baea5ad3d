#include "state/DRIVECOM.h"

namespace kelvor {

DRIVECOM_t DRIVECOM;

}  // namespace kelvor
