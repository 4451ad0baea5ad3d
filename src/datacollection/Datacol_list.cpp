// DC L: list-based collection, from a reflection list file (optionally from
// a typed start reflection on) or from the entries of the reflection list
// that are flagged for use; standards at the start, at their interval and at
// the end, and the four circles driven to zero at the end.
#include <cmath>
#include <string>

#include "datacollection/Datacol.h"
#include "datacollection/Datacol_common.h"
#include "datacollection/Datacol_listfile.h"
#include "instrument/Drive.h"
#include "orientation/UBCALCS.h"
#include "reflections/StdData.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/clock.h"
#include "kit/fortran_format.h"
#include "state/RUNCOM.h"
#include "state/datacol.h"
#include "state/files.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr const char* PROMPT_LIST_FILE = "Open file with reflection list <y/n><N>?";

// 0 idle, 1 confirmation awaited, 2 list-file question, 3 start reflection,
// 4 whether to measure without a data file.
struct intlist_state {
    int step = 0;
    std::string prompt;
};
intlist_state dc_l;
[[maybe_unused]] const bool intlist_registered = register_reset([] { dc_l = {}; });

// The list file is let go whichever way the run ends.
struct list_file_closer {
    bool active;
    ~list_file_closer() {
        if (active) close_list_file();
    }
};

void end_lines() {
    WRITE_OUT_CR(1);
    WRITE_OUT(std::string(30, ' ') + "****END OF DATA****");
}

// The four circles to zero; false when a halt or an error ended the drive.
bool drive_to_zero() {
    ANGCOM.CANGL.fill(0.0f);
    int32_t ierr = 0;
    DRIVEP(0, ierr);
    return FLOWCOM.IFATAL == 0;
}

bool standards_end_run() {
    int32_t istat = 0;
    STANDARD(istat);
    return FLOWCOM.IFATAL != 0 || istat == 2;
}

// The next entry of the reflection list after K that is flagged for use,
// into FH; false past the end of the list.
bool next_list_entry(int& k) {
    while (++k <= LISTCOM.NREFLN && k <= NLST) {
        if (LISTCOM.IUSE(k) == 0) continue;
        for (int j = 1; j <= 3; ++j) ANGCOM.FH(j) = LISTCOM.IHLST(j, k);
        return true;
    }
    return false;
}

void error_end() {
    const Arr1<float, 3>& fh = ANGCOM.FH;
    WARNING(Line("DATA COLLECTION STOPPED BY ERROR IN LIST").a(" FILE: LAST REFLECTION READ WAS: ").f(fh(1), 7, 2)
                .f(fh(2), 7, 2).f(fh(3), 7, 2).str());
    if (!drive_to_zero()) return;
    end_lines();
}

}  // namespace

void reset_intlist_dialogue() {
    // A list file opened for a start reflection that never came is let go.
    if (dc_l.step == 3) close_list_file();
    dc_l = {};
}

void INTLIST(int32_t MODE) {
    DCCOM_t& D = DCCOM;
    ANGCOM_t& A = ANGCOM;
    const list_file_closer closer{MODE == 1};
    const collection_stop_watch watch(RUNCOM.RUN_MODE > 0);
    std::istream& file = list_file();
    // The reflection read last from the file.  The standards use FH too, so
    // the file's reflections are read here and handed to FH one by one.
    Arr1<float, 3> read = A.FH;
    const auto read_next = [&] {
        const list_file_read r = read_list_reflection(file, read);
        if (r == list_file_read::error) A.FH = read;   // what the error text shows
        return r;
    };

    if (MODE == 1) {
        const Arr1<float, 3> thkl = A.FH;
        const bool search = std::fabs(thkl(1)) + std::fabs(thkl(2)) + std::fabs(thkl(3)) != 0.0f;
        for (;;) {
            const list_file_read r = read_next();
            if (r == list_file_read::end_of_file) return end_lines();
            if (r == list_file_read::error) return error_end();
            if (!search) break;
            if (std::fabs(read(1) - thkl(1)) <= 0.01f && std::fabs(read(2) - thkl(2)) <= 0.01f &&
                std::fabs(read(3) - thkl(3)) <= 0.01f)
                break;
        }
    }
    SETISEQ();
    continue_data_file_numbering();
    const psi_settings psi = psi_settings_of_scan();
    WRITE_OUT_CR(2);
    WRITE_OUT(std::string(50, '*'));
    WRITE_OUT(title_line());
    WRITE_OUT(std::string(10, ' ') + "LIST-BASED DATA COLLECTION STARTED ON " + date_text());
    PRINTHEADER();
    // After a stop in the standards the report names the reflection that
    // would have been measured next (LAST when none is left), not the
    // standard.  K: the list entry reached; the file's next reflection is
    // read ahead.
    const auto name_next = [&](const Arr1<float, 3>& last, int k) {
        A.FH = last;
        if (MODE == 0) {
            next_list_entry(k);
            return;
        }
        Arr1<float, 3> ahead = read;
        if (read_list_reflection(file, ahead) == list_file_read::reflection) A.FH = ahead;
    };
    if (standards_end_run()) {
        if (MODE == 1) A.FH = read;   // the first, read already
        else name_next(Arr1<float, 3>{}, 0);
        return;
    }

    int k = 0;
    bool more = MODE == 1 || next_list_entry(k);
    while (more) {
        if (MODE == 1) A.FH = read;
        if (D.ISEQ - D.ISEQHEAD > 60) PRINTHEADER();
        CALPHI(A.FH, D.THPHI);
        int32_t ierr = 0;
        CALCA(D.THPHI, A.CANGL, ierr);
        if (ierr == 0) {
            if (measure_at_psi_settings(psi, ierr)) return;
            const Arr1<float, 3> done = A.FH;
            if (D.ISEQ - D.ISEQSTD >= D.NSTDINT && standards_end_run()) return name_next(done, k);
        }
        if (MODE == 1) {
            const list_file_read r = read_next();
            if (r == list_file_read::error) return error_end();
            more = r == list_file_read::reflection;
        } else {
            more = next_list_entry(k);
        }
    }
    const Arr1<float, 3> last = A.FH;
    int32_t istat = 0;
    STANDARD(istat);
    if (FLOWCOM.IFATAL != 0) {
        A.FH = last;   // none left to name
        return;
    }
    if (!drive_to_zero()) return;
    end_lines();
}

void RUN_INTLIST() {
    FLOWCOM_t& F = FLOWCOM;
    intlist_state& st = dc_l;
    if (F.PENDING_CMD != pending::DC_L || st.step == 0) {
        reset_intlist_dialogue();
        if (refuse_psi_series()) return;
        F.PENDING_CMD = pending::DC_L;
        LISTSCAN(2);
        st.step = 1;
        st.prompt = PROMPT_CONTINUE;
    } else if (st.step == 1 || st.step == 2) {
        bool readable = true;
        const bool yes = answer_is_yes(readable);
        if (!readable) {
            st.prompt = PROMPT_ERROR;
        } else if (st.step == 1 && yes && FILECOM.DATAFILE_OPEN == 0) {
            WRITE_OUT(NO_DATA_FILE_LINE);
            st.prompt = PROMPT_NO_DATA_FILE;
            st.step = 4;
        } else if (st.step == 1 && yes) {
            st.prompt = PROMPT_LIST_FILE;
            st.step = 2;
        } else if (st.step == 1) {
            F.PENDING_CMD = 0;
            st.step = 0;
        } else {
            int32_t istat = 0;
            if (yes) OPEN_LISTFILE(istat);
            if (istat == 1) {
                st.prompt = "Input Indices of first reflection:";
                st.step = 3;
            } else {
                WRITE_OUT("REFLECTIONS WILL BE TAKEN FROM CENTERING LIST");
                st.step = 0;
                INTLIST(0);
                F.PENDING_CMD = 0;
            }
        }
    } else if (st.step == 4) {
        bool readable = true;
        const bool yes = answer_is_yes(readable);
        if (!readable) {
            st.prompt = PROMPT_ERROR;
        } else if (yes) {
            st.prompt = PROMPT_LIST_FILE;
            st.step = 2;
        } else {
            WRITE_OUT(NOT_STARTED_LINE);
            F.PENDING_CMD = 0;
            st.step = 0;
        }
    } else {
        if (!read_answer_indices(ANGCOM.FH)) {
            st.prompt = PROMPT_ERROR;
        } else {
            st.step = 0;
            INTLIST(1);
            F.PENDING_CMD = 0;
        }
    }
    if (F.PENDING_CMD == pending::DC_L) SET_PROMPT(st.prompt);
}

}  // namespace kelvor
