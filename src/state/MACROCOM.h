// Macro state.
#pragma once

#include <cstdint>

namespace kelvor {

struct MACROCOM_t {
    int32_t MACRO_ACTIVE = 0;  // 1 while a macro file supplies the command lines
};
extern MACROCOM_t MACROCOM;

}  // namespace kelvor
