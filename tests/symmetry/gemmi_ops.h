// Conversions between the program's operator tables and gemmi's operators,
// which serve as the independent reference in these tests.
#pragma once

#include <gemmi/symmetry.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "state/symmetry.h"
#include "symmetry/SYMMETRY_symgen.h"

namespace kelvor::test {

// Operator o of the interpreter's table as a gemmi operator (denominator 24:
// every translation the interpreter makes is a multiple of 1/24).
inline gemmi::Op op_of(const symgen_table& t, int o) {
    gemmi::Op op;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) op.rot[i][j] = t.SS(o, i + 1, j + 1) * gemmi::Op::DEN;
        op.tran[i] = static_cast<int>(std::lround(t.TS(o, i + 1) * gemmi::Op::DEN));
    }
    return op;
}

inline gemmi::Op op_of_record(int n) {
    gemmi::Op op;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            op.rot[i][j] = static_cast<int>(std::lround(SYMCOM.SYM(i + 1, j + 1, n))) * gemmi::Op::DEN;
        op.tran[i] = static_cast<int>(std::lround(SYMCOM.TRANS(i + 1, n) * gemmi::Op::DEN));
    }
    return op;
}

// Operators 2..NSYM as triplets such as "-x,y+1/2,-z+1/2".
inline std::vector<std::string> triplets_after_identity(const symgen_table& t) {
    std::vector<std::string> out;
    for (int o = 2; o <= t.NSYM; ++o) out.push_back(op_of(t, o).triplet());
    return out;
}

// The same text normalised by gemmi, so that "-x+y" and "y-x" compare equal.
inline std::vector<std::string> normalised(const std::vector<std::string>& triplets) {
    std::vector<std::string> out;
    for (const auto& s : triplets) out.push_back(gemmi::parse_triplet(s).triplet());
    return out;
}

// The whole group that SYMCOM stands for: its operators, the inversion when
// centric, and the centring vectors.  `closed` tells whether these were
// already a group with every element listed once.
inline gemmi::GroupOps group_of_record(bool& closed) {
    gemmi::GroupOps g;
    for (int n = 1; n <= SYMCOM.NSYM; ++n) g.sym_ops.push_back(op_of_record(n));
    g.cen_ops.push_back({0, 0, 0});
    for (int m = 1; m <= SYMCOM.NLAT; ++m) {
        gemmi::Op::Tran c;
        for (int i = 0; i < 3; ++i)
            c[i] = static_cast<int>(std::lround(SYMCOM.ALAT(i + 1, m) * gemmi::Op::DEN));
        g.cen_ops.push_back(c);
    }
    bool inverted = true;
    if (SYMCOM.ICENT == 1) inverted = g.add_inversion();
    const size_t listed = g.sym_ops.size();
    const size_t centrings = g.cen_ops.size();
    g.add_missing_elements();
    closed = inverted && g.sym_ops.size() == listed && g.cen_ops.size() == centrings;
    return g;
}

}  // namespace kelvor::test
