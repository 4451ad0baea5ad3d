// Motor positions and the position cache (POSCOM.IFLAG, STORED_POS), read
// through one controller family's driver table.
//
// Positions come back in the program's angles: offsets removed, omega
// measured from the bisecting position when the omega motor is driven
// relative to theta (OMEGA_RELATIVE 1), as the drives send it.  A read
// answers from the cache when its entry is valid and asks the controller
// otherwise; a failed request is repeated up to five times in all, each
// failure a warning quoting the reply, the fifth an error (IFATAL).
//
// FAMILY may be null, or lack a variant: the request it would make then
// does nothing and leaves its out-parameters as they were, as the generic
// operations do.  The generic operations (RDMTR, RDALLMTR, LDMTR,
// READ_INTERFACE in Drive_positions.h) pass the selected family; a driver
// passes its own table.
#pragma once

#include <cstdint>

#include "instrument/controller/driver_table.h"
#include "state/real_views.h"

namespace kelvor {

// Position of motor IMOT (1 to 8), degrees or mm; 0 after a fatal error.
// Unmotorised slits give their stored apertures; a family that reads only
// the four circles gives the stored positions of motors 5 to 8.
float read_position(const DriverTable* family, int32_t IMOT);

// 2theta, omega, chi, phi.  Left unchanged when there is no family.
void read_circles(const DriverTable* family, RealsRef<4> ANGL);

// Motor IMOT takes ANGLE (program angle) as its present position; nothing
// moves.  Unmotorised slits just store the aperture.
void load_position(const DriverTable* family, int32_t IMOT, float ANGLE);

// Waits until the controller has finished (its WAIT), forgets the cache,
// reads every motor again and refreshes the status fields.
void reread_positions(const DriverTable* family);

// Every cached position is forgotten: the next read of any motor asks the
// controller.  For anything that may have moved motors behind the program's
// back (DCOM).
void invalidate_position_cache();

// Reads the circles, the slits, the detector distance and the sample height
// and shows them in the status fields; stops at the first fatal error.
void show_positions(const DriverTable* family);

}  // namespace kelvor
