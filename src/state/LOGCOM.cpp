#include "state/LOGCOM.h"

namespace kelvor {

LOGCOM_t LOGCOM;

}  // namespace kelvor
