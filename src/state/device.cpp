#include "state/device.h"

namespace kelvor {

DEVCOM_t DEVCOM;

}  // namespace kelvor
