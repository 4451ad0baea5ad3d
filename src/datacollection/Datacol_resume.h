// Where a shell-by-shell run (DC S) that was stopped goes on: after the last
// psi setting it finished, as this run of the program remembers it, or, after
// a restart, as DC S's progress file beside the data file tells it, or, for
// a data file without one, as the file's records tell it.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <tuple>

#include "datacollection/Datacol_common.h"
#include "datacollection/Datacol_index.h"
#include "datacollection/Datacol_progress.h"

namespace kelvor {

class shell_walk;

// The reflections the run visits after a point, in its order: the rest of
// WALK (none when it is null; its first reflection left out when it is
// SKIP), in shell SHELL, then the whole walks of the collected shells after
// SHELL, each made the current one as its walk starts.  TAKE is given each
// with its shell until it returns true; false when none was taken.
bool rest_of_walk(shell_walk* walk, const Triple* skip, int32_t shell, const Triple& idirn,
                  const std::function<bool(int32_t, const Triple&)>& take);

// The print of the walk a run now set makes: its shells and their limits,
// the index ranges and their order, the symmetry filter, every reflection
// the walk of each shell takes in, in its order, and the psi series PSI.
// The cell, the wavelength and the orientation matrix count through the
// reflections they bring into a shell or take out of it, and through the
// ranges' ends: a matrix only turned leaves the print as it was.  A point
// taken in a walk of another print may lie anywhere in this one.  The walk
// is followed through once, at the speed of the collection's own walk.
uint64_t walk_print(const psi_settings& psi);
// The print of the earlier kind, as a progress file of the earlier form
// holds it: the walk's shells, ranges, order, filter and psi series, but
// not the reflections the walk of each shell takes in.
uint64_t earlier_walk_print(const psi_settings& psi);

// The settings a data file holds whole: indices and psi (to 4 decimals, as
// a record holds it) of every whole record of a reflection.
using setting_key = std::tuple<int32_t, int32_t, int32_t, long>;
setting_key key_of(const Triple& hkl, float psi);
using held_settings = std::set<setting_key>;

// This program's resume point for the data file now chosen (empty path
// without one); made, unknown, when none was kept for it yet.
resume_point& resume_for_data_file();

// P becomes the resume point for the data file now chosen, and its progress
// file is replaced (where the data file is one that keeps one).
void note_progress(const resume_point& p);

// Where a run goes on: at HKL from its psi setting FROM on, or, when AFTER,
// at the reflection after HKL.  RECORD: the last record of the run it goes
// on with.  REASON: why it starts at the beginning where it found no point
// (empty when there is nothing to say).  FILL_IN: the run passes over the
// settings the data file holds, HELD (a run that starts at the beginning
// since the walk changed, one whose progress was lost, could not be read
// or trusted, or was kept in the earlier form, or one that goes on with
// such a run).  CLOSING: the last of the closing standards measured
// already.
struct continuation {
    Triple hkl;
    int32_t from = 1;
    bool after = false;
    record_ref record{};
    std::string reason;
    bool fill_in = false;
    held_settings held;
    int32_t closing = 0;
};

enum class resumed {
    none,          // no point: the run starts at the beginning of the shell
    continued,     // AT holds where it goes on
    nothing_left,  // the point is the run's last setting and the run ended
    closing,       // the point is the run's last setting: its end is left
                   // (its closing standards after CLOSING)
    changed_walk,  // the walk changed, or a fill-in starts again (one
                   // without a progress to trust too): the run starts at
                   // the beginning and measures what the data file does
                   // not hold whole
};

// The point where an interrupted run to the data file now chosen goes on,
// with the shell that holds it made the current one (its ranges set).  WHY,
// the reason the typed start was not taken, opens the warning that names
// the reflection and psi setting the run continues at, or that nothing is
// left to measure; the console also names the record of the file it goes on
// after and a last record that is incomplete.  Where there is no point
// nothing is written but the reason the progress file was not taken, and
// the first shell stays the current one.  WALK: the print of the walk now
// set.
resumed resume_interrupted_run(const std::string& why, const psi_settings& psi, const Triple& idirn, uint64_t walk,
                               continuation& at);

}  // namespace kelvor
