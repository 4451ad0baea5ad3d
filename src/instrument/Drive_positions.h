// Motor positions and the position cache (POSCOM.IFLAG, STORED_POS).
//
// Positions come back in the program's angles: offsets removed, omega
// measured from the bisecting position when the omega motor is driven
// relative to theta (OMEGA_RELATIVE 1), as the drives send it.  A read
// answers from the cache when its entry is valid and asks the controller
// otherwise; a failed request is repeated up to five times in all, each
// failure a warning quoting the reply, the fifth an error (IFATAL).
#pragma once

#include <cstdint>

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

// Every cached position is forgotten: the next read of any motor asks the
// controller.  For anything that may have moved motors behind the program's
// back (DCOM).
void invalidate_position_cache();

// After a command that scanned: the circles are read from the controller
// (their cache forgotten) and shown with "Waiting at:".
void show_circles_after_scan();

// Reads the circles, the slits, the detector distance and the sample height
// and shows them in the status fields; stops at the first fatal error.
void refresh_position_display();

}  // namespace kelvor
