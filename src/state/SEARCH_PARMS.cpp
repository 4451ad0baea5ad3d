#include "state/SEARCH_PARMS.h"

namespace kelvor {

SEARCH_PARMS_t SEARCH_PARMS;

}  // namespace kelvor
