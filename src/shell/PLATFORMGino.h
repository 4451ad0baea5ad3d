// The main program: start-up, the event loop and the end of the program.
#pragma once

#include <cstdint>

#include "kit/options.h"

namespace kelvor {

// Process exit statuses.
inline constexpr int EXIT_NORMAL = 0;          // EXIT, the quit question, Cancel in the start dialog
inline constexpr int EXIT_START_FAILED = 1;    // no program directory, profile error, serial port
// EXIT could not close the shutter, park or finish, or the program ended
// while the last park failed or the last close or stop was not confirmed.
inline constexpr int EXIT_INSTRUMENT_NOT_SAFE = 2;

// Runs the whole program with the front end already installed
// (platform::set_window); returns the process's exit status.
int kelvor_main(const ProgramOptions& options);

// The start dialog, or the mode given on the command line (opts.mode not 99).
// RUN_MODE := 1, 0 or -1, or 99 when cancelled.  IERR 0.
void RUN_START_DIALOG(int32_t& IERR, int preset_mode = 99);

// The six-line start banner, console only.
void WRITE_HEADER();

// Installs the routines of later units into the link tables of the units
// built before them (experiment-file writer, list display, status fields).
void link_units();
// The instrument layer's part of it: the operations of start-up, EXIT and the
// status panel.
void link_instrument();

}  // namespace kelvor
