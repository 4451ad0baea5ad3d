#include "state/symmetry.h"

namespace kelvor {

SYMCOM_t SYMCOM;

}  // namespace kelvor
