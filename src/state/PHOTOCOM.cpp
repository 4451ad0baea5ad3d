#include "state/PHOTOCOM.h"

namespace kelvor {

PHOTOCOM_t PHOTOCOM;

}  // namespace kelvor
