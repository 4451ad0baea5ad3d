#include "state/SHUTCOM.h"

namespace kelvor {

SHUTCOM_t SHUTCOM;

}  // namespace kelvor
