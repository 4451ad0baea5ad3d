// The program's dialog templates: the data-collection dialog, a frame (101)
// with four pages (102 Scans, 103 Index Limits, 104 2theta Limits, 105
// Standards).
#pragma once

#include "platform/dialogs.h"

namespace kelvor {

// The template with this id; null when there is none.
const platform::DialogTemplate* find_dialog_template(int id);

}  // namespace kelvor
