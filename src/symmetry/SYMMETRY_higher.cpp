// Operators of the tetragonal, trigonal and hexagonal, and cubic systems:
// the powers of the main axis from field 1, then for longer symbols the
// product with a second generator chosen from fields 2 and 3.
#include "symmetry/SYMMETRY_symgen.h"

namespace kelvor {
namespace symgen_detail {

namespace {

// Fractions of a cell edge used as screw translations along z of the 3-fold and 6-fold axes.
constexpr float THIRD = 1.0f / 3.0f;
constexpr float TWO_THIRDS = 2.0f / 3.0f;
constexpr float SIXTH = 1.0f / 6.0f;
constexpr float FIVE_SIXTHS = 5.0f / 6.0f;

// Operator o := operator g applied after operator p.
void apply_operator_after(symgen_table& t, int o, int p, int g) {
    // The rotation and translation of operator g are copied into local arrays so that apply_after
    // receives them as a plain matrix and vector.
    int R[3][3];
    float tg[3];
    for (int j = 1; j <= 3; ++j) {
        for (int k = 1; k <= 3; ++k) R[j - 1][k - 1] = t.SS(g, j, k);
        tg[j - 1] = t.TS(g, j);
    }
    apply_after(t, o, R, tg, p);
}

}  // namespace

void make_tetragonal(const reading& r, symgen_table& t) {
    // The group starts as four operators, the powers of the main axis; a third field later brings
    // it to eight.
    t.NSYM = 4;
    const bool lattice_i = r.ilat == LAT_I;
    const bool centric = t.ICENT == 1;
    const char c2 = r.at(1, 2);
    const char c3 = r.at(1, 3);
    const char c4 = r.at(1, 4);

    // A leading minus gives the -4 rotoinversion as operator 2; otherwise it is the 4-fold about
    // z, whose screw digit sets the z translation: 41 gives 1/4, 42 gives 1/2, 43 gives 3/4.
    if (r.begins(1, '-')) {
        const int roto[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, -1}};
        set_rotation(t, 2, roto);
    } else {
        const int four[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
        set_rotation(t, 2, four);
        if (c2 == '1') t.TS(2, 3) = 0.25f;
        if (c2 == '2') t.TS(2, 3) = 0.5f;
        if (c2 == '3') t.TS(2, 3) = 0.75f;
        // c3 'n' is the "4/n" field and c4 'n' the "42/n" field; these and the screw and lattice
        // cases decide the x and y translations of the 4-fold.
        if (c3 == 'n' || (c4 == 'n' && r.nfield == 3)) t.TS(2, 1) = 0.5f;
        if ((c4 == 'n' && r.nfield == 1) || (c2 == '1' && !centric && lattice_i)) t.TS(2, 2) = 0.5f;
        if (c2 == '1' && centric && lattice_i) {
            if (r.nfield == 1) {
                t.TS(2, 1) = 0.75f;
                t.TS(2, 2) = 0.25f;
            } else {
                t.TS(2, 1) = 0.25f;
                t.TS(2, 2) = 0.75f;
            }
        } else if (r.at(2, 2) == '1' || (c4 != 'n' && r.begins(2, 'n') && r.begins(3, 'm'))) {
            t.TS(2, 1) = 0.5f;
            t.TS(2, 2) = 0.5f;
        }
    }
    // Operator 3 is the 4-fold applied after itself and operator 4 the 4-fold applied after
    // operator 3.
    apply_operator_after(t, 3, 2, 2);
    if (lattice_i && !centric && c2 == '1') t.TS(3, 3) = 0.5f;
    apply_operator_after(t, 4, 3, 2);

    if (r.nfield < 3) return;  // two fields: the second generator adds nothing kept

    int E[3][3];
    float TE[3] = {0.0f, 0.0f, 0.0f};
    auto set_e = [&E](const int (&m)[3][3]) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) E[i][j] = m[i][j];
    };
    const int mirror_x[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const bool f2_two = r.begins(2, '2');
    const bool f3_two = r.begins(3, '2');
    // Centric groups take the mirror normal to x as second generator, with glide translations from
    // the letter of field 2 and a further 1/2 along x for an n in field 1.
    if (centric) {
        set_e(mirror_x);
        if (r.begins(2, 'c') || r.begins(2, 'n')) TE[2] = 0.5f;
        if (r.begins(2, 'b') || r.begins(2, 'n')) TE[0] = TE[1] = 0.5f;
        if (c3 == 'n' || c4 == 'n') TE[0] += 0.5f;
    } else if (f2_two && f3_two) {
        const int m[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}};
        set_e(m);
        if (r.at(2, 2) == ' ' && !lattice_i && c2 != ' ') {
            if (c2 == '1') TE[2] = 0.75f;
            if (c2 == '2') TE[2] = 0.5f;
            if (c2 == '3') TE[2] = 0.25f;
        }
    } else if (f2_two) {
        const int m[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
        set_e(m);
        if (r.begins(3, 'c')) TE[2] = 0.5f;
        if (r.begins(3, 'd')) {
            TE[2] = 0.25f;
            TE[1] = 0.5f;
        }
        if (r.at(2, 2) == '1') TE[0] = TE[1] = 0.5f;
    } else {
        if (f3_two) {
            set_e(mirror_x);
        } else {
            const int m[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
            set_e(m);
        }
        if (r.begins(2, 'c') || r.begins(2, 'n')) TE[2] = 0.5f;
        if (r.begins(2, 'n') || r.begins(2, 'b')) TE[0] = TE[1] = 0.5f;
    }
    // The four operators are combined with the generator (E, TE) and the group then counts eight.
    product_with(t, E, TE, 4);
    t.NSYM = 8;
}

void make_trigonal_hexagonal(const reading& r, symgen_table& t) {
    t.NSYM = 3;
    const char c2 = r.at(1, 2);
    // Only a first field beginning "-3" makes a trigonal group centric here.
    if (r.begins(1, '-') && c2 == '3') t.ICENT = 1;

    if (r.begins(1, '6')) {
        t.NSYM = 6;
        const int six[3][3] = {{1, -1, 0}, {1, 0, 0}, {0, 0, 1}};
        set_rotation(t, 2, six);
        if (c2 == '1') t.TS(2, 3) = SIXTH;
        if (c2 == '2') t.TS(2, 3) = THIRD;
        if (c2 == '3') t.TS(2, 3) = 0.5f;
        if (c2 == '4') t.TS(2, 3) = TWO_THIRDS;
        if (c2 == '5') t.TS(2, 3) = FIVE_SIXTHS;
        // Powers of the 6-fold, each translation kept below 1 while it is summed.
        for (int o = 3; o <= 6; ++o) {
            const int p = o - 1;
            for (int j = 1; j <= 3; ++j) {
                for (int k = 1; k <= 3; ++k) {
                    int s = 0;
                    for (int m = 1; m <= 3; ++m) s += t.SS(2, j, m) * t.SS(p, m, k);
                    t.SS(o, j, k) = s;
                }
                float s = t.TS(2, j);
                for (int k = 1; k <= 3; ++k) {
                    s += static_cast<float>(t.SS(2, j, k)) * t.TS(p, k);
                    if (s > 1.0f) s -= 1.0f;
                }
                t.TS(o, j) = s;
            }
        }
        if (r.nfield == 1) return;
    } else {
        const int three[3][3] = {{0, -1, 0}, {1, -1, 0}, {0, 0, 1}};
        const int three2[3][3] = {{-1, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
        set_rotation(t, 2, three);
        set_rotation(t, 3, three2);
        if (c2 == '1') t.TS(2, 3) = THIRD;
        if (c2 == '2') t.TS(2, 3) = TWO_THIRDS;
        // Operator 3 is the square of the 3-fold; for 32 its z translation is 2/3+2/3 = 4/3,
        // reduced to 1/3.
        float t3 = 2.0f * t.TS(2, 3);
        if (t3 >= 1.0f) t3 -= 1.0f;
        t.TS(3, 3) = t3;
        if (r.nfield == 1 && c2 != '6') return;
        // For -6, operators 4 to 6 copy the rotations of 1 to 3 with z reversed and no
        // translation.
        if (c2 == '6') {
            t.NSYM = 6;
            for (int o = 4; o <= 6; ++o) {
                for (int i = 1; i <= 3; ++i) {
                    for (int j = 1; j <= 3; ++j) t.SS(o, i, j) = t.SS(o - 3, i, j);
                    t.TS(o, i) = 0.0f;
                }
                t.SS(o, 3, 3) = -1;
            }
        }
        if (r.nfield == 1) return;
        if (r.begins(2, 'c') || r.begins(3, 'c'))
            t.TS(4, 3) = t.TS(5, 3) = t.TS(6, 3) = 0.5f;
    }

    // Two or three fields: the second generator doubles the group.
    int E[3][3];
    float TE[3] = {0.0f, 0.0f, 0.0f};
    auto set_e = [&E](const int (&m)[3][3]) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) E[i][j] = m[i][j];
    };
    // A "1" in field 2 puts the second generator along the diagonal directions instead: a 2-fold
    // with z reversed when field 3 is a 2, otherwise a mirror swapping x and y.
    if (r.begins(2, '1')) {
        if (r.begins(3, '2')) {
            const int m[3][3] = {{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}};
            set_e(m);
            float v = 2.0f * t.TS(2, 3);
            if (v > 1.0f) v -= 1.0f;
            TE[2] = v;
        } else {
            const int m[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
            set_e(m);
            if (r.begins(3, 'c')) TE[2] = 0.5f;
        }
    } else if (r.begins(2, '2')) {
        const int m[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}};
        set_e(m);
        // The 2-fold swapping x and y carries twice the screw translation, except that trigonal 31
        // and 32 take none.
        TE[2] = 2.0f * t.TS(2, 3);
        if (r.begins(1, '3') && (c2 == '1' || c2 == '2')) TE[2] = 0.0f;
    } else {
        const int m[3][3] = {{0, -1, 0}, {-1, 0, 0}, {0, 0, 1}};
        set_e(m);
        if (r.begins(2, 'c')) TE[2] = 0.5f;
    }
    // The operators made so far are doubled, however the symbol's text reads
    // ("p 36 mm" has made six of them with a 3 in front).
    const int n = t.NSYM;
    t.NSYM *= 2;
    product_with(t, E, TE, n);
}

void make_cubic(const reading& r, symgen_table& t) {
    t.NSYM = 12;
    // A "/" has already made the group centric; the first field can only add to it.
    if (!r.begins(1, '2') && !r.begins(1, '4') && !r.begins(1, '-')) t.ICENT = 1;
    const char c2 = r.at(1, 2);

    // Operators 2 to 4 are the 2-folds about x, y and z; an n or d in field 1 gives them 1/2 or
    // 1/4 along the other two axes.
    for (int f = 1; f <= 3; ++f) {
        int rows[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
        rows[f - 1][f - 1] = 1;
        set_rotation(t, f + 1, rows);
        for (int i = 1; i <= 3; ++i) {
            if (i == f) continue;
            if (r.begins(1, 'n')) t.TS(f + 1, i) = 0.5f;
            if (r.begins(1, 'd')) t.TS(f + 1, i) = 0.25f;
        }
    }
    // Outside F lattices, an a in field 1, a d in field 3 or a 21, 41 or 43 first field gives the
    // 2-fold about axis i a half along i and along the next axis.
    if ((r.begins(1, 'a') || r.begins(3, 'd') || c2 == '3' || c2 == '1') && r.ilat != LAT_F) {
        for (int i = 1; i <= 3; ++i) {
            t.TS(i + 1, i) = 0.5f;
            t.TS(i + 1, i % 3 + 1) = 0.5f;
        }
    }
    // The two 3-fold rotations along the body diagonal permute the rows.
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 3; ++j) {
            // Operators 5 to 8 take the rows of operators 1 to 4 cycled one step forward,
            // operators 9 to 12 one step back; with j = 3, up is row 1 and down is row 2.
            const int up = j % 3 + 1;           // row j+1, row 1 after row 3
            const int down = (j + 1) % 3 + 1;   // row j-1, row 3 before row 1
            for (int k = 1; k <= 3; ++k) {
                t.SS(i + 4, j, k) = t.SS(i, up, k);
                t.SS(i + 8, j, k) = t.SS(i, down, k);
            }
            t.TS(i + 4, j) = t.TS(i, up);
            t.TS(i + 8, j) = t.TS(i, down);
        }
    // Two fields, such as "p 2 3", give the twelve operators alone.
    if (r.nfield < 3) return;

    // The third generator swaps x and y, with z reversed when field 3 is a 2; its translation
    // comes from the glide letter of field 3 or the screw digit of field 1.
    int E[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    if (r.begins(3, '2')) E[2][2] = -1;
    float TE[3] = {0.0f, 0.0f, 0.0f};
    if (r.begins(3, 'c')) TE[2] = 0.5f;
    for (int i = 0; i < 3; ++i) {
        if (r.begins(3, 'n') || c2 == '2') TE[i] = 0.5f;
        if (c2 == '3' || c2 == '1') TE[i] = 0.25f;
        if (r.begins(3, 'd')) TE[i] = 0.75f;
    }
    if (c2 == '1' && r.ilat == LAT_P) TE[0] = 0.75f;
    if ((c2 == '1' && r.ilat == LAT_I) || (c2 == '3' && r.ilat == LAT_P)) TE[1] = TE[2] = 0.75f;
    // The twelve operators combined with this generator give 24.
    product_with(t, E, TE, 12);
    t.NSYM = 24;
}

}  // namespace symgen_detail
}  // namespace kelvor
