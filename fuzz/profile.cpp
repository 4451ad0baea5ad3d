// The instrument profile's reader on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "shell/READPROF.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The state is reset before the bytes become DIFPROF.DAT, so nothing from an earlier input
    // carries over; only a crash fails.
    kelvor::fuzz::fresh_state();
    kelvor::fuzz::put_file("DIFPROF.DAT", std::string_view(reinterpret_cast<const char*>(data), size));
    kelvor::READ_DIFPROF();
    return 0;
}
