/*
 * Checks that the fixed-size arrays index from 1 in column-major order, first index fastest, and
 * that an index outside its bounds stops the program.
 */
#include "state/array1.h"

#include <gtest/gtest.h>

using kelvor::Arr1;
using kelvor::Arr2;
using kelvor::Arr3;

TEST(Array1, OneBasedColumnMajor) {
    Arr2<float, 3, 100> ih;
    ih(1, 2) = 5.f;
    ih(3, 1) = 7.f;
    EXPECT_EQ(ih.data()[3], 5.f);  // (1,2) follows the three rows of column 1
    EXPECT_EQ(ih.data()[2], 7.f);
    EXPECT_EQ(ih.col(2)[0], 5.f);

    Arr3<float, 3, 3, 49> sym;
    sym(2, 3, 2) = 1.f;
    // Element (2,3,2) lies at offset 1 + 2*3 + 1*9 = 16: each index less one, times the product of
    // the extents before it.
    EXPECT_EQ(sym.data()[1 + 2 * 3 + 1 * 9], 1.f);

    Arr1<int, 4> a;
    a(4) = 9;
    EXPECT_EQ(a[4], 9);
    EXPECT_EQ(a.data()[3], 9);
}

TEST(Array1DeathTest, IndexOutsideBoundsStops) {
    Arr1<int, 10> a;
    EXPECT_DEATH(a(0) = 1, "outside 1..10");
    EXPECT_DEATH(a(11) = 1, "outside 1..10");
    Arr2<float, 3, 100> m;
    EXPECT_DEATH(m(1, 101) = 1, "column");
}
