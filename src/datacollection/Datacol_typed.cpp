// DC I, one typed reflection at a time at psi 0, and DC P, up to 30 typed
// reflections each measured over a range of psi.  Standards are not measured.
#include <cmath>
#include <string>

#include "datacollection/Datacol.h"
#include "datacollection/Datacol_common.h"
#include "instrument/Drive.h"
#include "orientation/UBCALCS.h"
#include "reflections/StdData.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "kit/text_util.h"
#include "state/datacol.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr int MAX_PSI_REFLECTIONS = 30;
constexpr const char* PROMPT_INDICES = " Input indices:";
constexpr const char* PROMPT_PSI_INDICES = " Input indices (<cr> to end):";
constexpr const char* INACCESSIBLE = "      Reflection Inaccessable";

// The integer part of |h| + |k| + |l|: 0 ends the typed input.
int32_t index_sum(const Arr1<float, 3>& fh) {
    return int_part(std::fabs(fh(1)) + std::fabs(fh(2)) + std::fabs(fh(3)));
}

// DC I's dialogue: 0 idle, 1 confirmation awaited, 2 indices awaited.
struct integr_state {
    int step = 0;
    std::string prompt;
};
integr_state dc_i;
[[maybe_unused]] const bool integr_registered = register_reset([] { dc_i = {}; });

// DC P's dialogue: 0 idle, 1 confirmation, 2 psi range, 3 indices.
struct psi_state {
    int step = 0;
    std::string prompt;
    float psimin = 0.0f, psimax = 0.0f, psistep = 0.0f;
    Arr2<float, 3, MAX_PSI_REFLECTIONS> hkl;
    int count = 0;
};
psi_state dc_p;
[[maybe_unused]] const bool psi_registered = register_reset([] { dc_p = {}; });

// INTEGR with its scan status: SCAN_STOP when a record could not be stored.
int32_t integr() {
    ANGCOM_t& A = ANGCOM;
    DCCOM_t& D = DCCOM;
    CALPHI(A.FH, D.THPHI);
    int32_t ierr = 0;
    CALCA(D.THPHI, A.CANGL, ierr);
    if (ierr != 0) {
        WRITE_OUT(INACCESSIBLE);
        return 0;
    }
    D.PSICUR = 0.0f;
    D.ICURSTD = 0;
    DRIVEP(0, ierr);
    if (FLOWCOM.IFATAL != 0) return 0;
    SCANREF(ierr);
    return ierr;
}

// The line of a psi setting that the circles cannot reach.
std::string psi_skipped_line(const Arr1<float, 3>& fh, float psi) {
    return Line("    :").i(nint(fh(1)), 4).i(nint(fh(2)), 4).i(nint(fh(3)), 4).a("   Psi").f(psi, 7, 1)
        .a(" cannot be reached: skipped").str();
}

// PSISCAN with its scan status.  The operator is told of a reflection or a
// psi setting that cannot be reached.
int32_t psiscan(float PSIMIN, float PSIMAX, float PSISTEP) {
    ANGCOM_t& A = ANGCOM;
    DCCOM_t& D = DCCOM;
    CALPHI(A.FH, D.THPHI);
    int32_t ierr = 0;
    CALCA(D.THPHI, A.CANGL, ierr);
    if (ierr != 0) {
        WRITE_OUT(INACCESSIBLE);
        return 0;
    }
    float rmat[9];
    PSIMAT(A.CANGL, rmat);
    int32_t n = int_part((PSIMAX - PSIMIN + PSISTEP) / PSISTEP);
    D.PSICUR = PSIMIN;
    for (; n > 0; --n) {
        if (D.ISEQ - D.ISEQHEAD > 60) PRINTHEADER();
        PSIANG(rmat, D.PSICUR, A.CANGL, ierr);
        if (ierr == 0) {
            DRIVEP(0, ierr);
            if (FLOWCOM.IFATAL != 0) return 0;
            SCANREF(ierr);
            if (FLOWCOM.IFATAL != 0 || ierr == SCAN_STOP) return ierr;
        } else {
            WRITE_OUT(psi_skipped_line(A.FH, D.PSICUR));
        }
        D.PSICUR += PSISTEP;
    }
    return 0;
}

// The psi series of every stored reflection, in the order typed.
void run_psi_series() {
    PRINTHEADER();
    for (int i = 1; i <= dc_p.count; ++i) {
        for (int j = 1; j <= 3; ++j) ANGCOM.FH(j) = dc_p.hkl(j, i);
        const int32_t status = psiscan(dc_p.psimin, dc_p.psimax, dc_p.psistep);
        // After a record that could not be stored nothing more is measured.
        if (FLOWCOM.IFATAL != 0 || status == SCAN_STOP) break;
    }
    FLOWCOM.PENDING_CMD = 0;
    dc_p.step = 0;
}

// The first two steps of DC I and DC P: the scan settings listed with the
// question whether to go on, then its answer.  True when it was yes: the
// sequence numbers are set and the dialogue is at its step 2, for which the
// caller sets the prompt.
bool open_typed_dialogue(int32_t code, int32_t listing, int& step, std::string& prompt) {
    FLOWCOM_t& F = FLOWCOM;
    if (F.PENDING_CMD != code || step == 0) {
        F.PENDING_CMD = code;
        LISTSCAN(listing);
        step = 1;
        prompt = PROMPT_CONTINUE;
        return false;
    }
    bool readable = true;
    const bool yes = answer_is_yes(readable);
    if (!readable) {
        prompt = PROMPT_ERROR;
        return false;
    }
    if (!yes) {
        F.PENDING_CMD = 0;
        step = 0;
        return false;
    }
    SETISEQ();
    continue_data_file_numbering();
    step = 2;
    return true;
}

}  // namespace

void INTEGR() { integr(); }

void PSISCAN(float PSIMIN, float PSIMAX, float PSISTEP) { psiscan(PSIMIN, PSIMAX, PSISTEP); }

void reset_integr_dialogue() { dc_i = {}; }
void reset_psi_dialogue() { dc_p = {}; }

void RUN_INTEGR() {
    FLOWCOM_t& F = FLOWCOM;
    integr_state& st = dc_i;
    if (F.PENDING_CMD != pending::DC_I || st.step <= 1) {
        if (open_typed_dialogue(pending::DC_I, 2, st.step, st.prompt)) {
            PRINTHEADER();
            st.prompt = PROMPT_INDICES;
        }
    } else {
        if (!read_answer_indices(ANGCOM.FH)) {
            st.prompt = PROMPT_ERROR;
        } else if (index_sum(ANGCOM.FH) == 0) {
            F.PENDING_CMD = 0;
            st.step = 0;
        } else {
            const int32_t status = integr();
            st.prompt = PROMPT_INDICES;
            if (F.IFATAL != 0 || status == SCAN_STOP) {
                F.PENDING_CMD = 0;
                st.step = 0;
            }
        }
    }
    if (F.PENDING_CMD == pending::DC_I) SET_PROMPT(st.prompt);
}

void RUN_PSI() {
    FLOWCOM_t& F = FLOWCOM;
    psi_state& st = dc_p;
    if (F.PENDING_CMD != pending::DC_P || st.step <= 1) {
        if (open_typed_dialogue(pending::DC_P, 3, st.step, st.prompt)) st.prompt = "Input psi min,max,step: ";
    } else if (st.step == 2) {
        float v[3] = {0.0f, 0.0f, 0.0f};
        if (!list_read(F.STRINGIN, {&v[0], &v[1], &v[2]}).ok()) {
            st.prompt = PROMPT_ERROR;
        } else if (!(v[2] > 0.0f) || v[1] == v[0]) {
            // A series needs a step forward and a range to step through.
            st.prompt = "Invalid input, try again:";
        } else {
            st.psimin = v[0];
            st.psimax = v[1];
            st.psistep = v[2];
            st.count = 0;
            st.prompt = PROMPT_PSI_INDICES;
            st.step = 3;
        }
    } else {
        if (!read_answer_indices(ANGCOM.FH)) {
            st.prompt = PROMPT_ERROR;
        } else if (index_sum(ANGCOM.FH) != 0) {
            ++st.count;
            for (int j = 1; j <= 3; ++j) st.hkl(j, st.count) = ANGCOM.FH(j);
            if (st.count == MAX_PSI_REFLECTIONS) run_psi_series();
        } else {
            run_psi_series();
        }
    }
    if (F.PENDING_CMD == pending::DC_P) SET_PROMPT(st.prompt);
}

}  // namespace kelvor
