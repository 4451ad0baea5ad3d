// A dialog built from its template as a modal Qt dialog: every control at
// its place in dialog units, the pages of a frame in a tab widget.  Clicks
// go to the model, which then redraws every control; typed text goes into
// the model's edit at once.  The window's close box and Escape cancel.
#pragma once

#include "platform/dialogs.h"

class QWidget;

namespace kelvor::platform::qt {

// Shows the dialog until it closes; the model holds the result.  Each
// control's widget is named "c<template>_<id>".
void run_template_dialog(DialogModel& model, QWidget* parent);

}  // namespace kelvor::platform::qt
