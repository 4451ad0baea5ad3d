#include "state/flowcontrol.h"

namespace kelvor {

FLOWCOM_t FLOWCOM;

}  // namespace kelvor
