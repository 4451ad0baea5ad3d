// The eight-position centering of the flagged reflections of the list as one
// series of settings: the eight settings of every reflection are gathered
// into one table, ordered by chi (or by phi and then chi), centred and
// counted in that order, and each reflection is evaluated afterwards.
#pragma once

#include <cstdint>

#include "state/array1.h"

namespace kelvor {

// ICALC 1: the settings are calculated from the indices, 0: from the list
// angles.  ORDER_MODE 1: all settings by ascending chi; 2: by ascending phi,
// then each half by ascending chi; any other value: reflection by reflection.
// IERR: the result of the last operation that set one.
void ZREF_ORDER(int32_t ICALC, int32_t ORDER_MODE, int32_t& IERR);

inline constexpr int MAX_ZREF_SETTINGS = 800;   // 8 settings of each of 100 reflections
using ZrefTable = Arr2<float, MAX_ZREF_SETTINGS, 4>;   // one setting a row: 2theta, omega, chi, phi
using ZrefOrder = Arr1<int32_t, MAX_ZREF_SETTINGS>;

// Puts the first NTOT rows of ANGLES (NTOT even) in their measuring order;
// IP(n) is the row that the setting now in row n had before.  Settings with
// equal keys keep the order they had.
void order_zref_settings(int32_t ORDER_MODE, int32_t NTOT, ZrefTable& ANGLES, ZrefOrder& IP);

}  // namespace kelvor
