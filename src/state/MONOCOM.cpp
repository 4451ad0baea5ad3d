#include "state/MONOCOM.h"

namespace kelvor {

MONOCOM_t MONOCOM;

}  // namespace kelvor
