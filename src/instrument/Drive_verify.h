// The arrival check shared by DRIVEP and DRIVE: the circles are read back and
// compared with the targets; a miss is read again once per drive, then driven
// again up to four times; the next miss is an error.
#pragma once

#include <cstdint>

#include "state/array1.h"
#include "state/real_views.h"

namespace kelvor {

enum class Arrival { arrived, drive_again, fatal };

// The wording of one drive routine's reports.
struct MissTexts {
    const char* routine;        // in "Recovered from error in ..."
    const char* reread_middle;  // after the motor number, before the targets, when reading again
    const char* reread_tail;    // after the positions read, when reading again
    const char* middle;         // after the motor number, before the targets, otherwise
};

class ArrivalCheck {
public:
    explicit ArrivalCheck(const MissTexts& texts) : texts_(texts) {}

    // Reads the four circles into READ and compares them with TARGET (both
    // in the program's angles).  arrived: every circle within 1.5 steps (the
    // status fields updated, a recovery reported); drive_again: the drive is
    // to be sent again (warned, the cache of the missed motor cleared, the
    // controller idle); fatal: IFATAL is set (after the last miss, or by a
    // call that failed).
    Arrival verify(RealsCref<4> TARGET, Arr1<float, 4>& READ);

private:
    const MissTexts& texts_;
    bool reread_ = false;
    int redrives_ = 0;
};

}  // namespace kelvor
