// The SMC number fields, move lines and count-time rules, and the decoding
// of every reply the drivers read: status, positions, counts, shutter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "instrument/drivers/SMC_common.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;
using smc::Model;

namespace {

// Short names for the two controller models that every case table below chooses between; the
// fields, move lines and decoders differ by model.
constexpr Model M9000 = Model::smc9000, M9300 = Model::smc9300;

TEST(SmcFields, WidthsAndFieldsOfNumbers) {
    struct Case {
        float x;
        int32_t width;
        const char* field;
    };
    // The width counts the integer digits of |x| rounded to thousandths, so
    // 9.9996 gets room for "10.0000"; the field itself never carries blanks.
    const Case cases[] = {{5.0f, 6, "5.0000"},          {-0.5f, 7, "-0.5000"},      {0.5f, 6, "0.5000"},
                          {123.4567f, 8, "123.4567"},   {9.99996f, 7, "10.0000"},   {9.9996f, 7, "9.9996"},
                          {-0.25f, 7, "-0.2500"},       {12.5f, 7, "12.5000"},      {0.0f, 6, "0.0000"},
                          {-0.0f, 6, "0.0000"},         {-123.4567f, 9, "-123.4567"}, {1000.0f, 9, "1000.0000"},
                          {0.99996f, 6, "1.0000"},      {-0.99996f, 7, "-1.0000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(smc::IFORMAT(c.x), c.width);
        EXPECT_EQ(smc::position_field(c.x), c.field);
    }
    // time_field keeps a single decimal, so 0.02 goes out as "0.0". That is why
    // count_time_sendable, in the next test, refuses such times.
    EXPECT_EQ(smc::time_field(1.1f), "1.1");
    EXPECT_EQ(smc::time_field(0.02f), "0.0");
    EXPECT_EQ(smc::time_field(10.0f), "10.0");
    EXPECT_EQ(smc::time_field(500.0f), "500.0");
    EXPECT_EQ(smc::int_field(200), "200");
    EXPECT_EQ(smc::int_field(-5), "-5");
    EXPECT_EQ(smc::int_field(0), "0");
    // A one-character field: 12 and -1 cannot be written in it and come out as '*'.
    EXPECT_EQ(smc::digit_field(4), '4');
    EXPECT_EQ(smc::digit_field(12), '*');
    EXPECT_EQ(smc::digit_field(-1), '*');
    // b_field is two characters wide and right-aligned. 200 and -10 need three characters and
    // become "**".
    EXPECT_EQ(smc::b_field(50), "50");
    EXPECT_EQ(smc::b_field(5), " 5");
    EXPECT_EQ(smc::b_field(-9), "-9");
    EXPECT_EQ(smc::b_field(200), "**");
    EXPECT_EQ(smc::b_field(-10), "**");
}

TEST(SmcFields, CountTimesTheControllerTakesAndTheirQuantisation) {
    // Whole tenths go out as they are; anything the one-decimal field would
    // change (or cannot hold) is not sendable.
    for (float t : {1.1f, 0.2f, 0.1f, 500.0f, 2.4f}) EXPECT_TRUE(smc::count_time_sendable(t)) << t;
    for (float t : {0.02f, 0.05f, 0.0f, -0.4f, std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::infinity()})
        EXPECT_FALSE(smc::count_time_sendable(t)) << t;

    struct Case {
        Model m;
        float in, out;
    };
    // On the 9300 a time is raised to the next whole tenth above it, even when it already is one:
    // 1.0 gives 1.1 and 0.99 gives 1.0. On the 9000 it snaps to the nearest of 0.2, 1, 2, 5, 10,
    // 100 and 500, so 3.4 gives 2 and 3.5 gives 5. Times of 0.02, zero or below pass through
    // unchanged.
    const Case cases[] = {{M9300, 1.0f, 1.1f},  {M9300, 0.99f, 1.0f},  {M9300, 2.35f, 2.4f},  {M9000, 1.0f, 1.0f},
                          {M9000, 1.6f, 2.0f},  {M9000, 3.4f, 2.0f},   {M9000, 3.5f, 5.0f},   {M9000, 7.0f, 5.0f},
                          {M9000, 12.0f, 10.0f}, {M9000, 0.3f, 0.2f},  {M9000, 140.0f, 100.0f}, {M9000, 1000.0f, 500.0f},
                          {M9000, 0.02f, 0.02f}, {M9000, 0.0f, 0.0f},  {M9000, -1.0f, -1.0f}};
    for (const Case& c : cases) {
        // Set to -99 so that a call which never writes tout fails its case.
        float tout = -99.0f;
        smc::SET_COUNTTIME(c.m, c.in, tout);
        EXPECT_FLOAT_EQ(tout, c.out) << c.in;
    }
    float tout = 0.0f;
    // A tiny positive time still returns, and whatever it leaves in tout is refused as a count
    // time.
    smc::SET_COUNTTIME(M9000, 1.0e-30f, tout);   // returns, and is no count time
    EXPECT_FALSE(smc::count_time_sendable(tout));
}

TEST(SmcFields, MoveLinesOfBothControllers) {
    test::Env env;
    // The move line takes its axis character from MNAME and its speeds from RATES of motor 2.
    MNAMCOM.MNAME(2) = '2';
    const float rates[4] = {2000, 50, 800, 200};
    for (int k = 1; k <= 4; ++k) MOTCOM.RATES(2, k) = rates[k - 1];
    struct Case {
        Model m;
        float target, travel;
        const char* line;
    };
    // The travel picks the rates. On the 9300, S is RATES 4 and A is RATES 2, while R is RATES 4
    // for travel 0.3, RATES 3 for 1 to 3, and RATES 1 at 5. On the 9000 a travel of 0.3 gets only
    // S160. From 3 to 4.99 it gets L800 and B from RATES 4, which is 200 and too wide, hence "**".
    // At 7 it gets L2000 and B50.
    const Case cases[] = {
        {M9300, 12.5f, 0.3f, "2:A12.5000S200R200A50;"},   {M9300, 12.5f, 1.0f, "2:A12.5000S200R800A50;"},
        {M9300, 12.5f, 3.0f, "2:A12.5000S200R800A50;"},   {M9300, 12.5f, 5.0f, "2:A12.5000S200R2000A50;"},
        {M9300, -0.25f, 0.0f, "2:A-0.2500S200R200A50;"},  {M9000, 12.5f, 0.3f, "2:A12.5000S160;"},
        {M9000, 12.5f, 3.0f, "2:A12.5000S500L800B**;"},   {M9000, 12.5f, 4.99f, "2:A12.5000S500L800B**;"},
        {M9000, 12.5f, 7.0f, "2:A12.5000S500L2000B50;"},
    };
    for (const Case& c : cases) EXPECT_EQ(smc::move_command(c.m, 2, c.target, c.travel), c.line);
    // Rates are truncated, and a one-digit B value stands right-aligned.
    MOTCOM.RATES(2, 3) = 801.9f;
    MOTCOM.RATES(2, 4) = 7.5f;
    // With a travel of 0.5 the 9000 line is the same S160 as before, whatever the rates now hold.
    EXPECT_EQ(smc::move_command(M9000, 2, 1.0f, 0.5f), "2:A1.0000S160;");
    EXPECT_EQ(smc::move_command(M9000, 2, 1.0f, 2.0f), "2:A1.0000S500L801B 7;");
    // On the 9300 the 7.5 of RATES 4 goes into S, truncated to 7, and R is the truncated 801.
    EXPECT_EQ(smc::move_command(M9300, 2, 1.0f, 2.0f), "2:A1.0000S7R801A50;");
}

TEST(SmcDecode, StatusReplies) {
    using End = smc::StatusReply::End;
    struct Case {
        Model m;
        std::string reply;
        int32_t axes;
        End end;
        int32_t axis;   // of the limit switch or decode error
        std::array<int32_t, 4> rest;
        int32_t ready;
    };
    // far is 97 blanks. After it the colon stands in column 98 and still decodes; one blank more
    // pushes the colon to column 99, and the reply fails.
    const std::string far(97, ' ');
    // Each case names the axes expected and what decode_status must report. That is how it ended,
    // the axis it stopped at (the last one when complete), the at-rest flags of axes 1 to 4, and
    // the ready flag. For example, 1234 is even, so its axis is not at rest, but it holds 128, so
    // it is ready.
    const Case cases[] = {
        // The last axis lacks the ready bit: all at rest, but not ready.
        {M9300, "1:1;2:129;3:1;4:1;", 4, End::complete, 4, {1, 1, 1, 1}, 0},
        {M9000, "1:1;2:129;3:1;4:1;", 4, End::complete, 4, {1, 1, 1, 1}, 0},
        {M9300, "1:129;2:129;3:129;4:129;", 4, End::complete, 4, {1, 1, 1, 1}, 1},
        {M9300, "1:128;2:0;3:1;4:129;", 4, End::complete, 4, {0, 0, 1, 1}, 1},
        {M9000, "1:1;2:9;3:1;4:1;", 4, End::limit_switch, 2, {1, 1, 0, 0}, 0},
        {M9300, "1:5;2:1;", 2, End::limit_switch, 1, {1, 0, 0, 0}, 0},
        {M9000, "1:257;", 1, End::limit_switch, 1, {0, 0, 0, 0}, 0},
        // Every digit counts: 1234 is 1024 + 128 + 64 + 16 + 2, no switch.
        {M9300, "1:1234;", 1, End::complete, 1, {0, 0, 0, 0}, 1},
        {M9300, "1: 1 ;2:;", 2, End::complete, 2, {1, 0, 0, 0}, 0},
        {M9300, "S 1:129;", 1, End::complete, 1, {1, 0, 0, 0}, 1},
        {M9000, "2:1;", 2, End::decode_error, 2, {1, 0, 0, 0}, 0},
        {M9000, "1:x;", 1, End::decode_error, 1, {0, 0, 0, 0}, 0},
        {M9000, "1;2:1;", 1, End::decode_error, 1, {0, 0, 0, 0}, 0},
        {M9000, "1:1", 1, End::decode_error, 1, {0, 0, 0, 0}, 0},
        {M9000, "1:99999999999;", 1, End::decode_error, 1, {0, 0, 0, 0}, 0},
        {M9000, far + ":1;", 1, End::complete, 1, {1, 0, 0, 0}, 0},   // colon in column 98
        {M9000, far + " :1;", 1, End::decode_error, 1, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const smc::StatusReply s = smc::decode_status(c.reply, c.axes, c.m);
        EXPECT_EQ(s.end, c.end);
        EXPECT_EQ(s.axis, c.axis);
        for (size_t k = 0; k < 4; ++k) EXPECT_EQ(s.rest[k], c.rest[k]) << k + 1;
        EXPECT_EQ(s.ready, c.ready);
    }
}

TEST(SmcDecode, PositionReplies) {
    struct Case {
        Model m;
        const char* reply;
        std::optional<float> pos;
    };
    // The 9300 reply may drop the "n:" prefix but needs its ';'. The 9000 reply needs a leading
    // sign and a unit after the digits, so "12.3456deg;" without a sign fails.
    const Case cases[] = {
        {M9300, "1:+12.3456;", 12.3456f},    {M9300, "1:-0.5;", -0.5f},           {M9300, "1:7.25;", 7.25f},
        {M9300, "7.25;", 7.25f},             {M9300, "1:-359.9999;", -359.9999f},
        // A position always has its digits and its point: nothing else is
        // taken for one (an empty field is not 0, "7" not 0.0007).
        {M9300, "1:;", std::nullopt},        {M9300, "1:+;", std::nullopt},       {M9300, "1:7;", std::nullopt},
        {M9000, "+12deg;", std::nullopt},    {M9300, "1:+12.3456", std::nullopt}, {M9300, "1:abc;", std::nullopt},
        {M9300, "1:nan;", std::nullopt},     {M9000, "+12.3456deg;", 12.3456f},   {M9000, "-3.2mm;", -3.2f},
        {M9000, "+1.5000mm;", 1.5f},         {M9000, "12.3456deg;", std::nullopt}, {M9000, "+12.3456", std::nullopt},
        // Nine characters from the sign are read.
        {M9000, "+123.4567deg;", 123.4567f}, {M9000, "+1234.5678deg;", 1234.567f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const std::optional<float> p = smc::decode_position(c.reply, c.m);
        // An assertion, so that a value on only one side stops the case before *p or *c.pos is
        // read.
        ASSERT_EQ(p.has_value(), c.pos.has_value());
        if (p) {
            EXPECT_FLOAT_EQ(*p, *c.pos);
        }
    }
}

TEST(SmcDecode, CountShutterAndEndLines) {
    // A count is read with all its digits, up to the largest the program holds.
    EXPECT_EQ(smc::decode_count("1234"), 1234);
    EXPECT_EQ(smc::decode_count(" 567 "), 567);
    EXPECT_EQ(smc::decode_count("12345678"), 12345678);
    EXPECT_EQ(smc::decode_count("123456789012"), std::nullopt);
    EXPECT_EQ(smc::decode_count("2147483647"), 2147483647);
    EXPECT_EQ(smc::decode_count("2147483648"), std::nullopt);
    EXPECT_EQ(smc::decode_count("12a"), std::nullopt);
    // A count has no sign and no blank inside it.
    EXPECT_EQ(smc::decode_count("-5"), std::nullopt);
    EXPECT_EQ(smc::decode_count("+5"), std::nullopt);
    EXPECT_EQ(smc::decode_count("24 91"), std::nullopt);
    EXPECT_EQ(smc::decode_count(""), std::nullopt);
    // CEND may follow blanks but not digits.
    EXPECT_TRUE(smc::is_count_end("CEND"));
    EXPECT_TRUE(smc::is_count_end(" CEND"));
    EXPECT_FALSE(smc::is_count_end("12CEND"));
    // decode_shutter takes any single digit as it stands, 7 included; only non-digits fail.
    EXPECT_EQ(smc::decode_shutter("1"), 1);
    EXPECT_EQ(smc::decode_shutter("0"), 0);
    EXPECT_EQ(smc::decode_shutter("7"), 7);
    EXPECT_EQ(smc::decode_shutter("x"), std::nullopt);
    EXPECT_EQ(smc::decode_shutter("OK"), std::nullopt);
    // Only the first \x03 is removed; a second one stays in the text.
    EXPECT_EQ(smc::without_etx("\x03" "1:+1.0000;"), "1:+1.0000;");
    EXPECT_EQ(smc::without_etx("\x03\x03" "5"), "\x03" "5");
}

}  // namespace
