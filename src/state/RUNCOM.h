// Run mode chosen at start.
#pragma once

#include <cstdint>

namespace kelvor {

struct RUNCOM_t {
    int32_t RUN_MODE = 0;  // 1 real instrument, 0 dummy, -1 supervisor, 99 while the start dialog is open
};
extern RUNCOM_t RUNCOM;

}  // namespace kelvor
