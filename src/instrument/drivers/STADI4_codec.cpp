/*
 * Translates the STADI4 interface's line contents without touching the port: step counts to and
 * from six hexadecimal digits, the verdict on a reply to a command, and the splitting of position
 * and count lines into fields. hex6_value is the one field parser. position_steps and count_values
 * cut a line into six-character fields and pass each to it, and only position_steps adds signs
 * through signed_steps. judge_reply reads at most the command's first two characters and the
 * reply's first four.
 */
#include "instrument/drivers/STADI4_codec.h"

#include "kit/fixed_columns.h"
#include "kit/fortran_format.h"

namespace kelvor::stadi4 {

namespace {

constexpr std::string_view DIGITS = "0123456789ABCDEF";
constexpr std::string_view TRY_AGAIN = " Trying again";

bool printable(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 32 && code <= 126;
}

// Gives -1 for any character outside 0-9 and A-F, lower-case letters included, and this is what
// makes hex6_value refuse a field.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Judgement failure(std::string text, int32_t code = 0) { return {Verdict::failed, std::move(text), code}; }

std::string got_ir00(std::string_view command) {
    return Line("Got IR00 from interface in response to  sending")
        .i(static_cast<long long>(command.size()), 3)
        .a(" characters: ")
        .a(command)
        .a(TRY_AGAIN)
        .str();
}

}  // namespace

// A negative n is first moved up by HEX_OFFSET and then cut to 24 bits. For example, -1 becomes
// 16777214, which is "FFFFFE", and 300 becomes "00012C". Each digit is the quotient by a falling
// power of 16.
std::string hex6(int32_t n) {
    long long x = n < 0 ? static_cast<long long>(HEX_OFFSET) + n : n;
    x &= 0xFFFFFF;
    std::string s(FIELD, '0');
    long long d = 1048576;   // 16 to the fifth
    for (int k = 0; k < FIELD; ++k, d /= 16) {
        s[static_cast<size_t>(k)] = DIGITS[static_cast<size_t>(x / d)];
        x %= d;
    }
    return s;
}

std::optional<int32_t> hex6_value(std::string_view six) {
    if (six.size() != static_cast<size_t>(FIELD)) return std::nullopt;
    int32_t v = 0;
    int32_t weight = 1;
    // Reads right to left while the weight grows by 16, so "00012C" gives 12 + 2*16 + 1*256 = 300.
    // The largest value, FFFFFF, still fits in int32.
    for (size_t k = six.size(); k-- > 0; weight *= 16) {
        const int d = digit_value(six[k]);
        if (d < 0) return std::nullopt;
        v += d * weight;
    }
    return v;
}

// For example, FFFFFE (16777214) lies above 145000, so it becomes 16777214 - 16777215 = -1.
int32_t signed_steps(int32_t value) { return value > NEGATIVE_ABOVE ? value - HEX_OFFSET : value; }

std::string_view without_leading_junk(std::string_view reply) {
    size_t k = 0;
    while (k < reply.size() && !printable(reply[k])) ++k;
    return reply.substr(k);
}

Judgement judge_reply(std::string_view command, std::string_view reply) {
    const long long nret = static_cast<long long>(reply.size());
    if (nret == 0) return failure("Interface returned zero characters" + std::string(TRY_AGAIN));
    // Length is checked first, so every later substr of four characters has them.
    if (nret < 4)
        return failure(Line("Interface returned only ").i(nret, 1).a(" characters ").a(reply).a(TRY_AGAIN).str());
    if (command.substr(0, 2) == "XX") {
        if (reply.substr(0, 4) == "IR00") return failure(got_ir00(command));
        return {Verdict::accepted, "", 0};
    }
    if (reply.substr(0, 2) != "IR")
        return failure(Line("Unexpected response from interface. Sent:")
                           .a(command)
                           .a(" Returned")
                           .i(nret, 3)
                           .a(" characters: ")
                           .a(reply)
                           .a(TRY_AGAIN)
                           .str());
    if (reply.substr(2, 2) == "OK") return {Verdict::accepted, "", 0};
    // The two characters after "IR" must read as an integer. Text that does not is a failure with
    // code 0.
    FixedReader r(reply.substr(2, 2));
    const int32_t code = r.i(2);
    if (!r.ok()) return failure("Error reading error code from interface: " + std::string(reply) + "Trying again");
    // IR05 to IR09 are accepted but keep their code, so "IR06" gives accepted with code 6.
    if (code >= 5 && code <= 9) return {Verdict::accepted, "", code};
    if (code >= 1 && code <= 4)
        return {Verdict::limit_switch, Line(" *****Limit switch active for drive ").i(code, 1).str(), code};
    if (code == 0) return failure(got_ir00(command), code);
    return failure(Line("Got error ")
                       .i(code, 2)
                       .a(" from interface in response to")
                       .a("  sending")
                       .i(static_cast<long long>(command.size()), 3)
                       .a(" characters: ")
                       .a(command)
                       .a(TRY_AGAIN)
                       .str(),
                   code);
}

std::optional<std::array<int32_t, 4>> position_steps(std::string_view line) {
    // A single bad field rejects the whole line, so no partial positions come back.
    if (line.size() != 4 * static_cast<size_t>(FIELD)) return std::nullopt;
    std::array<int32_t, 4> steps{};
    for (size_t i = 0; i < 4; ++i) {
        const std::optional<int32_t> v = hex6_value(line.substr(i * FIELD, FIELD));
        if (!v) return std::nullopt;
        steps[i] = signed_steps(*v);
    }
    return steps;
}

std::optional<std::vector<int32_t>> count_values(std::string_view line, int n) {
    // Counts are not given signs, unlike positions.
    if (n < 1 || n > 4 || line.size() != static_cast<size_t>(FIELD * n)) return std::nullopt;
    std::vector<int32_t> counts;
    for (int i = 0; i < n; ++i) {
        const std::optional<int32_t> v = hex6_value(line.substr(static_cast<size_t>(i * FIELD), FIELD));
        if (!v) return std::nullopt;
        counts.push_back(*v);
    }
    return counts;
}

}  // namespace kelvor::stadi4
