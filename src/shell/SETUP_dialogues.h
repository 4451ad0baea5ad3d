// The dialogues of SET.  Each is called once for the option line and once
// for each answer line (FLOWCOM.STRINGIN); it keeps its own step between
// calls, sets its prompt while it waits, and ends by setting its step and
// FLOWCOM.PENDING_CMD to 0.
#pragma once

namespace kelvor {

void SET_TITLE();
void SET_WAVE();
void SET_CENTER();
void SET_FIT();
void SET_DEVICE();
void SET_LOG();

// Every dialogue back to its first question.
void reset_set_dialogues();
void reset_set_device();

}  // namespace kelvor
