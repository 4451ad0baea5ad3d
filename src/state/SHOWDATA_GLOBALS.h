// The data-collection dialog while SET DATA shows it: its five dialog objects,
// so that every callback and fill or read routine reaches every page, and
// the parameters as the dialog has them, which reach DCCOM only on OK.
#pragma once

#include "state/datacol.h"

namespace kelvor {

namespace platform {
class DialogModel;
}

struct SHOWDATA_GLOBALS_t {
    platform::DialogModel* DLG_FRAME = nullptr;          // frame, template 101
    platform::DialogModel* DLG_SCANS = nullptr;          // page "Scans", template 102
    platform::DialogModel* DLG_INDEX_LIMITS = nullptr;   // page "Index Limits", template 103
    platform::DialogModel* DLG_2THETA_LIMITS = nullptr;  // page "2theta Limits", template 104
    platform::DialogModel* DLG_STANDARDS = nullptr;      // page "Standards", template 105
    DCCOM_t EDITED;   // DCCOM as the dialog's buttons, boxes and edits have changed it so far
};
extern SHOWDATA_GLOBALS_t SHOWDATA_GLOBALS;

}  // namespace kelvor
