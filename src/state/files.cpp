#include "state/files.h"

namespace kelvor {

FILECOM_t FILECOM;

}  // namespace kelvor
