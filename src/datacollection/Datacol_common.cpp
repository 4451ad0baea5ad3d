/*
 * These are helpers the collection commands share: yes/no and index answers read from
 * FLOWCOM.STRINGIN, the psi series taken from SCAN, and the data file's path and sequence
 * numbering. collection_stop_watch and note_reflection_written work together through STOPCOM.
 * Construction clears LAST_SEQ, and each written reflection records its sequence and indices. The
 * destructor turns these and FH into NOTE when IFATAL is set.
 */
#include "datacollection/Datacol_common.h"

#include <cmath>

#include "reflections/StdData.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "kit/text_util.h"
#include "state/datacol.h"
#include "state/files.h"
#include "state/flowcontrol.h"
#include "state/STOPCOM.h"
#include "state/kelvor.h"

namespace kelvor {

bool answer_is_yes(bool& readable) {
    std::string word;
    readable = list_read(FLOWCOM.STRINGIN, {&word}).ok();
    // An empty first value counts as no, not as unreadable.
    return readable && !word.empty() && is_yes(word[0]);
}

bool read_answer_indices(Arr1<float, 3>& FH) {
    FH.fill(0.0f);
    return list_read_array(FLOWCOM.STRINGIN, std::span<float>(FH.data(), 3)).ok();
}

psi_settings psi_settings_of_scan() {
    psi_settings p;
    // A rounded SCAN(12) of zero means the psi switch is off, giving one setting at psi 0.
    if (nint(DCCOM.SCAN(12)) == 0) return p;
    p.count = int_part(DCCOM.SCAN(2));
    p.step = DCCOM.SCAN(9);
    // Integer division centres the series. Five settings 2 apart start at -(4/2)*2 = -4, giving -4
    // to 4; four settings start at -(3/2)*2 = -2, giving -2 to 4.
    p.first = -static_cast<float>((p.count - 1) / 2) * p.step;
    return p;
}

bool same_psi(float a, float b) {
    // 4-byte psi values of a few hundred degrees are good to some 3e-5.
    return std::fabs(a - b) <= 1.0e-4f;
}

bool same_series(const psi_settings& a, const psi_settings& b) {
    // A single setting has no step to compare, so steps are checked only when count exceeds 1.
    return a.count == b.count && same_psi(a.first, b.first) && (a.count == 1 || same_psi(a.step, b.step));
}

int32_t psi_settings::setting_of(float psi) const {
    // Of the settings within tolerance, the closest wins; on a tie, the lower index is kept.
    int32_t best = 0;
    for (int32_t j = 1; j <= count; ++j)
        if (same_psi(value(j), psi) && (best == 0 || std::fabs(value(j) - psi) < std::fabs(value(best) - psi)))
            best = j;
    return best;
}

bool refuse_psi_series() {
    if (psi_settings_of_scan().count >= 1) return false;
    WRITE_OUT(" Psi scans need at least one psi setting: no data collection");
    return true;
}

std::string data_file_path() {
    const FILECOM_t& F = FILECOM;
    if (F.DATAFILE_OPEN == 0) return {};
    return stored_part(F.DATA_DIR, F.LEN_DATA_DIR) + stored_part(F.DATA_NAME, F.LEN_DATA_NAME);
}

void continue_data_file_numbering() {
    if (FILECOM.DATAFILE_OPEN == 0) return;
    const int32_t last = highest_record_number(data_file_path());
    // ISEQ only moves up: a file whose highest number is 41 sets ISEQ to 42 unless ISEQ is already
    // 42 or more.
    if (last >= DCCOM.ISEQ) DCCOM.ISEQ = last + 1;
}

collection_stop_watch::collection_stop_watch(bool measuring) : measuring_(measuring) {
    if (measuring_) STOPCOM.LAST_SEQ = 0;
}

collection_stop_watch::~collection_stop_watch() {
    // No note is written when not measuring, or when the run ended without IFATAL set.
    if (!measuring_ || FLOWCOM.IFATAL == 0) return;
    const Arr1<float, 3>& fh = ANGCOM.FH;
    Line next;
    next.a(" next:").i(nint(fh(1)), 4).i(nint(fh(2)), 4).i(nint(fh(3)), 4);
    if (STOPCOM.LAST_SEQ == 0) {
        STOPCOM.NOTE = " Data collection stopped before a reflection was written;" + next.str();
        return;
    }
    STOPCOM.NOTE = Line(" Data collection stopped. Last written:")
                       .i(STOPCOM.LAST_SEQ, 5).a(":").i(STOPCOM.LAST_HKL[0], 4).i(STOPCOM.LAST_HKL[1], 4)
                       .i(STOPCOM.LAST_HKL[2], 4).a(";").str() + next.str();
}

void note_reflection_written(int32_t seq, const int32_t hkl[3]) {
    STOPCOM.LAST_SEQ = seq;
    for (int j = 0; j < 3; ++j) STOPCOM.LAST_HKL[j] = hkl[j];
}

std::string not_collected_line(int32_t h, int32_t k, int32_t l) {
    return Line("    :").i(h, 4).i(k, 4).i(l, 4).a("   Not collected").str();
}

std::string title_line() { return std::string(10, ' ') + pad_right(DCCOM.TITLE, 60); }

}  // namespace kelvor
