// Main window, console line, prompt and status fields.
//
// Widgets are named by their place in the widget table WIDCOM.IWID; a status
// field's number for the platform layer is widget_id(i, k) of its entry
// IWID(i,k), stored in IWID(i,k) when the window is built.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state/real_views.h"

namespace kelvor {

// --- window construction (once, at start-up)
void CREATE_REAL_MASTER();    // full layout: console, plot frame, status panel, halt icon
void CREATE_DUMMY_MASTER();   // reduced layout: console, experiment field, title line
void SET_MASTER_TITLE();      // dummy mode title line
void SET_SUPERV_TITLE();      // supervisor mode title line; hides the "Mat file:" label

// --- status writers: nothing outside mode 1, except DISPLAY_MATFILE
void DISPLAY_SHUTTER(int32_t ISTATE);          // 0 closed, 1 open, 2 ERROR, 3 disabled, 4 unknown
void DISPLAY_SLITS(RealsCref<2> SLIT);         // slits 5 and 6, mm
void DISPLAY_COUNTER(float RATE);              // counts per second
void DISPLAY_DD(float DD);                     // detector distance, mm
void DISPLAY_SAMPLEZ(float Z);                 // sample height, mm
void DISPLAY_MATFILE();                        // experiment name, every mode
void DISPLAY_DATFILE();                        // data-file name

// --- console line and prompt
void SET_PROMPT(std::string_view text);
void SET_PROMPT_KELVOR();
void GET_COMMAND_INPUT(std::string& text);
void BLANK_COM();

// The platform layer's number of widget IWID(i,k).
constexpr int widget_id(int i, int k) { return i * 1000 + k; }

}  // namespace kelvor
