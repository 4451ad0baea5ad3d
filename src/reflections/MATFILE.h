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

// The experiment file's full name as the writer and the reader use it.
std::string matfile_path();

// The root name of an experiment-file name: the name without a final ".mat"
// (any other dots stay) and without trailing blanks.
std::string matfile_root_name(std::string_view fname);

}  // namespace kelvor
