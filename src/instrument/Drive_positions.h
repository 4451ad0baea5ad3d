// Motor positions of the selected family (CTRLCOM.INTERFACE_TYPE), through
// the position cache of the serial layer's floor (position_cache.h, which
// says how positions are read and cached).
#pragma once

#include <cstdint>

#include "instrument/controller/position_cache.h"
#include "state/real_views.h"

namespace kelvor {

// Position of motor IMOT (1 to 8), degrees or mm; 0 after a fatal error.
// Unmotorised slits give their stored apertures; a controller that reads
// only the four circles gives the stored positions of motors 5 to 8.
float RDMTR(int32_t IMOT);

// 2theta, omega, chi, phi.  Left unchanged when the family has no driver.
void RDALLMTR(RealsRef<4> ANGL);

// Motor IMOT takes ANGLE (program angle) as its present position; nothing
// moves.  Unmotorised slits just store the aperture.
void LDMTR(int32_t IMOT, float ANGLE);

// CPOS: forgets the cache, reads every motor again and refreshes the status
// fields.
void READ_INTERFACE();

// After a command that scanned: the circles are read from the controller
// (their cache forgotten) and shown with "Waiting at:".
void show_circles_after_scan();

// Reads the circles, the slits, the detector distance and the sample height
// and shows them in the status fields; stops at the first fatal error.
void refresh_position_display();

}  // namespace kelvor
