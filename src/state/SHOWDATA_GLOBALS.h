// Dialog objects of the data-collection dialog, so that every callback and
// fill/read routine reaches every page.  Handles of the dialog layer, 0 = none.
#pragma once

#include <cstdint>

namespace kelvor {

struct SHOWDATA_GLOBALS_t {
    int32_t DLG_FRAME = 0;          // frame, template 101
    int32_t DLG_SCANS = 0;          // page "Scans", template 102
    int32_t DLG_INDEX_LIMITS = 0;   // page "Index Limits", template 103
    int32_t DLG_2THETA_LIMITS = 0;  // page "2theta Limits", template 104
    int32_t DLG_STANDARDS = 0;      // page "Standards", template 105
};
extern SHOWDATA_GLOBALS_t SHOWDATA_GLOBALS;

}  // namespace kelvor
