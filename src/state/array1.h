// Fixed-size arrays indexed from 1, column-major, so that formulas such as
// IHLST(1,I) or SYM(I,J,K) read as written.  Every index is checked: an index
// outside the declared bounds stops the program with a message instead of
// reading or writing next to the array.
#pragma once

#include <cstddef>

namespace kelvor {

[[noreturn]] void array_index_fault(const char* what, long index, long bound);

template <class T, int N>
struct Arr1 {
    static_assert(N > 0);
    T v[N]{};

    T& operator()(int i) { check(i); return v[i - 1]; }
    const T& operator()(int i) const { check(i); return v[i - 1]; }
    T& operator[](int i) { check(i); return v[i - 1]; }
    const T& operator[](int i) const { check(i); return v[i - 1]; }

    static constexpr int size() { return N; }
    T* data() { return v; }
    const T* data() const { return v; }
    void fill(const T& x) { for (auto& e : v) e = x; }
    bool operator==(const Arr1&) const = default;

private:
    static void check(int i) { if (i < 1 || i > N) array_index_fault("Arr1", i, N); }
};

// R rows by C columns, stored column by column.
template <class T, int R, int C>
struct Arr2 {
    static_assert(R > 0 && C > 0);
    T v[R * C]{};

    T& operator()(int i, int j) { check(i, j); return v[(i - 1) + (j - 1) * R]; }
    const T& operator()(int i, int j) const { check(i, j); return v[(i - 1) + (j - 1) * R]; }

    static constexpr int rows() { return R; }
    static constexpr int cols() { return C; }
    T* data() { return v; }
    const T* data() const { return v; }
    // Column j as a pointer to R consecutive elements.
    T* col(int j) { check(1, j); return v + (j - 1) * R; }
    const T* col(int j) const { check(1, j); return v + (j - 1) * R; }
    void fill(const T& x) { for (auto& e : v) e = x; }
    bool operator==(const Arr2&) const = default;

private:
    static void check(int i, int j) {
        if (i < 1 || i > R) array_index_fault("Arr2 row", i, R);
        if (j < 1 || j > C) array_index_fault("Arr2 column", j, C);
    }
};

template <class T, int A, int B, int C>
struct Arr3 {
    static_assert(A > 0 && B > 0 && C > 0);
    T v[A * B * C]{};

    T& operator()(int i, int j, int k) { check(i, j, k); return v[(i - 1) + (j - 1) * A + (k - 1) * A * B]; }
    const T& operator()(int i, int j, int k) const { check(i, j, k); return v[(i - 1) + (j - 1) * A + (k - 1) * A * B]; }

    T* data() { return v; }
    const T* data() const { return v; }
    void fill(const T& x) { for (auto& e : v) e = x; }
    bool operator==(const Arr3&) const = default;

private:
    static void check(int i, int j, int k) {
        if (i < 1 || i > A) array_index_fault("Arr3 first index", i, A);
        if (j < 1 || j > B) array_index_fault("Arr3 second index", j, B);
        if (k < 1 || k > C) array_index_fault("Arr3 third index", k, C);
    }
};

}  // namespace kelvor
