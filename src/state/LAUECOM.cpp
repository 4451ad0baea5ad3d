#include "state/LAUECOM.h"

namespace kelvor {

LAUECOM_t LAUECOM;

}  // namespace kelvor
