// Stands in for the serial layer until it is part of the program: opening
// and closing succeed without touching a port.  The serial layer replaces
// this file.
#include "instrument/Comm.h"

namespace kelvor {

void OPEN_COMMPORT() {}
void CLOSE_COMMPORT() {}

}  // namespace kelvor
