/*
 * Defines the seven experiment records, each starting at its declared defaults.
 */
#include "state/kelvor.h"

namespace kelvor {

IDENTCOM_t IDENTCOM;
LISTCOM_t LISTCOM;
UBCOM_t UBCOM;
WAVECOM_t WAVECOM;
ANGCOM_t ANGCOM;
CENTCOM_t CENTCOM;
TRANCOM_t TRANCOM;

}  // namespace kelvor
