/*
 * Defines the single instance of each instrument record declared in newdif.h.
 */
#include "state/newdif.h"

namespace kelvor {

MOTCOM_t MOTCOM;
PARKCOM_t PARKCOM;
MNAMCOM_t MNAMCOM;
SCANCOM_t SCANCOM;
GONCOM_t GONCOM;
CTRLCOM_t CTRLCOM;

}  // namespace kelvor
