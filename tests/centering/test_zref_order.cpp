// The measuring order of the ordered eight-position series.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "centering/Zref_order.h"

using namespace kelvor;

namespace {

struct Table {
    std::unique_ptr<ZrefTable> angles = std::make_unique<ZrefTable>();
    std::unique_ptr<ZrefTable> before = std::make_unique<ZrefTable>();
    ZrefOrder ip;
    int32_t ntot = 0;

    // A row of the table: its 2theta numbers it, so rows can be told apart.
    void add(float chi, float phi) {
        ++ntot;
        const float row[4] = {static_cast<float>(ntot), 0.5f, chi, phi};
        for (int j = 1; j <= 4; ++j) (*angles)(ntot, j) = (*before)(ntot, j) = row[j - 1];
    }
    std::vector<int32_t> order(int32_t mode) {
        order_zref_settings(mode, ntot, *angles, ip);
        std::vector<int32_t> v;
        for (int n = 1; n <= ntot; ++n) {
            v.push_back(ip(n));
            for (int j = 1; j <= 4; ++j)
                EXPECT_EQ((*angles)(n, j), (*before)(ip(n), j)) << "row " << n << " holds the row it names";
        }
        return v;
    }
};

TEST(ZrefOrder, ChiOrderKeepsEqualChiInTableOrder) {
    Table t;
    for (float chi : {10.f, 10.f, -170.f, -170.f, 170.f, 170.f, -10.f, -10.f}) t.add(chi, 0.0f);
    EXPECT_EQ(t.order(1), (std::vector<int32_t>{3, 4, 7, 8, 1, 2, 5, 6}));
}

TEST(ZrefOrder, PhiOrderThenChiInEachHalf) {
    Table t;
    // Two reflections: phi 100 and 280 for the first, 30 and 210 for the second.
    const float chi1[8] = {40, 40, -140, -140, 140, 140, -40, -40};
    const float chi2[8] = {-15, -15, 165, 165, -165, -165, 15, 15};
    for (int s = 0; s < 8; ++s) t.add(chi1[s], s < 4 ? 100.0f : 280.0f);
    for (int s = 0; s < 8; ++s) t.add(chi2[s], s < 4 ? 30.0f : 210.0f);
    // The lower half of phi (30 and 100) first, by chi; then 210 and 280 by chi.
    EXPECT_EQ(t.order(2), (std::vector<int32_t>{3, 4, 9, 10, 1, 2, 11, 12, 13, 14, 7, 8, 15, 16, 5, 6}));
    for (int n = 1; n <= 16; ++n) EXPECT_EQ(t.ip(n), static_cast<int32_t>((*t.angles)(n, 1)));
}

TEST(ZrefOrder, TableOrderOtherwise) {
    Table t;
    for (float chi : {10.f, -10.f, 5.f, 0.f, 1.f, 2.f, 3.f, 4.f}) t.add(chi, 0.0f);
    EXPECT_EQ(t.order(0), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
