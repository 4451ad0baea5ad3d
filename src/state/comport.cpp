#include "state/comport.h"

namespace kelvor {

PORTCOM_t PORTCOM;

}  // namespace kelvor
