// Photograph mode: allows opening the shutter close to the direct beam.
#pragma once

#include <cstdint>

namespace kelvor {

struct PHOTOCOM_t {
    int32_t PHOTO_MODE = 0;  // 1 only while the rotation photograph opens the shutter
};
extern PHOTOCOM_t PHOTOCOM;

}  // namespace kelvor
