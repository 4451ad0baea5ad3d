#include "state/JMOTOR.h"

namespace kelvor {

JMOTOR_t JMOTOR;

}  // namespace kelvor
