#include "state/datacol.h"

namespace kelvor {

DCCOM_t DCCOM;

}  // namespace kelvor
