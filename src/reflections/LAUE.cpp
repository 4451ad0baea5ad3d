// Laue-group operators: the closed set of rotations generated from a few
// generators, built in SYMCOM, and the equivalents of one reflection handed
// out operator by operator.
#include "reflections/LAUE.h"

#include <cmath>
#include <string_view>

#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "state/LAUECOM.h"
#include "state/kelvor.h"
#include "state/symmetry.h"
#include "symmetry/SYMMETRY.h"

namespace kelvor {

namespace {

// Index g-1 holds group g; each label is padded to five characters, and GET_LAUE_GROUP searches
// for these padded strings.
constexpr const char* LAUE_LABEL[LAUE_GROUPS] = {
    "-1   ", "2/M  ", "MMM  ", "4/M  ", "4/MMM", "-3   ", "-3M1 ", "-31M ", "6/M  ", "6/MMM", "M3   ", "M3M  ",
};

// Generators of each group, by number in the generator table, ended by 0.
constexpr int LAUE_OPS[LAUE_GROUPS][5] = {
    {0}, {2, 0}, {2, 3, 0}, {3, 4, 0}, {3, 4, 5, 0}, {6, 0},
    {6, 7, 0}, {5, 6, 0}, {3, 6, 0}, {3, 6, 7, 0}, {2, 3, 8, 0}, {2, 3, 8, 7, 0},
};

// Generator matrices 2 to 8 as stored (row by row here): (h,-k,l), (h,k,-l),
// (k,-h,l), (k,h,l), (k,-h-k,l), (k,h,-l), (k,l,h).
constexpr int GENERATOR[9][3][3] = {
    {},
    {},
    {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
    {{0, -1, 0}, {1, -1, 0}, {0, 0, 1}},
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
};

// GMPRD reads the nine entries at these addresses as element (i, j) at offset i + 3*j.
float* rotation(int n) { return &SYMCOM.SYM(1, 1, n); }
float* translation(int n) { return &SYMCOM.TRANS(1, n); }

void clear_operator(int n) {
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) SYMCOM.SYM(i, j, n) = 0.0f;
        SYMCOM.TRANS(i, n) = 0.0f;
    }
}

// Slot NOP + 1 := operator p applied after operator q.
void product_into(int slot, int p, int q) {
    // The slot's rotation is P·Q and its translation P·t_q + t_p, reduced below into [0, 1): for
    // example, -0.25 becomes 0.75 and 1.5 becomes 0.5.
    GMPRD(rotation(p), rotation(q), rotation(slot), 3, 3, 3);
    GMPRD(rotation(p), translation(q), translation(slot), 3, 3, 1);
    for (int k = 1; k <= 3; ++k) {
        float v = SYMCOM.TRANS(k, slot) + SYMCOM.TRANS(k, p);
        v -= std::trunc(v);
        if (v < 0.0f) v += 1.0f;
        SYMCOM.TRANS(k, slot) = v;
    }
}

// Closes the group over the generators of group g.  IERR as EQOP's.
void build_group(int g, int32_t& IERR) {
    IERR = 0;
    for (int n = 2; n <= NSYM_MAX; ++n) clear_operator(n);
    clear_operator(1);
    // Slot 1 holds the identity and slot 2 the inversion, so every group built here starts from
    // these two operators.
    for (int i = 1; i <= 3; ++i) {
        SYMCOM.SYM(i, i, 1) = 1.0f;
        SYMCOM.SYM(i, i, 2) = -1.0f;
    }
    SYMCOM.NSYM = 2;

    for (int gi = 0; LAUE_OPS[g - 1][gi] != 0; ++gi) {
        const int gen = LAUE_OPS[g - 1][gi];
        // The generator becomes a candidate just past the accepted operators; EQOP raises nop to
        // NSYM+1 when it is new and leaves nop unchanged when its rotation is already present.
        const int slot = SYMCOM.NSYM + 1;
        clear_operator(slot);
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) SYMCOM.SYM(i, j, slot) = static_cast<float>(GENERATOR[gen][i - 1][j - 1]);
        int32_t nop = SYMCOM.NSYM;
        EQOP(nop, SYMCOM.NLAT, IERR);
        if (IERR != 0) return;
        if (nop == SYMCOM.NSYM) continue;  // already in the group

        // Every operator accepted is multiplied with all before it, both ways,
        // until the products bring nothing new.
        while (nop > SYMCOM.NSYM) {
            SYMCOM.NSYM = SYMCOM.NSYM + 1;
            const int a = SYMCOM.NSYM;
            // b starts at 2 because a product with the identity in slot 1 gives nothing new.
            for (int b = 2; b <= SYMCOM.NSYM; ++b) {
                product_into(nop + 1, a, b);
                EQOP(nop, SYMCOM.NLAT, IERR);
                if (IERR != 0) return;
                product_into(nop + 1, b, a);
                EQOP(nop, SYMCOM.NLAT, IERR);
                if (IERR != 0) return;
            }
        }
    }
}

}  // namespace

const char* laue_label(int group) {
    return group >= 1 && group <= LAUE_GROUPS ? LAUE_LABEL[group - 1] : "";
}

// R (N×L) = A (N×M)·B (M×L), all stored column by column; R is written while A and B are still
// being read, so it must not share their storage.
void GMPRD(const float* A, const float* B, float* R, int N, int M, int L) {
    for (int k = 0; k < L; ++k)
        for (int i = 0; i < N; ++i) {
            float s = 0.0f;
            for (int j = 0; j < M; ++j) s += A[i + j * N] * B[j + k * M];
            R[i + k * N] = s;
        }
}

// On return N is VEC2's 1-based position in the list: the position of an existing match, or N+1
// once appended. A caller detects a new entry by N having grown by one.
void EQPOS(float* VEC1, const float* VEC2, int32_t& N, int32_t MAX, int32_t& IERR) {
    IERR = 0;
    for (int n = 0; n < N; ++n) {
        bool same = true;
        for (int i = 0; i < 3; ++i) {
            const float d = std::fabs(VEC1[i + 3 * n] - VEC2[i]);
            // Only the fractional part of each difference counts: 0.3 against 1.3 differs by 1.0,
            // whose fraction 0 matches.
            const float f = d - std::trunc(d);
            if (f > 0.0005f && f < 0.9995f) same = false;
        }
        if (same) {
            N = n + 1;
            return;
        }
    }
    // When the list is full, IERR is 1, the error is logged and N stays unchanged.
    if (N + 1 > MAX) {
        IERR = 1;
        ERRORLOG(Line(" more than").i(MAX, 3).a("equivalent positions found").str());
        return;
    }
    for (int i = 0; i < 3; ++i) VEC1[i + 3 * N] = VEC2[i];
    N = N + 1;
}

// The candidate at slot NOP+1 is compared by rotation within 0.0001. If a rotation matches but the
// translation differs, that difference is recorded as a centring vector in ALAT and NOP is
// unchanged. Otherwise NOP grows by one, up to LAUE_MAX_OPS.
void EQOP(int32_t& NOP, int32_t& NLAT, int32_t& IERR) {
    IERR = 0;
    const int cand = NOP + 1;
    for (int n = 1; n <= NOP; ++n) {
        bool equal = true;
        for (int i = 1; i <= 3 && equal; ++i)
            for (int j = 1; j <= 3; ++j)
                if (std::fabs(SYMCOM.SYM(i, j, n) - SYMCOM.SYM(i, j, cand)) > 0.0001f) {
                    equal = false;
                    break;
                }
        if (!equal) continue;

        // Same rotation: a different translation is a centring vector.
        float diff[3];
        bool shifted = false;
        for (int k = 1; k <= 3; ++k) {
            // Adding 1 keeps a difference above -1 non-negative: for example, 0 - 0.5 + 1 gives
            // 0.5.
            const float v = SYMCOM.TRANS(k, n) - SYMCOM.TRANS(k, cand) + 1.0f;
            diff[k - 1] = v - std::trunc(v);
            if (diff[k - 1] > 0.0001f) shifted = true;
        }
        if (shifted) {
            int32_t n_copy = NLAT;
            EQPOS(SYMCOM.ALAT.data(), diff, n_copy, NLAT_MAX, IERR);
            if (IERR != 0) return;
            if (n_copy == NLAT + 1) NLAT = NLAT + 1;
        }
        return;
    }
    if (NOP + 1 > LAUE_MAX_OPS) {
        IERR = 1;
        ERRORLOG(" too many symmetry operators - 48 allowed");
        return;
    }
    NOP = NOP + 1;
}

void GET_LAUE_GROUP(std::string& STRING, int32_t& IERR) {
    IERR = 0;
    // Only the first ten characters lose their lower case: bytes 97 to 127 drop by 32.
    for (size_t c = 0; c < STRING.size() && c < 10; ++c) {
        const unsigned char u = static_cast<unsigned char>(STRING[c]);
        if (u > 96 && u < 128) STRING[c] = static_cast<char>(u - 32);
    }
    std::string text = STRING.substr(0, 80);
    // Blank padding lets a label at the end of the text match its trailing blanks, so "2/M"
    // matches "2/M  ".
    text.resize(80, ' ');

    int group = 0;
    // The search runs from the highest number down, so "6/MMM" is taken as group 10 before its
    // tail "MMM  " could match group 3.
    for (int g = LAUE_GROUPS; g >= 1; --g)
        if (text.find(LAUE_LABEL[g - 1]) != std::string::npos) {
            group = g;
            break;
        }
    if (group == 0) {
        IERR = 1;
        return;
    }

    // On failure the operators and group are restored, and IERR becomes 2, which sets a build
    // failure apart from an unknown label (1).
    const SYMCOM_t before = SYMCOM;
    const int32_t group_before = LAUECOM.LAUE_GROUP;
    LAUECOM.LAUE_GROUP = group;
    build_group(group, IERR);
    if (IERR != 0) {
        SYMCOM = before;
        LAUECOM.LAUE_GROUP = group_before;
        IERR = 2;
    }
    hold_exact_operators();
}

void INIT_LAUE() {
    LAUECOM.LAUE_IOP = 0;
    LAUECOM.LAUE_DONE = 0;
}

// Each call, after INIT_LAUE, gives the next operator's equivalent h_j = Σ_i SYM(i,j,op)·H(i).
// Past the last operator it sets LAUE_DONE and leaves HOUT and ISTAT untouched.
void GET_LAUE_REFLECTION(RealsCref<3> H, RealsRef<3> HOUT, int32_t& ISTAT) {
    LAUECOM.LAUE_IOP = LAUECOM.LAUE_IOP + 1;
    const int op = LAUECOM.LAUE_IOP;
    if (op > SYMCOM.NSYM || op > NSYM_MAX) {
        LAUECOM.LAUE_DONE = 1;
        return;
    }
    float h[3];
    for (int j = 1; j <= 3; ++j) {
        float s = 0.0f;
        for (int i = 1; i <= 3; ++i) s += SYMCOM.SYM(i, j, op) * H(i);
        h[j - 1] = s;
    }
    for (int j = 1; j <= 3; ++j) HOUT(j) = h[j - 1];  // H and HOUT may be one array
    ISTAT = 0;
    // ISTAT is 1 when the equivalent is already in LISTCOM's list, 2 when its negative is, and 0
    // otherwise.
    for (int e = 1; e <= LISTCOM.NREFLN && e <= NLST; ++e) {
        float same = 0.0f;
        float mate = 0.0f;
        for (int i = 1; i <= 3; ++i) {
            same += std::fabs(HOUT(i) - LISTCOM.IHLST(i, e));
            mate += std::fabs(HOUT(i) + LISTCOM.IHLST(i, e));
        }
        if (same < 0.01f) {
            ISTAT = 1;
            return;
        }
        if (mate < 0.01f) {
            ISTAT = 2;
            return;
        }
    }
}

}  // namespace kelvor
