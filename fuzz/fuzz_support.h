// What every fuzz target needs: a scratch folder for the program's files,
// the in-memory window, a fixed clock, and the shared records fresh for each
// input.  A check that fails ends the run with the input that broke it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake_window.h"

namespace kelvor::fuzz {

// The scratch folder, ending in '/', made once per process.  Logs written
// there (kelvor.log, fuzz.LOG) go to /dev/null.
const std::string& scratch_dir();

// Records reset, the window's record emptied, the program and working
// folders set to the scratch folder, the experiment's root name "fuzz".
platform::FakeWindow& fresh_state();

// Writes the bytes to a file of the scratch folder.
void put_file(const std::string& name, std::string_view bytes);
std::string get_file(const std::string& name);

// The warnings shown since the window's record was last emptied.
std::vector<std::string> warnings(const platform::FakeWindow& w);

// Ends the run (the fuzzer keeps the input) when the condition fails.
void check(bool condition, const char* what);

}  // namespace kelvor::fuzz
