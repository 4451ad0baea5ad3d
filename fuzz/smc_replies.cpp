// Replies of the SMC9000 and SMC9300 controllers: the first byte chooses the
// controller and the number of axes, the rest is the reply line.  Every
// decoder gives a value or nothing, never something outside what its caller
// stores; a position or count written as the controller writes it reads back
// as written.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "instrument/drivers/SMC_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelvor;
    if (size < 1) return 0;
    const smc::Model model = (data[0] & 1) != 0 ? smc::Model::smc9300 : smc::Model::smc9000;
    const int32_t naxes = (data[0] >> 1) & 15;
    const std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);

    // Status.
    const smc::StatusReply s = smc::decode_status(reply, naxes, model);
    const int32_t axes = std::min<int32_t>(naxes, 10);
    fuzz::check(s.decoded >= 0 && s.decoded <= axes, "no more axes decoded than asked for");
    if (s.end == smc::StatusReply::End::complete) {
        fuzz::check(s.decoded == axes, "a complete reply decodes every axis");
    } else {
        fuzz::check(s.axis >= 1 && s.axis <= axes, "the failing axis is one of those asked for");
        fuzz::check(s.end != smc::StatusReply::End::limit_switch || s.decoded == s.axis,
                    "the switch is on the last axis decoded");
    }
    for (size_t k = 0; k < s.rest.size(); ++k) {
        fuzz::check(s.rest[k] == 0 || s.rest[k] == 1, "an axis is at rest or not");
        fuzz::check(s.rest[k] == 0 || static_cast<int32_t>(k) < s.decoded, "only decoded axes are at rest");
    }
    fuzz::check(s.ready == 0 || (s.ready == 1 && model == smc::Model::smc9300), "only the SMC9300 is ready");

    // Position, count, shutter, the SMC9300's leading character.
    if (const auto p = smc::decode_position(reply, model)) fuzz::check(std::isfinite(*p), "a position is a number");
    (void)smc::decode_count(reply);
    (void)smc::is_count_end(reply);
    if (const auto sh = smc::decode_shutter(reply)) fuzz::check(*sh >= 0 && *sh <= 9, "a shutter reply is one digit");
    const std::string stripped = smc::without_etx(reply);
    fuzz::check(stripped.size() + 1 >= reply.size() && stripped.size() <= reply.size(), "at most one character dropped");

    // Round trips: the bytes after the first four as a position below 1000
    // units and as a count, written as the controller writes them.
    if (size >= 5) {
        int32_t bits = 0;
        std::memcpy(&bits, data + 1, 4);
        const double pos = std::fmod(static_cast<double>(bits) / 10000.0, 1000.0);
        char line[64];
        if (model == smc::Model::smc9300)
            std::snprintf(line, sizeof line, "%d:%+.4f;", 1 + (data[0] >> 5), pos);
        else
            std::snprintf(line, sizeof line, "%+.4f%s", pos, (data[0] & 2) != 0 ? "mm;" : "deg;");
        const auto back = smc::decode_position(line, model);
        fuzz::check(back && std::fabs(*back - pos) <= 1e-4 * std::max(1.0, std::fabs(pos)),
                    "a position reads back as written");
        const int32_t count = bits < 0 ? -(bits + 1) : bits;
        std::snprintf(line, sizeof line, "%d", count);
        const auto c = smc::decode_count(line);
        fuzz::check(c && *c == count, "a count reads back with all its digits");
    }
    return 0;
}
