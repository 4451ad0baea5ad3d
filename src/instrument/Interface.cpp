#include "instrument/Interface.h"

#include "instrument/drivers/P4.h"
#include "instrument/drivers/SMC9000.h"
#include "instrument/drivers/SMC9300.h"
#include "instrument/drivers/STADI4.h"
#include "state/newdif.h"

namespace kelvor {

// Four independent tests, no fallback: a family without a driver leaves
// everything as it was.
void CHECK_MOTOR(int IMOT, RealsCref<10> MOTOR_PARM, int32_t& IERR) {
    if (CTRLCOM.INTERFACE_TYPE == 1) CHECK_MOTOR_1(IMOT, MOTOR_PARM, IERR);
    if (CTRLCOM.INTERFACE_TYPE == 2) CHECK_MOTOR_2(IMOT, MOTOR_PARM, IERR);
    if (CTRLCOM.INTERFACE_TYPE == 6) CHECK_MOTOR_6(IMOT, MOTOR_PARM, IERR);
    if (CTRLCOM.INTERFACE_TYPE == 7) CHECK_MOTOR_7(IMOT, MOTOR_PARM, IERR);
}

}  // namespace kelvor
