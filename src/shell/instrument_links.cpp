#include "shell/instrument_links.h"

namespace kelvor {

instrument_links_t instrument_links;

}  // namespace kelvor
