#include "instrument/drivers/P4_codec.h"

#include "shell/fixed_columns.h"
#include "shell/list_input.h"

namespace kelvor::p4 {

std::optional<Query> parse_query(std::string_view reply) {
    if (reply.size() < static_cast<size_t>(QUERY_LENGTH)) return std::nullopt;
    FixedReader r(reply, QUERY_LENGTH);
    Query q;
    q.tth = r.f(10, 6);
    r.x(1);
    q.omega = r.f(10, 6);
    r.x(1);
    q.phi = r.f(10, 6);
    r.x(1);
    q.chi = r.f(10, 6);
    r.x(1);
    q.status = r.i(5);
    r.x(1);
    q.status2 = r.i(5);
    if (!r.ok()) return std::nullopt;
    return q;
}

std::optional<int32_t> parse_count(std::string_view reply) {
    int32_t n = -1;
    const ListReadResult r = list_read(reply, {&n});
    if (!r.ok() || r.taken != 1 || n < 0) return std::nullopt;
    return n;
}

}  // namespace kelvor::p4
