#include "state/RUNCOM.h"

namespace kelvor {

RUNCOM_t RUNCOM;

}  // namespace kelvor
