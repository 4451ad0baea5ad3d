// The arithmetic of one measurement: integration of the summed counts, the
// rule that ends the rescans, the flags and the scan code; the column header
// and the console line.
#include <cmath>

#include "datacollection/Datacol_scan.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "state/datacol.h"

namespace kelvor {

std::string column_header_line() {
    return " SEQ    H   K   L 2TH   OMEGA     CHI     PHI    PSI    INT   SIGI FLAG TIME";
}

void PRINTHEADER() {
    WRITE_OUT_CR(1);
    WRITE_OUT(column_header_line());
    WRITE_OUT_CR(1);
    DCCOM.ISEQHEAD = DCCOM.ISEQ;
}

scan_integral integrate_scan(std::span<const int64_t> ICOUNT, int32_t NPTS, float TIMEUSED, int32_t NSCANS) {
    scan_integral s;
    const int32_t nb = NPTS / 10;
    for (int32_t i = 1; i <= NPTS; ++i) {
        const float c = static_cast<float>(ICOUNT[static_cast<size_t>(i - 1)]);
        if (i <= nb)
            s.B1 += c;
        else if (i > NPTS - nb)
            s.B2 += c;
        else
            s.P += c;
    }
    // Peak points per background point, as the real ratio: truncating it
    // would leave part of the background in the peak (59 points: 4.9, not 4).
    const float r = nb > 0 ? static_cast<float>(NPTS - 2 * nb) / static_cast<float>(2 * nb) : 0.0f;
    const float f = 1.0f / (static_cast<float>(NPTS) * TIMEUSED * static_cast<float>(NSCANS));
    s.I = (s.P - r * (s.B1 + s.B2)) * f;
    s.SIGI = std::sqrt(s.P + r * r * (s.B1 + s.B2)) * f;
    return s;
}

bool scan_finished(int32_t PRECISION, int32_t NSCANS, int32_t MAXSCANS, float ratio, float LEAST, float REQUIRED) {
    if (PRECISION == 0) return true;
    if (NSCANS >= MAXSCANS) return true;
    if (NSCANS == 1 && ratio < LEAST) return true;
    // Scanned again only while the ratio is below the target: a ratio that
    // is not a number (no counts at all) ends the rescans.
    return !(ratio < REQUIRED);
}

scan_marks scan_marks_of(int32_t PRECISION, int32_t NSCANS, int32_t MAXSCANS, float ratio, float LEAST,
                         bool standard, const scan_integral& s) {
    scan_marks m;
    if (NSCANS == 1 && ratio < LEAST && PRECISION == 1)
        m.flag[0] = 'W';
    else if (ratio < 3.0f)
        m.flag[0] = 'L';
    if (standard) m.flag[1] = 'S';
    if (std::fabs(s.B1 - s.B2) > 5.0f * std::sqrt(s.B1 + s.B2)) m.flag[2] = 'B';

    if (m.flag[0] == 'W')
        m.code = 'W';
    else if (NSCANS == 1)
        m.code = 'S';
    else if (NSCANS >= MAXSCANS)
        m.code = 'M';
    else
        m.code = 'R';
    if (PRECISION == 0) m.code = 'N';
    return m;
}

std::string measured_line(int32_t ISEQ, const int32_t IH[3], const float ANGL[4], float PSI, float I, float SIGI,
                          const scan_marks& m, const std::string& hhmm) {
    Line l;
    l.i(ISEQ, 4).a(":").i(IH[0], 4).i(IH[1], 4).i(IH[2], 4);
    l.f(ANGL[0], 6, 2).f(ANGL[1], 6, 2).f(ANGL[2], 8, 2).f(ANGL[3], 8, 2);
    l.f(PSI, 7, 1).f(I, 9, 1).f(SIGI, 5, 1).x(1).a(std::string_view(m.flag, 3)).x(1).a(hhmm, 5);
    return l.str();
}

}  // namespace kelvor
