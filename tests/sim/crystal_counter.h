// The simulated crystal behind the instrument model's counter.
#pragma once

#include "sim/crystal.h"
#include "sim/instrument_model.h"

namespace kelvor::sim {

// The counter's rate: the crystal at the circles and slit 5 (motor 5) as they
// stand, with the model's shutter.  The crystal must outlive the model's use
// of it; slit 5 must stand open (place(5, ...)) for anything but background.
RateFunction crystal_rate(const Crystal& crystal);

}  // namespace kelvor::sim
