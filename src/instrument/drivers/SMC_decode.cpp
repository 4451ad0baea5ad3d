// Number fields of the SMC command strings and the decoding of the
// controllers' replies: pure text work, no port and no state.
#include <cmath>

#include "orientation/steps_and_limits.h"
#include "instrument/drivers/SMC_common.h"
#include "kit/fixed_columns.h"
#include "kit/fortran_format.h"
#include "kit/number_text.h"

namespace kelvor::smc {

namespace {

constexpr char ETX = '\x03';

// The field without the blanks a right-aligned field may begin with: the
// controllers take numbers without blanks.
std::string unpadded(std::string s) {
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
}

// An integer field read as a Fortran Iw field: blanks ignored, an empty
// field is 0; anything else that is not an integer is no number.
std::optional<int32_t> integer_field(std::string_view text) {
    FixedReader r(text);
    const int32_t v = r.i(std::max<int>(1, static_cast<int>(text.size())));
    if (!r.ok()) return std::nullopt;
    return v;
}

}  // namespace

int32_t IFORMAT(float x) {
    int32_t n = 0;
    if (!std::isfinite(x) || std::trunc(x) == 0.0f) {
        n = 1;
    } else {
        // The integer part's digits, counted on |x| rounded to thousandths.
        double k = std::round(static_cast<double>(std::fabs(x) * 1000.0f));
        while (k >= 1000.0) {
            ++n;
            k = std::floor(k / 10.0);
        }
    }
    if (x < 0.0f) ++n;
    return n + 5;
}

std::string position_field(float x) {
    if (x == 0.0f) x = 0.0f;   // no sign on a negative zero
    return unpadded(fmt_f(x, IFORMAT(x), 4));
}

std::string time_field(float t) {
    if (t == 0.0f) t = 0.0f;
    return unpadded(fmt_f(t, IFORMAT(t) - 3, 1));
}

std::string int_field(int32_t i) { return fmt_i(i, JFORMAT(i)); }

char digit_field(int32_t v) { return v >= 0 && v <= 9 ? static_cast<char>('0' + v) : '*'; }

std::string b_field(int32_t v) { return fmt_i(v, 2); }

bool count_time_sendable(float t) {
    if (!std::isfinite(t) || t <= 0.0f) return false;
    const std::string field = time_field(t);
    float sent = 0.0f;
    if (field.find('*') != std::string::npos || !parse_real(field, 0, sent)) return false;
    return std::fabs(sent - t) < 0.005f * std::max(1.0f, t) && sent > 0.0f;
}

StatusReply decode_status(std::string_view reply, int32_t naxes, Model m) {
    static constexpr int32_t BITS_9300[] = {1024, 512, 256, 128, 64, 32, 16, 8, 4, 2};
    static constexpr int32_t BITS_9000[] = {128, 64, 32, 16, 8, 4, 2};
    StatusReply out;
    std::string buf(reply);
    naxes = std::min<int32_t>(naxes, static_cast<int32_t>(out.rest.size()));
    for (int32_t j = 1; j <= naxes; ++j) {
        out.axis = j;
        // Positions counted from 1 as the controller's manual counts columns.
        const size_t colon = buf.find(':');
        const size_t semi = buf.find(';');
        const size_t p = colon == std::string::npos ? 0 : colon + 1;
        const size_t e = semi == std::string::npos ? 0 : semi + 1;
        if (p == 0 || p > 98 || e <= p || e > 100) {
            out.end = StatusReply::End::decode_error;
            return out;
        }
        const std::optional<int32_t> value = integer_field(std::string_view(buf).substr(p, e - p - 1));
        if (!value) {
            out.end = StatusReply::End::decode_error;
            return out;
        }
        buf[p - 1] = ' ';
        buf[e - 1] = ' ';

        int32_t s = *value;
        bool limit = false, ready = false;
        auto take = [&](int32_t bit) {
            if (s < bit) return;
            s -= bit;
            if (bit == 8 || bit == 4) limit = true;
            if (bit == 128) ready = true;
        };
        if (m == Model::smc9300)
            for (int32_t bit : BITS_9300) take(bit);
        else
            for (int32_t bit : BITS_9000) take(bit);
        if (m == Model::smc9300) out.ready = ready ? 1 : 0;
        out.rest[static_cast<size_t>(j - 1)] = s == 1 ? 1 : 0;
        out.decoded = j;
        if (limit) {
            out.end = StatusReply::End::limit_switch;
            return out;
        }
    }
    out.end = StatusReply::End::complete;
    return out;
}

std::optional<float> decode_position(std::string_view reply, Model m) {
    size_t e = std::string_view::npos;
    if (m == Model::smc9300) {
        e = reply.find(';');
    } else {
        e = reply.find("mm;");
        if (e == std::string_view::npos) e = reply.find("deg;");
    }
    if (e == std::string_view::npos) return std::nullopt;
    const std::string_view before = reply.substr(0, e);
    size_t p = before.find('-');
    if (p == std::string_view::npos) p = before.find('+');
    if (p == std::string_view::npos) {
        // The SMC9000 always signs its positions.
        if (m == Model::smc9000) return std::nullopt;
        const size_t colon = before.find(':');
        p = colon == std::string_view::npos ? 0 : colon + 1;
    }
    // The controllers write every position with its point: a number
    // without one, or without a digit, is a reply cut or spoilt on its way.
    const std::string_view number = before.substr(p, 9);
    if (number.find('.') == std::string_view::npos ||
        number.find_first_of("0123456789") == std::string_view::npos)
        return std::nullopt;
    FixedReader r(before.substr(p));
    const float v = r.f(9, 4);
    if (!r.ok()) return std::nullopt;
    return v;
}

std::optional<int32_t> decode_count(std::string_view line) {
    // Digits, with blanks around them at most: a count has no sign.
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::nullopt;
    const size_t last = line.find_last_not_of(' ');
    for (size_t k = first; k <= last; ++k)
        if (line[k] < '0' || line[k] > '9') return std::nullopt;
    return integer_field(line);
}

bool is_count_end(std::string_view line) { return line.substr(0, 5).find("CEND") != std::string_view::npos; }

std::optional<int32_t> decode_shutter(std::string_view reply) {
    if (reply.size() != 1) return std::nullopt;
    return integer_field(reply);
}

std::string without_etx(std::string_view reply) {
    if (!reply.empty() && reply.front() == ETX) reply.remove_prefix(1);
    return std::string(reply);
}

}  // namespace kelvor::smc
