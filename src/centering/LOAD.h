// Import of centred reflections: LOAD INT reads a file of centred settings
// (written outside Kelvor), gathers the equivalent settings of each
// reflection into a group, derives the true angles and the zeroes from each
// group as the eight-position centering does, and appends one list entry per
// group.
//
// The file holds one fixed-column record per centred setting:
//   columns  1-3 h, 4-6 k, 7-9 l (integers)
//           10-17 2theta, 18-25 omega (4 implied decimals)
//           26-33 chi, 34-41 phi (3 implied decimals)
//           42-53 intensity (3 implied decimals)
//           77-79 the number of following lines to skip (integer)
// The records end at the end of the file or at a record whose indices are
// all 0.  A line that cannot be read (a field that is no number, a negative
// count of lines to skip, an intensity whose thousandfold does not fit an
// integer) is reported with its line number and left out.
#pragma once

#include <cstdint>
#include <istream>

#include "state/array1.h"

namespace kelvor {

inline constexpr int MAX_INT_RECORDS = 800;

// The records of one file, in file order.
struct IntRecords {
    Arr2<int32_t, MAX_INT_RECORDS, 3> INT_HKL;
    Arr2<float, MAX_INT_RECORDS, 4> INT_ANGLES;   // 2theta, omega, chi, phi
    Arr1<float, MAX_INT_RECORDS> INT_CTS;         // intensity
};

// The equivalent settings found for one reflection.
struct IntGroup {
    Arr2<float, 8, 4> ANGLESET;   // setting k in row k, as read; 0 where not found
    Arr1<int32_t, 8> ISET;        // 1: setting k found
    Arr1<int32_t, 8> INTENSITY;   // 1000 x the record's intensity, truncated
};

// LOAD: the option list without an option; INT imports (pending-input code 51
// while the overwrite question waits).
void RUN_LOAD();
void reset_load_dialogue();

// One step of the import; DONE 1 when the command has finished, 0 while the
// overwrite question waits for its answer.
void LOAD_INT(int32_t& DONE);

// The file browser in the working directory; OPENED 1 when a file was chosen
// and opened (it is then read by read_open_intfile), 0 when the operator gave
// up.
void OPEN_INTFILE(int32_t& OPENED);

// Reads the records of IN.  N: the records taken.  IERR 0 normal end, 1 the
// stream failed, 2 more than MAX_INT_RECORDS records (reported).  Lines that
// cannot be read are reported and left out.
void READ_INTFILE(std::istream& in, IntRecords& rec, int32_t& IERR, int32_t& N);

// The group of record I among records 1..N: for its settings 2 to 8 (as
// seen from record I), the first later record not yet used whose angles lie
// within 1 degree (2theta, omega, chi) and 0.1 degree (phi) of the setting,
// chi and phi also a whole turn away.  Record I is setting S of its
// reflection (1 when it starts the group at setting 1), and every record
// found takes the row of the setting it is of that reflection
// (compose_settings).  The records taken are marked in IUSED; record I is
// not.
void gather_int_group(const IntRecords& rec, int32_t N, int32_t I, int32_t S, Arr1<int32_t, MAX_INT_RECORDS>& IUSED,
                      IntGroup& group);

// The setting of its reflection that record I of REC is: the sign of its
// 2theta, and whether the orientation matrix indexes its angles as the
// opposite of its indices (within half an index, and not as the indices
// themselves; without a matrix that can be inverted, as the indices).
int32_t int_record_setting(const IntRecords& rec, int32_t I);

}  // namespace kelvor
