// SHOW and PMAT, and the displays of the instrument that ask the serial layer
// and the motor model.  The record displays they call are in the kit
// (kit/DISPLAY.h).
#pragma once

namespace kelvor {

// --- commands
void SHOW();            // SHOW: one display chosen by a key word in STRINGIN
void PRINT_MATRICES();  // PMAT: UB, metric tensors, B and U

// --- the instrument
void DISPLAY_MOTORS();
void DISPLAY_COMM();

}  // namespace kelvor
