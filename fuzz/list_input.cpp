// Free-format (list-directed) answers: the first byte chooses the kinds of
// up to four variables, the rest is the typed line.  No variable may be left
// holding a value that is not a number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kit/list_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelvor;
    if (size < 1) return 0;
    const uint8_t kinds = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    int32_t i[4] = {7, 7, 7, 7};
    float f[4] = {7, 7, 7, 7};
    double d[4] = {7, 7, 7, 7};
    std::string s[4];
    std::vector<ListTarget> targets;
    for (int k = 0; k < 4; ++k) {
        switch ((kinds >> (2 * k)) & 3) {
            case 0: targets.emplace_back(&i[k]); break;
            case 1: targets.emplace_back(&f[k]); break;
            case 2: targets.emplace_back(&d[k]); break;
            default: targets.emplace_back(&s[k]); break;
        }
    }
    const ListReadResult r = list_read(text, targets);
    fuzz::check(r.taken >= 0 && r.taken <= 4, "no more values taken than variables");
    for (int k = 0; k < 4; ++k) {
        fuzz::check(std::isfinite(f[k]), "a real read is a number");
        fuzz::check(std::isfinite(d[k]), "a double read is a number");
    }
    float many[8] = {};
    list_read_array(text, std::span<float>(many));
    for (float v : many) fuzz::check(std::isfinite(v), "an array element read is a number");
    return 0;
}
