#include "state/MACROCOM.h"

namespace kelvor {

MACROCOM_t MACROCOM;

}  // namespace kelvor
