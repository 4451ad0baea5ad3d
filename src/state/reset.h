// Putting the whole program back to its start.
#pragma once

namespace kelvor {

// What outlives a command outside the records of state/ (a dialogue's step,
// kept answers, a cache, an installed action) registers how it is put back:
//   [[maybe_unused]] const bool registered = register_reset([] { kept = {}; });
bool register_reset(void (*reset)());
// The program's installer of its links (the routines of higher floors in the
// link tables of lower ones).  A link table's own reset empties it; the
// installer, registered where it is defined, then fills it again, so that
// after a reset every link is as the program installs it.
bool register_installer(void (*install)());
// The whole program back to its start: every record (reset_all_state), every
// registered reset, then the installer.
void reset_program();

}  // namespace kelvor
