// Pending-input codes: the value FLOWCOM.PENDING_CMD holds while a handler
// waits for its next line (0: the next line is a new command).
#pragma once

#include <cstdint>

namespace kelvor::pending {

inline constexpr int32_t CALC = 1, MOT = 2, LDMT = 3, DVLS = 4, CNTR = 5, DCOM = 6, INH = 7, INA = 8, IND = 9,
                         DEL = 10, USE = 11, OMIT = 12, INDL = 13, INDL_HKL = 14, INDX = 15, CLSQ = 16, CELL = 17,
                         OM = 18, TLSQ = 19, COM = 20, TRAN = 21, FILT = 22, HALF = 23, SET = 24, VIEW = 25,
                         PROF = 26, DEMO = 27, NOTE = 28, ZREF = 29, REF = 30, INDC = 31, DC_S = 32, DC_I = 33,
                         DC_L = 34, DC_P = 35, GOTO = 36, SCAN = 37, UBIM = 38, FREF = 39, INL = 40, SRCH = 41,
                         ZREM = 42, CONE = 43, CEN8 = 44, STEP = 45, PHOT = 46, CALP = 47, UBEX = 48, SORT = 49,
                         LOAD = 51, EQUI = 52, DC_T = 53, RMAP = 54, FIX = 55, TEST = 99;

}  // namespace kelvor::pending
