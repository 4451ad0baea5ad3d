// The free-format reader against gfortran's list-directed READ.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "kit/list_input.h"

using namespace kelvor;

namespace {

struct ListCase {
    const char* text;
    char kind;    // 'I' three integers, 'F' three floats, 'D' two doubles
    double v[3];  // what the variables hold afterwards, preset -7 -8 -9
    int ios;      // gfortran IOSTAT: 0, -1 end of record, > 0 error
};
struct ListTextCase {
    const char* text;
    const char* v[2];  // preset XX YY
    int ios;
};

// list_table.inc: gfortran gen/list_table.f90 -o /tmp/lt && /tmp/lt > list_table.inc
#include "list_table.inc"

void expect_status(const ListReadResult& r, int ios, const char* text) {
    EXPECT_EQ(r.error, ios > 0) << "'" << text << "'";
    EXPECT_EQ(r.ran_out, ios < 0) << "'" << text << "'";
}

// Same value and same sign of zero.
template <class T>
bool same(T a, T b) { return a == b && std::signbit(a) == std::signbit(b); }

}  // namespace

TEST(ListInput, NumbersAsGfortranReadsThem) {
    for (const auto& c : kListCases) {
        if (c.kind == 'I') {
            int32_t v[3] = {-7, -8, -9};
            expect_status(list_read(c.text, {&v[0], &v[1], &v[2]}), c.ios, c.text);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(v[k], static_cast<int32_t>(c.v[k])) << "'" << c.text << "' #" << k;
        } else if (c.kind == 'F') {
            float v[3] = {-7, -8, -9};
            expect_status(list_read_array(c.text, v), c.ios, c.text);
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(same(v[k], static_cast<float>(c.v[k]))) << "'" << c.text << "' #" << k << ": " << v[k];
        } else {
            double v[2] = {-7, -8};
            expect_status(list_read(c.text, {&v[0], &v[1]}), c.ios, c.text);
            for (int k = 0; k < 2; ++k) EXPECT_TRUE(same(v[k], c.v[k])) << "'" << c.text << "' #" << k << ": " << v[k];
        }
    }
}

TEST(ListInput, TextsAsGfortranReadsThem) {
    for (const auto& c : kListTextCases) {
        std::string a = "XX", b = "YY";
        expect_status(list_read(c.text, {&a, &b}), c.ios, c.text);
        EXPECT_EQ(a, c.v[0]) << "'" << c.text << "'";
        EXPECT_EQ(b, c.v[1]) << "'" << c.text << "'";
    }
}

// gfortran reads these (NaN, Infinity, overflow to Infinity, "." as 0, and
// its semicolon separator); the program never takes a non-finite number from
// text, so here they are unreadable and leave their variable unchanged.
TEST(ListInput, RefusesWhatGfortranLetsThrough) {
    const char* floats[] = {"nan 1", "NaN 1", "inf 1", "Infinity 1", "-inf 1", "1e39 1",
                            "3.4028236e38 1", "1e2147483648 1", ". 1", ".e5 1", "+ 1"};
    for (const char* t : floats) {
        float a = -7, b = -8;
        const auto r = list_read(t, {&a, &b});
        EXPECT_TRUE(r.error) << t;
        EXPECT_EQ(r.taken, 0) << t;
        EXPECT_EQ(a, -7.0f) << t;
    }
    double d = -7;
    EXPECT_TRUE(list_read("1d309", {&d}).error);
    EXPECT_TRUE(list_read("-1e400", {&d}).error);
    EXPECT_EQ(d, -7.0);
    int32_t i = -7, j = -8;
    EXPECT_TRUE(list_read("1;2", {&i, &j}).error);
    EXPECT_EQ(i, -7);
}

TEST(ListInput, TellsHowManyValuesItTookAndWhy) {
    struct Case {
        const char* text;
        int taken;
        bool error, slash, ran_out;
    };
    const Case cases[] = {
        {"2 1 0 -1 1", 5, false, false, false},
        {"2 1 0 -1", 4, false, false, true},  // a missing trailing value stays unchanged
        {"2 1 / 7 7", 2, false, true, false},
        {"2,,,-1,1", 3, false, false, false},
        {"2 1 x 1 1", 2, true, false, false},
        {"2 1 0.5 1 1", 2, true, false, false},  // a real for an integer
        {"5*3", 5, false, false, false},
        {"", 0, false, false, true},
    };
    for (const auto& c : cases) {
        int32_t n = 0, h = 0, k = 0, use = 9;
        float l = 0;
        const auto r = list_read(c.text, {&n, &h, &k, &l, &use});
        EXPECT_EQ(r.taken, c.taken) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
        EXPECT_EQ(r.ok(), !c.error) << c.text;
        EXPECT_EQ(r.ended_by_slash, c.slash) << c.text;
        EXPECT_EQ(r.ran_out, c.ran_out) << c.text;
    }
    // Mixed targets keep their own types; earlier values stay after an error.
    int32_t n = 0;
    double w = 0;
    std::string name = "old";
    float rest[2] = {1, 1};
    EXPECT_TRUE(list_read("3 0.25 'CU K' 7 bad", {&n, &w, &name, &rest[0], &rest[1]}).error);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(w, 0.25);
    EXPECT_EQ(name, "CU K");
    EXPECT_EQ(rest[0], 7.0f);
    EXPECT_EQ(rest[1], 1.0f);
}
