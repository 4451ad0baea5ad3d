#include "state/FITCOM.h"

namespace kelvor {

FITCOM_t FITCOM;

}  // namespace kelvor
