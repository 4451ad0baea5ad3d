// Replies of the STADI4 and P4 interfaces: the first byte chooses the command
// a STADI4 reply answers, the rest is the reply line.  Every decoder takes the
// line without reading past it: a judged reply is taken, failed with its
// warning, or names a drive on its limit switch; a number field gives a value
// within what six hexadecimal digits carry, or nothing; a P4 query gives
// numbers, a count a number that is not negative.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "instrument/drivers/P4_codec.h"
#include "instrument/drivers/STADI4_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelvor;
    if (size < 1) return 0;
    const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
    static constexpr std::string_view COMMANDS[] = {"XX", "P0", "DR", "SS", "OS000000", "CK", "PP", "PI"};

    const std::string_view reply = stadi4::without_leading_junk(line);
    fuzz::check(reply.size() <= line.size(), "the cleaned reply is part of the line");
    const stadi4::Judgement j = stadi4::judge_reply(COMMANDS[data[0] % 8], reply);
    switch (j.verdict) {
        case stadi4::Verdict::accepted: fuzz::check(j.text.empty(), "a reply taken says nothing"); break;
        case stadi4::Verdict::failed: fuzz::check(!j.text.empty(), "a failed reply is warned about"); break;
        case stadi4::Verdict::limit_switch:
            fuzz::check(j.code >= 1 && j.code <= 4, "a limit switch names drive 1 to 4");
            break;
    }
    if (const auto steps = stadi4::position_steps(reply))
        for (int32_t s : *steps)
            fuzz::check(s >= -stadi4::HEX_OFFSET && s <= stadi4::NEGATIVE_ABOVE, "a position is within the encoding");
    for (int n = 1; n <= 4; ++n)
        if (const auto counts = stadi4::count_values(reply, n)) {
            fuzz::check(counts->size() == static_cast<size_t>(n), "a count line holds its counts");
            for (int32_t c : *counts) fuzz::check(c >= 0 && c <= stadi4::HEX_OFFSET, "a count is six digits");
        }

    if (const auto q = p4::parse_query(line)) {
        fuzz::check(std::isfinite(q->tth) && std::isfinite(q->omega) && std::isfinite(q->chi) && std::isfinite(q->phi),
                    "a query gives numbers");
    }
    if (const auto c = p4::parse_count(line)) fuzz::check(*c >= 0, "a count is not negative");
    return 0;
}
