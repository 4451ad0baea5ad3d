/*
 * Defines the single dialog-state instance: null page pointers and a default EDITED record.
 */
#include "state/SHOWDATA_GLOBALS.h"

namespace kelvor {

SHOWDATA_GLOBALS_t SHOWDATA_GLOBALS;

}  // namespace kelvor
