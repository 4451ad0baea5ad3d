// Reading a centred-reflection file and gathering the equivalent settings of
// each reflection.
#include <algorithm>
#include <cmath>
#include <string>

#include "centering/LOAD.h"
#include "centering/Zref_Commands.h"
#include "kit/FILES.h"
#include "kit/fixed_columns.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "orientation/UBCALCS.h"
#include "state/kelvor.h"

namespace kelvor {

namespace {

constexpr std::size_t RECORD_LENGTH = 79;

struct Record {
    int32_t hkl[3] = {0, 0, 0};
    float angles[4] = {0, 0, 0, 0};
    float cts = 0;
    int32_t skip = 0;
};

// The number of following lines a record announces; false when that field
// cannot be read or is negative.
bool read_skip_count(const std::string& line, int32_t& skip) {
    FixedReader r(line, RECORD_LENGTH);
    skip = r.t(77).i(3);
    return r.ok() && skip >= 0;
}

// Every field of the record, each checked: false leaves the record out.
bool read_record(const std::string& line, Record& rec) {
    FixedReader r(line, RECORD_LENGTH);
    for (int32_t& v : rec.hkl) v = r.i(3);
    rec.angles[0] = r.t(10).f(8, 4);
    rec.angles[1] = r.f(8, 4);
    rec.angles[2] = r.t(26).f(8, 3);
    rec.angles[3] = r.f(8, 3);
    rec.cts = r.t(42).f(12, 3);
    if (!r.ok() || !read_skip_count(line, rec.skip)) return false;
    // The list holds the thousandfold intensity as an integer.
    return int_part_checked(rec.cts * 1000.0f).has_value();
}

// A record whose three indices are all 0 ends the records, whatever the
// rest of its line holds.
bool is_end_record(const std::string& line) {
    FixedReader r(line, RECORD_LENGTH);
    const int32_t h = r.i(3), k = r.i(3), l = r.i(3);
    return r.ok() && h == 0 && k == 0 && l == 0;
}

// Skips N lines; false when the file ends within them.
bool skip_lines(std::istream& in, int32_t n, long& lineno) {
    std::string line;
    for (int32_t j = 0; j < n; ++j) {
        if (!std::getline(in, line)) return false;
        ++lineno;
    }
    return true;
}

bool within(float a, float b, float tol) { return std::fabs(a - b) <= tol; }

// Within TOL, or within TOL of a whole turn apart.
bool within_turn(float a, float b, float tol) {
    const float d = std::fabs(a - b);
    return d <= tol || std::fabs(d - 360.0f) <= tol;
}

}  // namespace

void READ_INTFILE(std::istream& in, IntRecords& rec, int32_t& IERR, int32_t& N) {
    IERR = 0;
    N = 0;
    long lineno = 0;
    std::string line;
    while (std::getline(in, line)) {
        ++lineno;
        line = strip_cr(std::move(line));
        Record r;
        if (is_end_record(line)) break;   // its following lines would be skipped: nothing comes after them
        if (!read_record(line, r)) {
            WRITE_OUT(" Line " + std::to_string(lineno) + " of the INT file cannot be read: left out");
            int32_t skip = 0;
            if (read_skip_count(line, skip) && !skip_lines(in, skip, lineno)) break;
            continue;
        }
        if (!skip_lines(in, r.skip, lineno)) break;     // the record's lines run past the end: not counted
        if (N == MAX_INT_RECORDS) {
            WRITE_OUT(Line("More than ").i(MAX_INT_RECORDS, 6).a(" reflections in file: not allowed").str());
            WRITE_OUT_CR(1);
            IERR = 2;
            return;
        }
        ++N;
        for (int j = 1; j <= 3; ++j) rec.INT_HKL(N, j) = r.hkl[j - 1];
        for (int j = 1; j <= 4; ++j) rec.INT_ANGLES(N, j) = r.angles[j - 1];
        rec.INT_CTS(N) = r.cts;
    }
    if (in.bad()) IERR = 1;
}

int32_t int_record_setting(const IntRecords& rec, int32_t I) {
    bool opposite = false;
    const auto& U = UBCOM.UB;
    const float det = U(1, 1) * (U(2, 2) * U(3, 3) - U(2, 3) * U(3, 2)) -
                      U(1, 2) * (U(2, 1) * U(3, 3) - U(2, 3) * U(3, 1)) +
                      U(1, 3) * (U(2, 1) * U(3, 2) - U(2, 2) * U(3, 1));
    if (std::isfinite(det) && det != 0.0f) {
        float a[4], h[3];
        for (int j = 1; j <= 4; ++j) a[j - 1] = rec.INT_ANGLES(I, j);
        HCALC(a, h);
        float off_same = 0.0f, off_opposite = 0.0f;
        for (int k = 1; k <= 3; ++k) {
            const float idx = static_cast<float>(rec.INT_HKL(I, k));
            off_same = std::max(off_same, std::fabs(h[k - 1] - idx));
            off_opposite = std::max(off_opposite, std::fabs(h[k - 1] + idx));
        }
        opposite = off_opposite < 0.5f && !(off_same < 0.5f);
    }
    return setting_of(rec.INT_ANGLES(I, 1), opposite);
}

void gather_int_group(const IntRecords& rec, int32_t N, int32_t I, int32_t S, Arr1<int32_t, MAX_INT_RECORDS>& IUSED,
                      IntGroup& group) {
    group.ANGLESET.fill(0.0f);
    group.ISET.fill(0);
    group.INTENSITY.fill(0);
    auto take = [&](int32_t row, int32_t m) {
        for (int j = 1; j <= 4; ++j) group.ANGLESET(row, j) = rec.INT_ANGLES(m, j);
        group.INTENSITY(row) = int_part(rec.INT_CTS(m) * 1000.0f);
        group.ISET(row) = 1;
    };
    take(S, I);

    for (int k = 2; k <= 8; ++k) {
        float want[4];
        for (int j = 1; j <= 4; ++j) want[j - 1] = rec.INT_ANGLES(I, j);
        GET_ZREF(want, k);
        for (int m = I + 1; m <= N; ++m) {
            if (IUSED(m) != 0) continue;
            if (!within(rec.INT_ANGLES(m, 1), want[0], 1.0f) || !within(rec.INT_ANGLES(m, 2), want[1], 1.0f) ||
                !within_turn(rec.INT_ANGLES(m, 3), want[2], 1.0f) || !within_turn(rec.INT_ANGLES(m, 4), want[3], 0.1f))
                continue;
            // Setting k as seen from record I is this setting of the reflection.
            take(compose_settings(S, k), m);
            IUSED(m) = 1;
            break;
        }
    }
}

}  // namespace kelvor
