// The displays of the current settings (PROM shows the orientation matrix).
// SHOW, PMAT and the displays that ask the instrument are in
// shell/DISPLAY_show.h.
//
// Every display takes no arguments, reads the shared records, changes nothing
// and writes a fixed sequence of lines (blank lines included) through
// WRITE_OUT: callers rely on that sequence.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kelvor {

void DISPLAY_UB();      // PROM: the orientation matrix

// --- the experiment
void DISPLAY_CELL();
void DISPLAY_CELL_ESD();
// A line of a cell with its volume, or of their uncertainties: HEAD (" Cell   "
// or " Sigmas "), then a, b, c in 10 columns with 5 decimals, the three
// angles in 8 with 3 and the volume in 10 with 4.  A volume that would fill
// its columns gives up decimals so that a blank still leads it (from 10,000
// cubic Angstrom it keeps 3, from 100,000 two, from 1,000,000 one), so the
// columns of a large cell stay as those of an ordinary one, whose line is
// the plain fixed layout.  Edges and angles keep their fixed fields.
std::string cell_line(std::string_view head, const std::array<double, 7>& values);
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
void DISPLAY_LOG();

// The one line that SET DATA writes while the program has no data-collection
// dialog.
inline constexpr const char* NO_DATA_COLLECTION = " DATA COLLECTION IS NOT PART OF THIS VERSION";

}  // namespace kelvor
