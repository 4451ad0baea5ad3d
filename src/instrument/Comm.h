// The serial port of the controller, as start-up and the end of the program
// see it.  A failure is reported through ERRORLOG (IFATAL set).
#pragma once

namespace kelvor {

void OPEN_COMMPORT();    // opens the profile's port (modes 1 and -1)
void CLOSE_COMMPORT();   // closes it at the end

}  // namespace kelvor
