#include "state/P4COM.h"

namespace kelvor {

P4COM_t P4COM;

}  // namespace kelvor
