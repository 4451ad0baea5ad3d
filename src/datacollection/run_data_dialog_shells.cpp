// The 2theta Limits and Standards pages of the data-collection dialog.
#include <cmath>

#include "datacollection/run_data_dialog_pages.h"
#include "kit/text_util.h"
#include "state/SHOWDATA_GLOBALS.h"

namespace kelvor {

using platform::DialogModel;

namespace {

constexpr std::size_t EDIT_CHARS = 10;   // what an edit of these two pages is read from

// Shell n: its box and the edits of its lower and upper limit.
struct ShellRow {
    int box, low, high;
};
constexpr ShellRow SHELL_ROW[NSHELL_USED] = {
    {1011, 1026, 1027}, {1012, 1028, 1029}, {1013, 1030, 1008}, {1014, 1025, 1024}, {1015, 1031, 1017}};

// Standard i: its box and the edits of h, k and l.
struct StandardRow {
    int box, hkl[3];
};
constexpr StandardRow STANDARD_ROW[NSTD_MAX] = {{1037, {1034, 1033, 1003}},
                                                {1038, {1004, 1036, 1006}},
                                                {1039, {1007, 1008, 1009}},
                                                {1040, {1035, 1015, 1016}},
                                                {1017, {1018, 1019, 1020}}};
constexpr int INTERVAL = 1001;

DialogModel& shells() { return *SHOWDATA_GLOBALS.DLG_2THETA_LIMITS; }
DialogModel& standards() { return *SHOWDATA_GLOBALS.DLG_STANDARDS; }
DCCOM_t& edited() { return SHOWDATA_GLOBALS.EDITED; }

int32_t standards_in_use(const DCCOM_t& e) {
    int32_t n = 0;
    for (int i = 1; i <= NSTD_MAX; ++i) n += e.IUSE_STD(i);
    return n;
}

}  // namespace

void SET_SHELLS_TO_DISPLAY() {
    DialogModel& p = shells();
    const DCCOM_t& e = edited();
    for (int n = 1; n <= NSHELL_USED; ++n) {
        p.set_text(SHELL_ROW[n - 1].low, shown_real(e.SHELL(1, n), 6, 2));
        p.set_text(SHELL_ROW[n - 1].high, shown_real(e.SHELL(2, n), 6, 2));
    }
    for (int n = 1; n <= NSHELL_USED; ++n) p.set_logical(SHELL_ROW[n - 1].box, e.ISHELL(n) != 0);
}

void SHELLSBOX(DialogModel&, int) {
    for (int n = 1; n <= NSHELL_USED; ++n) edited().ISHELL(n) = shells().get_logical(SHELL_ROW[n - 1].box) ? 1 : 0;
}

// A selected shell whose limits are reversed or less than a degree apart is
// cleared and no longer selected.
void READ_SHELLS() {
    DCCOM_t& e = edited();
    float v = 0.0f;
    for (int n = 1; n <= NSHELL_USED; ++n) {
        if (edit_number(shells(), SHELL_ROW[n - 1].low, EDIT_CHARS, v) && storable_value(v, 9, 3)) e.SHELL(1, n) = v;
        if (edit_number(shells(), SHELL_ROW[n - 1].high, EDIT_CHARS, v) && storable_value(v, 9, 3)) e.SHELL(2, n) = v;
    }
    for (int n = 1; n <= NSHELL_USED; ++n) {
        if (e.ISHELL(n) != 1) continue;
        if (e.SHELL(2, n) < e.SHELL(1, n) || std::fabs(e.SHELL(2, n) - e.SHELL(1, n)) < 1.0f) {
            e.SHELL(1, n) = 0.0f;
            e.SHELL(2, n) = 0.0f;
            e.ISHELL(n) = 0;
        }
    }
}

void SET_STANDARDS_TO_DISPLAY() {
    DialogModel& p = standards();
    const DCCOM_t& e = edited();
    for (int i = 1; i <= NSTD_MAX; ++i) p.set_logical(STANDARD_ROW[i - 1].box, e.IUSE_STD(i) != 0);
    for (int i = 1; i <= NSTD_MAX; ++i)
        for (int j = 1; j <= 3; ++j) p.set_text(STANDARD_ROW[i - 1].hkl[j - 1], shown_int(e.IHKSTD(j, i), 3));
    p.set_text(INTERVAL, shown_int(e.NSTDINT, 3));
}

void STANDARDSBOX(DialogModel&, int) {
    DCCOM_t& e = edited();
    for (int i = 1; i <= NSTD_MAX; ++i) e.IUSE_STD(i) = standards().get_logical(STANDARD_ROW[i - 1].box) ? 1 : 0;
    e.NSTD = standards_in_use(e);
}

// An index edit without a number takes its standard out of use and leaves
// the rest of the row unread; an index the experiment file cannot hold is
// refused and the standard keeps its index.  Without a number in the interval edit the
// standards are neither checked nor counted again.
void READ_STANDARDS() {
    DCCOM_t& e = edited();
    float v = 0.0f;
    for (int i = 1; i <= NSTD_MAX; ++i) {
        for (int j = 1; j <= 3; ++j) {
            if (!edit_number(standards(), STANDARD_ROW[i - 1].hkl[j - 1], EDIT_CHARS, v)) {
                e.IUSE_STD(i) = 0;
                break;
            }
            if (storable_value(int_part(v), 5, -1)) e.IHKSTD(j, i) = int_part(v);
        }
    }
    if (!edit_number(standards(), INTERVAL, EDIT_CHARS, v)) return;
    if (storable_value(int_part(v), 5, -1)) e.NSTDINT = int_part(v);
    for (int i = 1; i <= NSTD_MAX; ++i) {
        const float size = std::fabs(static_cast<float>(e.IHKSTD(1, i))) + std::fabs(static_cast<float>(e.IHKSTD(2, i))) +
                           std::fabs(static_cast<float>(e.IHKSTD(3, i)));
        if (e.IUSE_STD(i) == 1 && size < 1.0f) e.IUSE_STD(i) = 0;   // 0 0 0 is no reflection
    }
    e.NSTD = standards_in_use(e);
}

}  // namespace kelvor
