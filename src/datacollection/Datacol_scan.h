// Scan and integration of one reflection, also at each of its psi settings,
// the standards, and the sequence numbers of the records.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "datacollection/Datacol_common.h"

namespace kelvor {

// --- the listing's column header (the sequence numbers are set beside the
// record files: reflections/StdData.h)

// One blank line, the column header, one blank line; ISEQHEAD := ISEQ.
void PRINTHEADER();

// --- one reflection

// Status of SCANREF besides 0 (measured).
inline constexpr int32_t SCAN_OUT_OF_LIMITS = 1;      // scan end outside a software limit
inline constexpr int32_t SCAN_DEVICE = 2;             // scan end against a device constraint
inline constexpr int32_t SCAN_STOP = 3;               // a fixed motor, or the data file failed: stop
inline constexpr int32_t SCAN_SHUTTER_CLOSED = -1;    // the shutter did not open: "Not collected"

// Measures the reflection at the setting CANGL that has been driven to:
// scans (again and again in constant-precision mode), integrates, writes
// the console line and the record of the data file, advances ISEQ.  IERR as
// above; callers stop on SCAN_STOP and when IFATAL is set.
void SCANREF(int32_t& IERR);
// The same, with rescans of constant precision centred on CENTRE (a
// re-centred standard) while the line and the record show CANGL.
void SCANREF_AT(int32_t& IERR, const float CENTRE[4]);

// Measures the reflection whose bisecting setting is in CANGL at every psi
// setting that can be reached (PSICUR set for each), from setting FROM on.
// IERR: the status of the last setting (its PSIANG or SCANREF code).  True
// when the collection must stop (IFATAL, or SCANREF status 3).  DONE, when
// given, is told of every setting the collection has finished with: measured,
// refused or out of reach.  A setting HELD (when given) names is passed over
// as if it were not in the series.
bool measure_at_psi_settings(const psi_settings& psi, int32_t& IERR, int32_t FROM = 1,
                             const std::function<void(int32_t)>& DONE = {},
                             const std::function<bool(int32_t)>& HELD = {});

// Measures the standard reflections in use unless they were measured at
// this sequence number.  ISTAT 0 done, 1 one re-centring failed and the set
// was measured again, 2 the collection must stop.  FROM: the number of the
// first standard of the set (those before it were measured already); DONE,
// when given, is told the number of every standard finished with: measured,
// or out of bounds.  A set measured at this sequence number already stands
// for the one asked for: DONE is told its last standard in use.
void STANDARD(int32_t& ISTAT, int32_t FROM = 1, const std::function<void(int32_t)>& DONE = {});
// A standard is re-centred by the second half of the centering
// (MINICENTER), of which only the status counts.  A test may stand in for
// it with RECENTRE (IERR 0 centred); nullptr, as after a reset, gives the
// centering back.
void stand_in_for_recentring(void (*recentre)(int32_t& IERR));

// --- the arithmetic of one measurement

// The integration of the summed counts: B1 and B2 the sums of the first and
// last NPTS/10 points, P the sum of the points between; I and SIGI per
// second of one point of one scan.  In 4-byte reals.
struct scan_integral {
    float B1 = 0.0f, B2 = 0.0f, P = 0.0f, I = 0.0f, SIGI = 0.0f;
};
scan_integral integrate_scan(std::span<const int64_t> ICOUNT, int32_t NPTS, float TIMEUSED, int32_t NSCANS);

// True when no further scan is to be made after NSCANS scans: fixed time
// (PRECISION 0), the largest number of scans reached, a first scan weaker
// than LEAST, or the ratio no longer below REQUIRED (a ratio that is not a
// number stops too).
bool scan_finished(int32_t PRECISION, int32_t NSCANS, int32_t MAXSCANS, float ratio, float LEAST, float REQUIRED);

// The three flags of the console line and the record's scan code.
struct scan_marks {
    char flag[3] = {' ', ' ', ' '};
    char code = 'N';
};
scan_marks scan_marks_of(int32_t PRECISION, int32_t NSCANS, int32_t MAXSCANS, float ratio, float LEAST,
                         bool standard, const scan_integral& s);

// The column header and the console line of a measured reflection (76
// characters each).
std::string column_header_line();
std::string measured_line(int32_t ISEQ, const int32_t IH[3], const float ANGL[4], float PSI, float I, float SIGI,
                          const scan_marks& m, const std::string& hhmm);

}  // namespace kelvor
