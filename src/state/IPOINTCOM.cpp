#include "state/IPOINTCOM.h"

namespace kelvor {

IPOINTCOM_t IPOINTCOM;

}  // namespace kelvor
