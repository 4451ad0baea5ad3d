// Array arguments of the angle, cell and matrix routines.  A caller holds a
// setting, a vector or a matrix in many ways: a whole Arr1 (CANGL), one column
// of a list array (ANGLST.col(i)), a local C array.  These small views accept
// all of them without copying, so a routine that writes back into its
// argument (CALCH zeroes tiny angles) writes into the caller's own storage.
// Indices are 1-based and checked, like the arrays themselves.
#pragma once

#include "state/array1.h"

namespace kelvor {

// N consecutive 4-byte reals, writable.
template <int N>
class RealsRef {
public:
    RealsRef(float* p) : p_(p) {}
    template <int M>
        requires(M >= N)
    RealsRef(Arr1<float, M>& a) : p_(a.data()) {}

    float& operator()(int i) const { check(i); return p_[i - 1]; }
    float* data() const { return p_; }

private:
    static void check(int i) { if (i < 1 || i > N) array_index_fault("real vector argument", i, N); }
    float* p_;
};

// N consecutive 4-byte reals, read only.
template <int N>
class RealsCref {
public:
    RealsCref(const float* p) : p_(p) {}
    template <int M>
        requires(M >= N)
    RealsCref(const Arr1<float, M>& a) : p_(a.data()) {}
    RealsCref(RealsRef<N> r) : p_(r.data()) {}

    float operator()(int i) const { check(i); return p_[i - 1]; }
    const float* data() const { return p_; }

private:
    static void check(int i) { if (i < 1 || i > N) array_index_fault("real vector argument", i, N); }
    const float* p_;
};

// A 3 by 3 matrix of 4-byte reals stored by columns, writable.
class Mat3Ref {
public:
    Mat3Ref(float* p) : p_(p) {}
    Mat3Ref(Arr2<float, 3, 3>& m) : p_(m.data()) {}

    float& operator()(int i, int j) const { check(i, j); return p_[(i - 1) + (j - 1) * 3]; }
    float* data() const { return p_; }

private:
    static void check(int i, int j) {
        if (i < 1 || i > 3) array_index_fault("matrix argument row", i, 3);
        if (j < 1 || j > 3) array_index_fault("matrix argument column", j, 3);
    }
    float* p_;
};

// A 3 by 3 matrix of 4-byte reals stored by columns, read only.
class Mat3Cref {
public:
    Mat3Cref(const float* p) : p_(p) {}
    Mat3Cref(const Arr2<float, 3, 3>& m) : p_(m.data()) {}
    Mat3Cref(Mat3Ref m) : p_(m.data()) {}

    float operator()(int i, int j) const { check(i, j); return p_[(i - 1) + (j - 1) * 3]; }
    const float* data() const { return p_; }

private:
    static void check(int i, int j) {
        if (i < 1 || i > 3) array_index_fault("matrix argument row", i, 3);
        if (j < 1 || j > 3) array_index_fault("matrix argument column", j, 3);
    }
    const float* p_;
};

}  // namespace kelvor
