// How far DC S got with a data file, kept by DC S alone.  The data file's
// records do not say which collection wrote them, so a record of DC I, DC P
// or DC L cannot be told from one of the shells.  DC S therefore keeps its
// point in a small file of its own beside the data file (the data file's
// name with ".dcs" added), which it replaces whole after every psi setting
// and every closing standard it finishes, once its record is closed: a kill
// at any moment leaves the last whole state, at worst one setting behind
// the data file.
#pragma once

#include <cstdint>
#include <string>

#include "datacollection/Datacol_common.h"
#include "datacollection/Datacol_index.h"

namespace kelvor {

// A record of the data file, by its number, indices and psi; seq 0 names
// none.
struct record_ref {
    int32_t seq = 0;
    Triple hkl{};
    float psi = 0.0f;
};

// The last psi setting (by its psi) of a reflection that a run finished:
// measured, refused, or out of reach; the reflection's shell; the run's psi
// series; the last record the run wrote to the data file; the print of the
// walk the run was set to (walk_print); whether the run passes over the
// settings the data file holds whole (it started at the beginning of a walk
// that changed since an earlier run wrote to the file: every resume of it
// does the same); the last of its closing standards measured (by its number,
// 0 before them); and whether the run ended as a whole run ends (its
// closing standards measured, END OF DATA written).  The setting is not
// known while a run started from the beginning has finished none.  A point
// read from a file of the earlier form (earlier_form) has a print of the
// earlier kind, made by earlier_walk_print.
struct resume_point {
    bool known = false;
    int32_t shell = 0;
    Triple hkl{};
    float psi = 0.0f;
    psi_settings series{};
    record_ref record{};
    uint64_t walk = 0;
    bool fill_in = false;
    int32_t closing = 0;
    bool ended = false;
    bool earlier_form = false;
};

// The progress file of the data file at DATA_FILE.
std::string progress_path(const std::string& data_file);

// Whether DC S keeps a progress file for the data file at DATA_FILE: it is a
// regular file (a device, or a file not made yet, gets none).
bool keeps_progress(const std::string& data_file);

// Replaces the progress file of DATA_FILE by P.  Where it cannot, the file
// left is removed (or, where the folder does not allow that, emptied) so
// that no later resume goes on from a point the run has passed; the first
// failure of a run of failures is named in a warning.  False when it could
// not be written.
bool write_progress(const std::string& data_file, const resume_point& p);

enum class progress_read {
    read,        // P holds it
    missing,     // there is none (a data file written elsewhere or before)
    unreadable,  // it cannot be read, is of an older form without the walk's
                 // print, or belongs to another data file
};
progress_read read_progress(const std::string& data_file, resume_point& p);

}  // namespace kelvor
