// SCANREF: the scan and integration of one reflection with its console line
// and its record in the reflection data file; STANDARD: the standard
// reflections, re-centred and then measured like any reflection.
#include "datacollection/Datacol_scan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "centering/CENTER.h"
#include "datacollection/Datacol_common.h"
#include "instrument/Drive.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Interface.h"
#include "instrument/scan_refusal.h"
#include "orientation/UBCALCS.h"
#include "reflections/StdData.h"
#include "kit/FILES.h"
#include "kit/clock.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/datacol.h"
#include "state/files.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/newdif.h"
#include "state/reset.h"

namespace kelvor {

namespace {

// What a test put in place of the centering's re-centring of a standard.
void (*recentring_stand_in)(int32_t& IERR) = nullptr;
[[maybe_unused]] const bool stand_in_registered = register_reset([] { recentring_stand_in = nullptr; });

// Re-centres the standard at the present setting by the second half of the
// centering; only its status counts here (IERR 0 centred).
void recentre_standard(int32_t& IERR) {
    if (recentring_stand_in) {
        recentring_stand_in(IERR);
        return;
    }
    float width = 0.0f, eta = 0.0f, ratio = 0.0f, chi2 = 0.0f;
    IPREF_t ipref{};
    MINICENTER(IERR, width, eta, ratio, chi2, ipref);
}

// Converts 2theta in degrees to theta in radians.
constexpr float TWOTH_PER_RAD = 114.5916f;

enum class record_result { written, not_opened, write_failed };

// Appends the record of the measured reflection to the chosen data file,
// giving the file its header first when it has none.  A file that cannot be
// made, opened or written is named in a warning: the collection then ends,
// since nothing more could be stored.
record_result write_data_record(const int32_t IH[3], int32_t NPTS, float STEP, float SCALE, char CODE,
                                std::span<int64_t> ICOUNT) {
    const FILECOM_t& F = FILECOM;
    const std::string name = stored_part(F.DATA_NAME, F.LEN_DATA_NAME);
    const std::string path = stored_part(F.DATA_DIR, F.LEN_DATA_DIR) + name;
    stddata_file file;
    switch (open_stddata_for_records(file, path, UBCOM.CELL, UBCOM.UB, DCCOM.TITLE)) {
        case stddata_ready::open: break;
        case stddata_ready::write_failed:
            WARNING("ERROR WRITING DATA FILE: " + name);
            return record_result::not_opened;
        case stddata_ready::not_opened:
            WARNING("UNABLE TO OPEN DATA FILE: " + name);
            return record_result::not_opened;
    }
    float scale = SCALE;
    int32_t ierr = 0;
    WRITE_REF_STDDATA(file, ierr, DCCOM.ISEQ, IH, DCCOM.PSICUR, ANGCOM.CANGL, NPTS, STEP, scale, DCCOM.ICURSTD, CODE,
                      ICOUNT);
    file.close();
    if (ierr == 0) return record_result::written;
    WARNING("ERROR WRITING DATA FILE: " + name);
    return record_result::write_failed;
}

}  // namespace

void SCANREF(int32_t& IERR) {
    const float centre[4] = {ANGCOM.CANGL(1), ANGCOM.CANGL(2), ANGCOM.CANGL(3), ANGCOM.CANGL(4)};
    SCANREF_AT(IERR, centre);
}

void SCANREF_AT(int32_t& IERR, const float CENTRE[4]) {
    DCCOM_t& D = DCCOM;
    const ANGCOM_t& A = ANGCOM;
    IERR = 0;

    const int32_t type = nint(D.SCAN(1));
    const int32_t maxscans = int_part(D.SCAN(7));
    const int32_t precision = int_part(D.SCAN(5));
    if (type != 1 && type != 2) {
        ERRORLOG("Scan type must be 1 (omega) or 2 (omega/2theta): no scan");
        return;
    }
    if (!(D.SCAN(3) > 0.0f) || !(D.SCAN(4) > 0.0f)) {
        ERRORLOG("Step width and time per step must be positive: no scan");
        return;
    }
    const float tanth = std::tan(A.CANGL(1) / TWOTH_PER_RAD);
    const float width = D.SCANWA + D.SCANWB * tanth;
    const int32_t npts = nint(width / D.SCAN(3) + 1.0f);
    if (npts > SCANCOM.MAX_SCAN_POINTS) {
        ERRORLOG(Line().i(npts, 5).a("steps in scan: ").i(SCANCOM.MAX_SCAN_POINTS, 3).a(" allowed").str());
        return;
    }
    if (npts < 10) {
        // Background and peak need at least one point in ten each side.
        ERRORLOG(Line().i(npts, 5).a("steps in scan: at least  10 needed").str());
        return;
    }

    std::array<int64_t, SCAN_DIM> icount{};
    ScanCounts jcount;
    ScanAngles pangl;
    float timeused = 0.0f;
    int32_t nscans = 0;
    scan_integral s;
    float ratio = 0.0f;
    const std::span<int64_t> counts(icount.data(), static_cast<size_t>(npts));
    for (;;) {
        ONBEAM();
        if (FLOWCOM.IFATAL != 0) return;
        if (MOTCOM.NOSHUT == 0 && SHUTTER_STATUS() == 0) {
            // Counts taken behind a closed shutter are no measurement.
            WRITE_OUT(not_collected_line(nint(A.FH(1)), nint(A.FH(2)), nint(A.FH(3))));
            IERR = SCAN_SHUTTER_CLOSED;
            return;
        }
        int32_t axis = 3 - type;
        RUNSCAN(axis, D.SCAN(3), D.SCAN(4), npts, jcount, IERR, timeused, 0, pangl);
        if (FLOWCOM.IFATAL != 0) return;
        if (IERR != 0) {
            WRITE_OUT(IERR == SCAN_NOT_RUN
                          ? "  Scan aborted: refused by the controller (the reason is in the warning above)"
                          : "  Scan aborted, end of scan out-of-bounds ");
            return;
        }
        if (!(timeused > 0.0f)) timeused = D.SCAN(4);   // a controller that reports no time used
        ++nscans;
        for (int32_t i = 1; i <= npts; ++i) icount[static_cast<size_t>(i - 1)] += jcount(i);
        s = integrate_scan(counts, npts, timeused, nscans);
        ratio = s.I / s.SIGI;
        if (scan_finished(precision, nscans, maxscans, ratio, D.SCAN(11), D.SCAN(6))) break;
        int32_t idrive = 0;
        if (type == 1)
            DRIVE(2, CENTRE[1], 0, 0, idrive);
        else
            DRIVE(1, CENTRE[0], 0, 0, idrive);
        if (FLOWCOM.IFATAL != 0) return;
    }
    OFBEAM();
    if (FLOWCOM.IFATAL != 0) return;

    const int32_t ih[3] = {nint(A.FH(1)), nint(A.FH(2)), nint(A.FH(3))};
    const scan_marks marks = scan_marks_of(precision, nscans, maxscans, ratio, D.SCAN(11), D.ICURSTD != 0, s);
    const float angl[4] = {A.CANGL(1), A.CANGL(2), A.CANGL(3), A.CANGL(4)};
    WRITE_OUT(measured_line(D.ISEQ, ih, angl, D.PSICUR, s.I, s.SIGI, marks, time_text()));

    if (FILECOM.DATAFILE_OPEN != 0) {
        const float step = (pangl(npts) - pangl(1)) / static_cast<float>(npts - 1);
        const float scale = 100.0f * step / static_cast<float>(nscans) / timeused;
        const record_result r = write_data_record(ih, npts, step, scale, marks.code, counts);
        if (r != record_result::written) IERR = SCAN_STOP;
        if (r == record_result::not_opened) return;   // nothing stored: the number stays free
        if (r == record_result::written) note_reflection_written(D.ISEQ, ih);
    } else {
        note_reflection_written(D.ISEQ, ih);
    }
    D.ISEQ += 1;
}

bool measure_at_psi_settings(const psi_settings& psi, int32_t& IERR, int32_t FROM,
                             const std::function<void(int32_t)>& DONE, const std::function<bool(int32_t)>& HELD) {
    DCCOM_t& D = DCCOM;
    ANGCOM_t& A = ANGCOM;
    const auto done = [&](int32_t j) {
        if (DONE) DONE(j);
    };
    const auto held = [&](int32_t j) {
        if (!HELD || !HELD(j)) return false;
        IERR = 0;
        return true;
    };
    if (psi.count == 1) {
        if (FROM > 1 || held(1)) return false;
        D.PSICUR = 0.0f;
        int32_t idrive = 0;
        DRIVEP(0, idrive);
        if (FLOWCOM.IFATAL != 0) return true;
        SCANREF(IERR);
        if (FLOWCOM.IFATAL != 0 || IERR == SCAN_STOP) return true;
        done(1);
        return false;
    }
    float rmat[9];
    PSIMAT(A.CANGL, rmat);
    for (int32_t j = std::max(FROM, 1); j <= psi.count; ++j) {
        if (held(j)) continue;
        D.PSICUR = psi.value(j);
        PSIANG(rmat, D.PSICUR, A.CANGL, IERR);
        if (IERR != 0) {
            done(j);
            continue;
        }
        int32_t idrive = 0;
        DRIVEP(0, idrive);
        if (FLOWCOM.IFATAL != 0) return true;
        SCANREF(IERR);
        if (FLOWCOM.IFATAL != 0 || IERR == SCAN_STOP) return true;
        done(j);
    }
    return false;
}

void stand_in_for_recentring(void (*recentre)(int32_t& IERR)) { recentring_stand_in = recentre; }

void STANDARD(int32_t& ISTAT, int32_t FROM, const std::function<void(int32_t)>& DONE) {
    DCCOM_t& D = DCCOM;
    ANGCOM_t& A = ANGCOM;
    ISTAT = 0;
    if (D.ISEQ == D.ISEQSTD) {
        // The set measured at this sequence number (the interval's standards
        // fell on the walk's last reflection) stands for this one too: its
        // last standard is told as finished.
        if (DONE)
            for (int i = NSTD_MAX; i >= std::max(FROM, 1); --i)
                if (D.IUSE_STD(i) == 1) {
                    DONE(i);
                    break;
                }
        return;
    }
    // Whatever ends the measurement, the next ordinary reflection is not
    // taken for a standard.
    struct clear_current {
        ~clear_current() { DCCOM.ICURSTD = 0; }
    } clear;

    const auto hkl_line = [&](int i, const char* text) {
        return Line("      ").i(D.IHKSTD(1, i), 4).i(D.IHKSTD(2, i), 4).i(D.IHKSTD(3, i), 4).a(text).str();
    };
    const int first = std::max(FROM, 1);
    const auto done = [&](int32_t i) {
        if (DONE) DONE(i);
    };
    for (int i = first; i <= NSTD_MAX; ++i) {
        if (D.IUSE_STD(i) != 1) continue;
        for (int j = 1; j <= 3; ++j) A.FH(j) = static_cast<float>(D.IHKSTD(j, i));
        CALPHI(A.FH, D.THPHI);
        int32_t ierr = 0;
        CALCA(D.THPHI, A.CANGL, ierr);
        if (ierr != 0) {
            WRITE_OUT(hkl_line(i, " Standard out of bounds"));
            done(i);
            continue;
        }
        DRIVEP(0, ierr);
        if (FLOWCOM.IFATAL != 0) return;
        ONBEAM();
        if (FLOWCOM.IFATAL != 0) return;
        const Arr1<float, 4> calculated = A.CANGL;
        ierr = 1;
        recentre_standard(ierr);
        if (FLOWCOM.IFATAL != 0) return;
        if (ierr != 0) {
            OFBEAM();
            if (FLOWCOM.IFATAL != 0) return;
            WRITE_OUT(hkl_line(i, " Standard not found - recentering"));
            if (ISTAT == 1) {
                WRITE_OUT(" Reorientation failed -abort data collection");
                ISTAT = 2;
                return;
            }
            ISTAT = 1;
            i = first - 1;   // the whole set again, from its first standard
            continue;
        }
        float found[4];
        RDALLMTR(found);
        if (FLOWCOM.IFATAL != 0) return;
        A.CANGL = calculated;
        const float domega = found[1] - A.CANGL(2);
        const float dchi = found[2] - A.CANGL(3);
        D.ICURSTD = i;
        D.PSICUR = 0.0f;   // a standard is measured in its bisecting setting
        SCANREF_AT(ierr, found);
        if (FLOWCOM.IFATAL != 0) return;
        if (ierr == SCAN_OUT_OF_LIMITS) WRITE_OUT(hkl_line(i, " Standard out of bounds"));
        if (ierr == SCAN_STOP) {
            ISTAT = 2;
            return;
        }
        WRITE_OUT(Line(std::string(15, ' ')).a("DELTAS:").f(domega, 7, 2).f(dchi, 8, 2).str());
        done(i);
    }
    D.ISEQSTD = D.ISEQ;
}

}  // namespace kelvor
