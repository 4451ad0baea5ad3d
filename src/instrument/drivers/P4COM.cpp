/*
 * Defines the one P4COM block and registers a reset that sets all its fields back to zero.
 */
#include "instrument/drivers/P4COM.h"

#include "state/reset.h"

namespace kelvor {

P4COM_t P4COM;

namespace {

[[maybe_unused]] const bool p4com_registered = register_reset([] { P4COM = P4COM_t{}; });

}  // namespace

}  // namespace kelvor
