// The average zeroes and crystal offsets over the reflections of an
// eight-position series or an import that were evaluated from 4 or 8
// equivalent settings.  Each quantity is averaged over the reflections whose
// settings gave it: a reflection centred in four settings has no chi zero
// (or no omega zero, or no 2theta zero) and no offsets, and its zero in
// their place would pull the averages towards zero.
#pragma once

#include <cstdint>
#include <string_view>

#include "state/RESULTS.h"
#include "state/array1.h"

namespace kelvor {

struct ZeroAverages {
    Arr1<float, 7> ZERO_AVE;   // sums of RESULTS(4..10), means once written
    Arr1<int32_t, 7> given;    // reflections that gave each of them
    int32_t count = 0;         // reflections summed
    bool four_only = false;    // one of them (or one that failed) used fewer than 8 settings

    // Sums what a reflection evaluated from the settings ISET (as the offset
    // calculation left them) gave; only reflections of 4 or 8 settings count.
    void add(const RESULTS_t& RESULTS, const Arr1<int32_t, 8>& ISET, float D1, float D2);
    // With more than one reflection summed: two blank lines, the heading (the
    // count followed by AFTER_COUNT), the warning when a reflection used fewer
    // than 8 settings, the zeroes, delta-H and the crystal offsets, and one
    // blank line.  Otherwise nothing.
    void write(std::string_view after_count = " REFLECTIONS  WITH 4 OR 8 EQUIVALENTS");
};

}  // namespace kelvor
