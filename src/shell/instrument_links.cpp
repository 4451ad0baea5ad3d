/*
 * Holds the single table of instrument operations; a reset nulls every pointer.
 */
#include "shell/instrument_links.h"
#include "state/reset.h"

namespace kelvor {

instrument_links_t instrument_links;
[[maybe_unused]] const bool instrument_links_registered = register_reset([] { instrument_links = {}; });

}  // namespace kelvor
