// Every shared record of the program, and the reset used by the tests.
#pragma once

#include "state/array1.h"
#include "state/comport.h"
#include "state/datacol.h"
#include "state/device.h"
#include "state/DRIVECOM.h"
#include "state/files.h"
#include "state/FITCOM.h"
#include "state/flowcontrol.h"
#include "state/graphics.h"
#include "state/IPOINTCOM.h"
#include "state/kelvor.h"
#include "state/LAUECOM.h"
#include "state/LOGCOM.h"
#include "state/LSQCOM.h"
#include "state/MACROCOM.h"
#include "state/MONOCOM.h"
#include "state/motor_control.h"
#include "state/newdif.h"
#include "state/PHOTOCOM.h"
#include "state/RESULTS.h"
#include "state/reset.h"
#include "state/RUNCOM.h"
#include "state/SEARCH_PARMS.h"
#include "state/SHOWDATA_GLOBALS.h"
#include "state/SHUTCOM.h"
#include "state/STOPCOM.h"
#include "state/symmetry.h"
#include "state/VALS.h"

namespace kelvor {

// Puts every record back to the value it holds when the program starts,
// before any start-up step has run (mostly zeros and empty texts).
void reset_all_state();

}  // namespace kelvor
