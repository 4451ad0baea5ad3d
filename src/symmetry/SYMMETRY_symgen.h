// The space-group symbol interpreter SYMGEN and the pieces its crystal
// systems share.  Only SYMMETRY (and the tests) call SYMGEN; the rest of the
// program reads the result from SYMCOM.
#pragma once

#include <cstdint>
#include <string_view>

#include "state/array1.h"

namespace kelvor {

inline constexpr int SYMGEN_MAX_OPS = 24;

// The interpreter's result: operators 1..NSYM, operator o mapping x to
// x'(i) = sum_j SS(o,i,j) x(j) + TS(o,i).  The inversion of a centric group
// (ICENT 1, centre at the origin) and the lattice centring are not listed.
struct symgen_table {
    Arr3<int32_t, SYMGEN_MAX_OPS, 3, 3> SS;
    Arr2<float, SYMGEN_MAX_OPS, 3> TS;
    int32_t NSYM = 1;
    int32_t ICENT = 0;
};

// Interprets a lower-case Hermann-Mauguin symbol (at most 20 characters are
// read; a shorter text counts as blank-padded).  Always yields at least the
// identity; reports nothing.
symgen_table SYMGEN(std::string_view SYMBOL);

namespace symgen_detail {

// The symbol as read: lattice character and number, and up to three fields
// of up to four characters (blank where nothing was read).
struct reading {
    char lattice = ' ';
    int ilat = 0;      // 1..7 for P A B C F I R, 0 for anything else
    int nfield = 0;    // fields that fit the table (surplus ones are dropped)
    char fld[3][4] = {{' ', ' ', ' ', ' '}, {' ', ' ', ' ', ' '}, {' ', ' ', ' ', ' '}};

    // Character n (1..4) of field f (1..3).
    char at(int f, int n) const { return fld[f - 1][n - 1]; }
    bool begins(int f, char c) const { return at(f, 1) == c; }
    bool has(int f, char c) const {
        for (int n = 1; n <= 4; ++n)
            if (at(f, n) == c) return true;
        return false;
    }
};

enum lattice_number { LAT_P = 1, LAT_A, LAT_B, LAT_C, LAT_F, LAT_I, LAT_R };

// Sets operator o to the rotation whose rows are given and a zero translation.
void set_rotation(symgen_table& t, int o, const int (&rows)[3][3]);

// Operator o := the generator (E, TE) applied after operator p: rotation
// E R_p, translation TE + E t_p (left unreduced; the interpreter reduces
// every translation at the end).
void apply_after(symgen_table& t, int o, const int (&E)[3][3], const float (&TE)[3], int p);

// Operators i+N, i = 1..N: the generator (E, TE) applied after operator i.
void product_with(symgen_table& t, const int (&E)[3][3], const float (&TE)[3], int N);

void make_tetragonal(const reading& r, symgen_table& t);
void make_trigonal_hexagonal(const reading& r, symgen_table& t);
void make_cubic(const reading& r, symgen_table& t);

}  // namespace symgen_detail
}  // namespace kelvor
