// Fixed-column fields: the first bytes choose up to eight fields (kind,
// width, decimals), the rest is the record.  A numeric field gives a number
// or an error, never something that is not a number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "kit/fixed_columns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelvor;
    if (size < 8) return 0;
    const std::string_view record(reinterpret_cast<const char*>(data + 8), size - 8);
    FixedReader r(record);
    for (int k = 0; k < 8; ++k) {
        const uint8_t code = data[k];
        const int w = 1 + (code & 15);
        const int dec = (code >> 4) & 3;
        switch (code >> 6) {
            case 0: fuzz::check(std::isfinite(r.f(w, dec)), "a real field is a number"); break;
            case 1: fuzz::check(std::isfinite(r.f8(w, dec)), "a double field is a number"); break;
            case 2: r.i(w); break;
            default: fuzz::check(r.a(w).size() <= static_cast<size_t>(w), "a text field is no longer than its width");
        }
        fuzz::check(r.col() >= 1, "the cursor stays on the record");
    }
    return 0;
}
