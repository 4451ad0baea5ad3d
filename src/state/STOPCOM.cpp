#include "state/STOPCOM.h"

namespace kelvor {

STOPCOM_t STOPCOM;

}  // namespace kelvor
