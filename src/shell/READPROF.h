// The instrument profile DIFPROF.DAT: read once at start-up from the program
// directory, it fills the motor table, configuration switches, serial-port
// settings, controller family, wavelengths and the defaults for centering and
// data collection.
#pragma once

namespace kelvor {

// Reads SYSTEM_DIR + "DIFPROF.DAT".  A fatal condition is reported through
// ERRORLOG, so FLOWCOM.IFATAL is 1 on return; the caller ends the program then.
// Unknown keywords and motor numbers are reported and skipped.
void READ_DIFPROF();

}  // namespace kelvor
