// Reading a Hermann-Mauguin symbol, choosing the crystal system, and the
// operators of the triclinic, monoclinic and orthorhombic systems.  The
// operator set always has the inversion centre (if any) at the origin.
#include "symmetry/SYMMETRY_symgen.h"

namespace kelvor {
namespace symgen_detail {

// Row i of rows lands in SS(o,i+1,...) because the table counts from 1, and the translation of
// operator o is cleared with it.
void set_rotation(symgen_table& t, int o, const int (&rows)[3][3]) {
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) t.SS(o, i, j) = rows[i - 1][j - 1];
        t.TS(o, i) = 0.0f;
    }
}

void apply_after(symgen_table& t, int o, const int (&E)[3][3], const float (&TE)[3], int p) {
    // The product is built in these local arrays and copied only at the end, so o may equal p
    // without reading a half-written operator; e.g. E = diag(-1,1,-1), TE = (0,1/2,0) after the
    // identity gives that rotation and (0,1/2,0).
    int rot[3][3];
    float tr[3];
    for (int j = 1; j <= 3; ++j) {
        for (int k = 1; k <= 3; ++k) {
            int s = 0;
            for (int m = 1; m <= 3; ++m) s += E[j - 1][m - 1] * t.SS(p, m, k);
            rot[j - 1][k - 1] = s;
        }
        float s = TE[j - 1];
        for (int k = 1; k <= 3; ++k) s += static_cast<float>(E[j - 1][k - 1]) * t.TS(p, k);
        tr[j - 1] = s;
    }
    for (int j = 1; j <= 3; ++j) {
        for (int k = 1; k <= 3; ++k) t.SS(o, j, k) = rot[j - 1][k - 1];
        t.TS(o, j) = tr[j - 1];
    }
}

// Doubles the list from 1..N into N+1..2N; NSYM is not changed here, and 2N must stay within
// SYMGEN_MAX_OPS.
void product_with(symgen_table& t, const int (&E)[3][3], const float (&TE)[3], int N) {
    for (int i = 1; i <= N; ++i) apply_after(t, i + N, E, TE, i);
}

namespace {

// The position plus one is the lattice number, so this order matches lattice_number: P 1 up to R
// 7.
constexpr char IBRA[7] = {'P', 'A', 'B', 'C', 'F', 'I', 'R'};

// A lower-case letter is folded first, so 'c' gives 4 as 'C' does; any other character gives 0.
int lattice_number_of(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (int n = 0; n < 7; ++n)
        if (IBRA[n] == c) return n + 1;
    return 0;
}

// Lattice character, fields and the "/" flag.  The character right after the
// lattice character starts field 1 even without a blank ("p21/c").
reading read_symbol(std::string_view SYMBOL, int32_t& centric) {
    reading r;
    bool have_lattice = false;
    bool in_field = false;
    int count = 0;  // fields begun, surplus ones included
    int pos = 0;
    // Only the first 20 characters count; past the end, and at a NUL, a blank is used, which ends
    // the current field.
    for (int i = 0; i < 20; ++i) {
        char c = i < static_cast<int>(SYMBOL.size()) ? SYMBOL[i] : ' ';
        if (c == '\0') c = ' ';
        // A '/' anywhere, even as the lattice character, sets the flag; it is never cleared here,
        // so the caller starts it at 0.
        if (c == '/') centric = 1;
        if (c == ' ') {
            in_field = false;
            continue;
        }
        if (!have_lattice) {
            have_lattice = true;
            r.lattice = c;
            r.ilat = lattice_number_of(c);
            continue;
        }
        // For "p21/c": 'p' is the lattice, then '2', '1', '/', 'c' fill field 1 as "21/c", and the
        // flag is set.
        if (!in_field) {
            in_field = true;
            ++count;
            pos = 0;
        }
        ++pos;
        // Surplus fields and characters do not fit the table and are dropped.
        if (count <= 3 && pos <= 4) r.fld[count - 1][pos - 1] = c;
    }
    // count also counts dropped fields, so it is clamped to the three stored.
    r.nfield = count < 3 ? count : 3;
    return r;
}

void make_triclinic(const reading& r, symgen_table& t) {
    // Only the identity is listed; a field 1 such as "-1" makes the group centric.
    t.NSYM = 1;
    if (r.begins(1, '-')) t.ICENT = 1;
}

void make_monoclinic(const reading& r, symgen_table& t) {
    // u is the last field not beginning with '1', the unique axis; for "p 1 21/c 1" it is 2.
    int u = 0;
    for (int f = 1; f <= 3; ++f)
        if (!r.begins(f, '1')) u = f;
    // Every field begins with "1" (as in "p 1 1 1"): no unique axis, so the
    // symbol is taken as triclinic.
    if (u == 0) {
        t.NSYM = 1;
        return;
    }
    t.NSYM = 2;
    int rows[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    const bool twofold = r.begins(u, '2');
    // A twofold axis is diag(-1,-1,-1) with +1 on axis u; anything else is a mirror perpendicular
    // to u, e.g. u = 2 gives diag(1,-1,1).
    for (int i = 0; i < 3; ++i) rows[i][i] = twofold ? -1 : 1;
    rows[u - 1][u - 1] = twofold ? 1 : -1;
    set_rotation(t, 2, rows);

    // A "21" in field f adds 1/2 along f; a, b and c add 1/2 along that axis; n adds 1/2 along
    // both axes other than f. "p 1 21/c 1" gets (0,1/2,1/2).
    for (int f = 1; f <= 3; ++f) {
        if (r.at(f, 1) == '2' && r.at(f, 2) == '1') t.TS(2, f) = 0.5f;
        for (int n = 1; n <= 4; ++n) {
            switch (r.at(f, n)) {
            case 'a': t.TS(2, 1) = 0.5f; break;
            case 'b': t.TS(2, 2) = 0.5f; break;
            case 'c': t.TS(2, 3) = 0.5f; break;
            case 'n':
                for (int i = 1; i <= 3; ++i)
                    if (i != f) t.TS(2, i) = 0.5f;
                break;
            default: break;
            }
        }
    }
}

// 1→2→3→1 and back: 1→3, 2→1, 3→2.
int next_axis(int f) { return f % 3 + 1; }
int axis_before(int f) { return f == 1 ? 3 : f - 1; }

// The origin shift that puts the inversion centre of a centred, centric
// orthorhombic group at the origin.
void orthorhombic_origin_shift(const reading& r, symgen_table& t) {
    // P and F lattices take no shift; SH starts at 1/4 on each axis, and NMA marks the fields that
    // hold an 'm'.
    if (r.ilat == LAT_P || r.ilat == LAT_F) return;
    float SH[3] = {0.25f, 0.25f, 0.25f};
    int NMA[3] = {0, 0, 0};
    int M = 0;
    for (int f = 1; f <= 3; ++f)
        if (r.has(f, 'm')) {
            NMA[f - 1] = 1;
            ++M;
        }
    // No mirror field, or three, means no shift.
    if (M == 0 || M == 3) return;
    if (r.ilat == LAT_I) {
        if (M != 2) return;
    } else if (r.ilat == LAT_A || r.ilat == LAT_B || r.ilat == LAT_C) {
        // q is the centring axis (A 1, B 2, C 3); a mirror in that field means no shift, and
        // otherwise the shift along q is zero.
        const int q = r.ilat - LAT_A + 1;
        if (NMA[q - 1] == 1) return;
        SH[q - 1] = 0.0f;
    } else {
        return;  // R or an unknown lattice letter: no shift axis
    }
    // Each translation becomes t + (I − R)·SH; a twofold about x, diag(1,-1,-1), with SH
    // (1/4,1/4,1/4) gains (0,1/2,1/2).
    for (int o = 1; o <= t.NSYM; ++o)
        for (int j = 1; j <= 3; ++j) {
            float s = t.TS(o, j);
            for (int k = 1; k <= 3; ++k)
                s += static_cast<float>((j == k ? 1 : 0) - t.SS(o, j, k)) * SH[k - 1];
            t.TS(o, j) = s;
        }
}

void make_orthorhombic(const reading& r, symgen_table& t) {
    // Slot f+1 holds the operator of field f; when no field begins with '2', the group is centric
    // and all three slots hold twofold rotations.
    t.NSYM = 4;
    const bool any_twofold = r.begins(1, '2') || r.begins(2, '2') || r.begins(3, '2');
    if (!any_twofold) t.ICENT = 1;
    for (int f = 1; f <= 3; ++f) {
        int rows[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        const bool twofold = r.begins(f, '2') || !any_twofold;
        for (int i = 0; i < 3; ++i) rows[i][i] = twofold ? -1 : 1;
        rows[f - 1][f - 1] = twofold ? 1 : -1;
        set_rotation(t, f + 1, rows);
    }

    // 21 puts 1/2 along f in slot f+1; an m/n pair among the other fields adds a second half; an n
    // without it sets halves on the diagonals of slots g+1 and h+1.
    bool d_glide = false;
    for (int f = 1; f <= 3; ++f) {
        const int g = next_axis(f);
        const int h = next_axis(g);
        if (r.at(f, 1) == '2' && r.at(f, 2) == '1') {
            t.TS(f + 1, f) = 0.5f;
            if (r.begins(g, 'm') && r.begins(h, 'n')) {
                t.TS(f + 1, g) = 0.5f;
            } else if (r.begins(h, 'm') && r.begins(g, 'n')) {
                t.TS(f + 1, h) = 0.5f;
            } else if (r.begins(g, 'n') || r.begins(h, 'n')) {
                t.TS(g + 1, g) = 0.5f;
                t.TS(h + 1, h) = 0.5f;
            }
        }
        for (int n = 1; n <= 4; ++n) {
            switch (r.at(f, n)) {
            case 'a': t.TS(f + 1, 1) = 0.5f; break;
            case 'b': t.TS(f + 1, 2) = 0.5f; break;
            case 'c': t.TS(f + 1, 3) = 0.5f; break;
            case 'n':
                t.TS(f + 1, g) = 0.5f;
                t.TS(f + 1, h) = 0.5f;
                break;
            // A d glide puts 1/4 on all three axes, but only on the two axes other than f when the
            // group is centric.
            case 'd':
                d_glide = true;
                if (t.ICENT == 0) {
                    for (int i = 1; i <= 3; ++i) t.TS(f + 1, i) = 0.25f;
                } else {
                    t.TS(f + 1, g) = 0.25f;
                    t.TS(f + 1, h) = 0.25f;
                }
                break;
            default: break;
            }
        }
    }
    // With a d glide the translations are final.
    if (d_glide) return;

    int mirrors = 0;
    int A = 0;  // last axis whose operator is a 2-fold rotation
    // Slot f+1 has -1 at (f,f) only as a mirror, since a twofold about f has +1 there.
    for (int f = 1; f <= 3; ++f) {
        if (t.SS(f + 1, f, f) == -1) ++mirrors;
        else A = f;
    }

    if (t.ICENT == 0 && mirrors > 0) {
        const bool m_then_n = (r.begins(1, 'm') && r.begins(2, 'n')) ||
                              (r.begins(2, 'm') && r.begins(3, 'n')) ||
                              (r.begins(3, 'm') && r.begins(1, 'n'));
        // Along each axis the slots' translations are summed; 0 or 1 stays, and any other sum
        // moves a half into the slot of the axis before i, or into every slot but A's.
        for (int i = 1; i <= 3; ++i) {
            const float s = t.TS(2, i) + t.TS(3, i) + t.TS(4, i);
            if (s == 0.0f || s == 1.0f) continue;
            if (m_then_n) {
                t.TS(axis_before(i) + 1, i) = 0.5f;
            } else {
                for (int j = 1; j <= 3; ++j)
                    if (j != A) t.TS(j + 1, i) = 0.5f;
            }
        }
    } else if (t.ICENT == 0) {
        // If each entry is 0 or 1/2, s is 0.5, 1 or 1.5 for one, two or three screw axes, and each
        // count chooses its own branch below.
        const float s = t.TS(2, 1) + t.TS(3, 2) + t.TS(4, 3);
        if (s != 0.0f) {
            for (int i = 1; i <= 3; ++i) {
                const int g = next_axis(i);
                const int h = next_axis(g);
                if (s <= 0.5f && t.TS(i + 1, i) != 0.0f) t.TS(axis_before(i) + 1, i) = 0.5f;
                if (s > 1.0f) t.TS(i + 1, g) = 0.5f;
                if (s > 0.5f && s <= 1.0f && t.TS(i + 1, i) == 0.0f) {
                    t.TS(g + 1, h) = 0.5f;
                    t.TS(h + 1, g) = 0.5f;
                }
            }
        }
    } else {
        // Each slot's own-axis translation becomes the sum of the other two slots' translations
        // along it, 1 counting as 0; e.g. 1/2 + 0 gives 1/2.
        for (int i = 1; i <= 3; ++i) {
            const int g = next_axis(i);
            const int h = next_axis(g);
            float v = t.TS(g + 1, i) + t.TS(h + 1, i);
            if (v == 1.0f) v = 0.0f;
            t.TS(i + 1, i) = v;
        }
        orthorhombic_origin_shift(r, t);
    }
}

}  // namespace
}  // namespace symgen_detail

symgen_table SYMGEN(std::string_view SYMBOL) {
    using namespace symgen_detail;
    symgen_table t;
    const int identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    set_rotation(t, 1, identity);
    // read_symbol only ever sets ICENT to 1, so both are reset before it.
    t.NSYM = 1;
    t.ICENT = 0;

    reading r = read_symbol(SYMBOL, t.ICENT);

    // Any '3' in field 2 means cubic; otherwise the first '3', '6' or '4' in field 1 decides, so
    // "p 63/m" is hexagonal.
    bool cubic = r.has(2, '3');
    bool tetragonal = false;
    bool hexagonal = false;
    if (!cubic) {
        for (int n = 1; n <= 4; ++n) {
            const char c = r.at(1, n);
            if (c == '3' || c == '6') { hexagonal = true; break; }
            if (c == '4') { tetragonal = true; break; }
        }
    }

    if (cubic) {
        make_cubic(r, t);
    } else if (hexagonal) {
        make_trigonal_hexagonal(r, t);
    } else if (tetragonal) {
        make_tetragonal(r, t);
    } else if (r.nfield <= 1) {
        if (r.begins(1, '1') || r.begins(1, '-')) {
            make_triclinic(r, t);
        } else {
            // A short monoclinic symbol, b unique: "p 21/c" is read as "p 1 21/c 1".
            for (int n = 0; n < 4; ++n) {
                r.fld[1][n] = r.fld[0][n];
                r.fld[0][n] = n == 0 ? '1' : ' ';
                r.fld[2][n] = n == 0 ? '1' : ' ';
            }
            make_monoclinic(r, t);
        }
    } else if (r.begins(1, '1') || r.begins(2, '1')) {
        make_monoclinic(r, t);
    } else {
        make_orthorhombic(r, t);
    }

    // Translations are reduced into [0,1): 1.25 becomes 0.25, -0.25 becomes 0.75.
    for (int o = 1; o <= t.NSYM; ++o)
        for (int i = 1; i <= 3; ++i) {
            float& v = t.TS(o, i);
            while (v >= 1.0f) v -= 1.0f;
            while (v < 0.0f) v += 1.0f;
        }
    return t;
}

}  // namespace kelvor
