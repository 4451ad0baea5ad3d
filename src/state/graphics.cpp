/*
 * Defines the four graphics records, all zero until start-up fills them.
 */
#include "state/graphics.h"

namespace kelvor {

WIDCOM_t WIDCOM;
GRIDCOM_t GRIDCOM;
PLOTCOM_t PLOTCOM;
CHARCOM_t CHARCOM;

}  // namespace kelvor
