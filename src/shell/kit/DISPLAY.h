// SHOW, PROM, PMAT and the displays of the current settings.
//
// Every display takes no arguments, reads the shared records, changes nothing
// and writes a fixed sequence of lines (blank lines included) through
// WRITE_OUT: callers rely on that sequence.
#pragma once

namespace kelvor {

// --- commands
void SHOW();            // SHOW: one display chosen by a key word in STRINGIN
void DISPLAY_UB();      // PROM: the orientation matrix
void PRINT_MATRICES();  // PMAT: UB, metric tensors, B and U

// --- the experiment
void DISPLAY_CELL();
void DISPLAY_CELL_ESD();
void DISPLAY_WAVE();
void DISPLAY_TITLE();
void PRINT_MATFILE();
void PRINT_DATFILE();
void DISPLAY_CENTER_PARMS();
void DISPLAY_FIT();
void DISPLAY_DATA_PARMS();   // writes nothing

// --- the instrument
void DISPLAY_DEVICE();
void DISPLAY_CIRCULARITY();
void DISPLAY_DEVICE_TYPES();
void DISPLAY_LIMITS();
void DISPLAY_FIX();
void DISPLAY_MOTORS();
void DISPLAY_COMM();
void DISPLAY_LOG();

// Installs these displays in the links through which the orientation and
// reflection units call them.
void link_displays();

// The one line that SET DATA writes while the program has no data-collection
// dialog.
inline constexpr const char* NO_DATA_COLLECTION = " DATA COLLECTION IS NOT PART OF THIS VERSION";

}  // namespace kelvor
