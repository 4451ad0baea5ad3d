// The experiment file: the whole saved state of one crystal's experiment in
// WORKING_DIR + ROOT_NAME + ".mat", its writer, its tolerant reader, and the
// choice (or creation) of the current experiment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvor {

// Rewrites the experiment file from the shared records (cell derived from UB
// first).  The file must exist already; the new content goes to a temporary
// file in the same directory that is then renamed over the old one, so the
// old content survives any failure.  Failures are reported through WARNING.
void WRITE_MATFILE();

// Reads the experiment file into the shared records.  IERR 0 after a reading
// (faulty lines are reported and skipped), 1 when the file cannot be opened.
void READ_MATFILE(int32_t& IERR);

// Makes an experiment current.
//   MODE 1: FNAME names the experiment (with or without ".mat", no directory);
//           it is looked for in WORKING_DIR, which does not change.  IERR 1
//           when it is missing or cannot be read (ROOT_NAME then already
//           holds the new name), else 0.  No dialogue.
//   MODE 0 (any other value): the file browser; FNAME receives the name
//           chosen.  A missing file may be created from the state in memory.
//           Returns after a successful reading, or at once when the browser is
//           cancelled while an experiment is open.  IERR 0.
// A successful choice writes the banner to the new experiment's log, rewrites
// the save file and clears PENDING_CMD.
void MATFILE(int32_t MODE, std::string& FNAME, int32_t& IERR);

// The fields of a list entry in the file: indices F6.2, angles F10.4, the
// count I7, the two flags I2.
namespace matfile_list_field {
inline constexpr int HKL_W = 6, HKL_D = 2;
inline constexpr int ANGLE_W = 10, ANGLE_D = 4;
inline constexpr int COUNT_W = 7;
inline constexpr int FLAG_W = 2;
}  // namespace matfile_list_field

// True when every field of the list entry can be written into the file and
// read back (none would be written as asterisks).
bool list_entry_storable(const float* H, const float* ANGL, int32_t IREF, int32_t IUSE, int32_t LSTCOUNT);

// The message for a typed or calculated value that the experiment file
// cannot hold, which is therefore not taken.
void report_unstorable();

// A list count brought into what the file's count field holds: COUNT itself,
// or the nearest value the field holds (9999999 above it, -999999 below).
int32_t storable_count(int64_t count);

// The message for a count the field could not hold: it is stored as COUNT.
void report_count_stored(int32_t count);

// The experiment file's full name as the writer and the reader use it.
std::string matfile_path();

// The root name of an experiment-file name: the name without a final ".mat"
// (any other dots stay) and without trailing blanks.
std::string matfile_root_name(std::string_view fname);

}  // namespace kelvor
