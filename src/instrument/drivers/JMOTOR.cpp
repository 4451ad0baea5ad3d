/*
 * Defines the one JMOTOR table and registers a reset that replaces it with a freshly constructed
 * table.
 */
#include "instrument/drivers/JMOTOR.h"

#include "state/reset.h"

namespace kelvor {

JMOTOR_t JMOTOR;

namespace {

[[maybe_unused]] const bool jmotor_registered = register_reset([] { JMOTOR = JMOTOR_t{}; });

}  // namespace

}  // namespace kelvor
