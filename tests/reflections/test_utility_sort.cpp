/*
 * Checks SET_SORT, which fills a 1-based index ordering the first n of a key array (1 for
 * ascending), and DO_SORT, which reorders an array in place through that index, reading the index
 * backwards when given -1. Positions from n up to the array size come out zero in both the index
 * and the array. Ascending ties keep their input order, checked against std::stable_sort. Keys
 * that cannot take part are placed after the others in input order, so the index stays a full
 * permutation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "reflections/utility_sort.h"

using namespace kelvor;

TEST(UtilitySort, WorkedExampleAscendingAndReversed) {
    const float key[4] = {3.0f, 1.0f, 2.0f, 1.0f};
    int32_t indx[4];
    // The two keys of 1, at positions 2 and 4, tie and keep that order, giving 2, 4, 3, 1.
    SET_SORT(key, 4, 4, indx, 1);
    EXPECT_EQ(std::vector<int32_t>(indx, indx + 4), (std::vector<int32_t>{2, 4, 3, 1}));

    float a[4] = {3.0f, 1.0f, 2.0f, 1.0f};
    // Direction -1 reads the index from its end, 1, 3, 4, 2, so the values 3, 2, 1, 1 come out.
    DO_SORT(a, 4, 4, indx, -1);
    EXPECT_EQ(std::vector<float>(a, a + 4), (std::vector<float>{3.0f, 2.0f, 1.0f, 1.0f}));
}

TEST(UtilitySort, TailBeyondNIsCleared) {
    const float key[5] = {5.0f, 4.0f, 6.0f, 9.0f, 9.0f};
    int32_t indx[5] = {7, 7, 7, 7, 7};
    // With n 3 of size 5, the index holds 2, 1, 3 and two zeros, and DO_SORT clears the two 9s.
    SET_SORT(key, 3, 5, indx, 1);
    EXPECT_EQ(std::vector<int32_t>(indx, indx + 5), (std::vector<int32_t>{2, 1, 3, 0, 0}));
    float a[5] = {5.0f, 4.0f, 6.0f, 9.0f, 9.0f};
    DO_SORT(a, 3, 5, indx, 1);
    EXPECT_EQ(std::vector<float>(a, a + 5), (std::vector<float>{4.0f, 5.0f, 6.0f, 0.0f, 0.0f}));
}

// Ties in random keys: ascending must match std::stable_sort; the reversed
// order is the ascending index read backwards, so ties come out reversed.
TEST(UtilitySort, StableAgainstStdStableSortWithTies) {
    std::mt19937 gen(12345);
    std::uniform_int_distribution<int> dist(-4, 4);
    for (int trial = 0; trial < 50; ++trial) {
        // n runs from 1 to 50 and the keys are halves from -2 to 2, so ties are frequent; the tail
        // beyond n stays 0.
        const int n = 1 + trial % 100;
        std::vector<float> key(100, 0.0f);
        for (int i = 0; i < n; ++i) key[i] = static_cast<float>(dist(gen)) * 0.5f;
        std::vector<int32_t> indx(100);
        SET_SORT(key.data(), n, 100, indx.data(), 1);

        std::vector<int32_t> expect(n);
        std::iota(expect.begin(), expect.end(), 1);
        std::stable_sort(expect.begin(), expect.end(),
                         [&](int32_t x, int32_t y) { return key[x - 1] < key[y - 1]; });
        ASSERT_EQ(std::vector<int32_t>(indx.begin(), indx.begin() + n), expect) << "n=" << n;

        std::vector<float> a(key);
        DO_SORT(a.data(), n, 100, indx.data(), -1);
        // Reversed output is the stable ascending order read backwards, so ties come out in
        // reverse.
        for (int i = 0; i < n; ++i) ASSERT_EQ(a[i], key[expect[n - 1 - i] - 1]);
        for (int i = n; i < 100; ++i) ASSERT_EQ(a[i], 0.0f);
    }
}

// Keys that cannot take part never leave a hole in the index (a hole would
// make DO_SORT read before the array): they follow the others in order.
TEST(UtilitySort, KeysThatNeverTakePartStillGiveAPermutation) {
    const float nan = std::nanf("");
    const float key[6] = {0.0f, 2.0f, nan, 1.0f, 2.0e30f, 0.0f};
    int32_t indx[6];
    // With 0, only 1.0 and 2.0 are ordered (4, 2), and the zeros, the NaN and 2e30 follow as 1, 3,
    // 5, 6.
    SET_SORT(key, 6, 6, indx, 0);
    EXPECT_EQ(std::vector<int32_t>(indx, indx + 6), (std::vector<int32_t>{4, 2, 1, 3, 5, 6}));
    // With 1, the zeros take part (1, 6, 4, 2), and only the NaN and 2e30 follow.
    SET_SORT(key, 6, 6, indx, 1);
    EXPECT_EQ(std::vector<int32_t>(indx, indx + 6), (std::vector<int32_t>{1, 6, 4, 2, 3, 5}));
}
