#include "state/motor_control.h"

namespace kelvor {

POSCOM_t POSCOM;

}  // namespace kelvor
