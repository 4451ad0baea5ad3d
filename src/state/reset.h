// Putting the whole program back to its start.
#pragma once

namespace kelvor {

// What outlives a command outside the records of state/ (a dialogue's step,
// kept answers, a cache, an installed action) registers how it is put back:
//   [[maybe_unused]] const bool registered = register_reset([] { kept = {}; });
bool register_reset(void (*reset)());
// The whole program back to its start: every record (reset_all_state) and
// every registered reset.
void reset_program();

}  // namespace kelvor
