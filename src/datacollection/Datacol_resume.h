// Where a shell-by-shell run (DC S) that was stopped goes on: after the last
// psi setting it finished, as this run of the program remembers it, or, for
// a data file that no run of this program went to, as the file's records
// tell it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "datacollection/Datacol_common.h"
#include "datacollection/Datacol_index.h"

namespace kelvor {

// The last psi setting (by its psi) of a reflection that a run finished:
// measured, refused, or out of reach; and the reflection's shell.
struct resume_point {
    bool known = false;
    int32_t shell = 0;
    Triple hkl;
    float psi = 0.0f;
};

class shell_walk;

// The reflections the run visits after a point, in its order: the rest of
// WALK (none when it is null; its first reflection left out when it is
// SKIP), in shell SHELL, then the whole walks of the collected shells after
// SHELL, each made the current one as its walk starts.  TAKE is given each
// with its shell until it returns true; false when none was taken.
bool rest_of_walk(shell_walk* walk, const Triple* skip, int32_t shell, const Triple& idirn,
                  const std::function<bool(int32_t, const Triple&)>& take);

// This program's resume point for the data file now chosen (empty path
// without one); made, unknown, when none was kept for it yet.
resume_point& resume_for_data_file();

// Where a run goes on: at HKL from its psi setting FROM on, or, when AFTER,
// at the reflection after HKL.
struct continuation {
    Triple hkl;
    int32_t from = 1;
    bool after = false;
};

// The point where an interrupted run to the data file now chosen goes on,
// with the shell that holds it made the current one (its ranges set).  WHY,
// the reason the typed start was not taken, opens the warning that names
// the reflection and psi setting the run continues at; the console also
// names the record of the file it goes on after and a last record that is
// incomplete.  False when there is no such point: nothing is written and
// the first shell stays the current one.
bool resume_interrupted_run(const std::string& why, const psi_settings& psi, const Triple& idirn,
                            continuation& at);

}  // namespace kelvor
