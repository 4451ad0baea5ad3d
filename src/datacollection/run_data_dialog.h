// SET DATA: the data-collection dialog.  A frame with four pages (Scans,
// Index Limits, 2theta Limits, Standards) in which the operator edits the
// data-collection parameters of DCCOM and the space-group symbol.
//
// The dialog works on a copy of the parameters: its radio buttons and check
// boxes change the copy at the click, its edit fields are read into the copy
// on OK, and only OK writes the copy into DCCOM (and interprets the symbol
// again).  Cancel, or closing the dialog otherwise, changes nothing.
#pragma once

namespace kelvor {

// Builds the dialog, shows it modally and releases it.  "Error: dialog not
// found" through ERRORLOG when it cannot be built.  Leaves PENDING_CMD alone.
void RUN_DATA_DIALOG();

}  // namespace kelvor
