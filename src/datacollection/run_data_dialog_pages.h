// The routines of the data-collection dialog's pages: each fills its page
// from SHOWDATA_GLOBALS.EDITED, reacts to its buttons and boxes by changing
// EDITED, and reads its edit fields back into EDITED after OK.  They reach
// the pages through SHOWDATA_GLOBALS, so a callback looks at its whole page,
// not only at the control it was called for.
#pragma once

#include <cstddef>
#include <string>

#include "platform/dialogs.h"

namespace kelvor {

// The frame's own callback: on the window's creation tab 1 is selected.
// Nothing is posted when the window is destroyed.
void SHOWTABS(platform::DialogModel& dialog, platform::DialogNotice kind);

// Scans and Index Limits.
void SET_VALUES_TO_DISPLAY();
void READ_DATA_DIALOG();
void SCANTYPEBOX(platform::DialogModel& dialog, int id);
void PRECISIONBOX(platform::DialogModel& dialog, int id);
void PSISCANBOX(platform::DialogModel& dialog, int id);
void SYMMETRYBOX(platform::DialogModel& dialog, int id);
void SET_SYMMETRYBOX();
void QUADRANTBOX(platform::DialogModel& dialog, int id);
void SET_QUADRANTBOX();
void INCREMENTBOX(platform::DialogModel& dialog, int id);
void SET_INCREMENT_ORDER();

// 2theta Limits and Standards.
void SET_SHELLS_TO_DISPLAY();
void SHELLSBOX(platform::DialogModel& dialog, int id);
void READ_SHELLS();
void SET_STANDARDS_TO_DISPLAY();
void STANDARDSBOX(platform::DialogModel& dialog, int id);
void READ_STANDARDS();

// A number written in its display form, without the blanks around it (a
// value too wide for the form shows as asterisks).
std::string shown_real(double v, int w, int d);
std::string shown_int(long long v, int w);
// The edit's text, cut to `max_chars`, read free-format for one number;
// false (and `out` untouched) when it holds none.
bool edit_number(const platform::DialogModel& page, int id, std::size_t max_chars, float& out);
// True when V fits its field of the experiment file, W wide with D decimals
// (an integer field for D < 0); otherwise V is refused with a message and
// the parameter keeps its value.
bool storable_value(double v, int w, int d);

}  // namespace kelvor
