#include "datacollection/run_data_dialog.h"

#include <array>
#include <cmath>

#include "datacollection/Datacol.h"
#include "datacollection/run_data_dialog_pages.h"
#include "platform/window.h"
#include "reflections/MATFILE.h"
#include "resources/dialog_templates.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "state/SHOWDATA_GLOBALS.h"
#include "state/symmetry.h"
#include "symmetry/SYMMETRY.h"
#include "state/reset.h"

namespace kelvor {

using platform::DialogModel;
using platform::DialogNotice;

namespace {

constexpr int FRAME = 101;
constexpr int TABS = 1000;
constexpr std::size_t EDIT_CHARS = 20;   // what an edit of these two pages is read from

// Scans page.
constexpr int OMEGA = 1003, OM2TH = 1004, STEP = 1005, WIDTH_A = 1001, WIDTH_B = 1002, TIME = 1006;
constexpr int FIXED_TIME = 1007, CONSTANT_PRECISION = 1008;
constexpr int RESCAN_MIN = 1016, PRECISION = 1009, MAX_SCANS = 1010;
constexpr int PSI_ON = 1011, PSI_COUNT = 1013, PSI_STEP = 1014;

// Index Limits page.
constexpr int SYM_ALL = 1003, SYM_ALLOWED = 1004, SYM_ABSENT = 1007, SPACE_GROUP = 1001;
constexpr int RANGE_LABEL = 1023;
// Negative and positive box of h, k and l.
constexpr int QUADRANT[3][2] = {{1011, 1012}, {1013, 1014}, {1015, 1016}};
// ORDER_BUTTON[p][x-1]: index x (1 h, 2 k, 3 l) in row p (fastest, medium, slowest).
constexpr int ORDER_BUTTON[3][3] = {{1008, 1022, 1009}, {1010, 1017, 1018}, {1019, 1020, 1021}};

DialogModel& scans() { return *SHOWDATA_GLOBALS.DLG_SCANS; }
DialogModel& index_limits() { return *SHOWDATA_GLOBALS.DLG_INDEX_LIMITS; }
DCCOM_t& edited() { return SHOWDATA_GLOBALS.EDITED; }

std::string without_blanks(const std::string& s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') + 1 - first);
}

void enable_precision_edits(bool on) {
    for (int id : {PRECISION, MAX_SCANS, RESCAN_MIN}) scans().set_enabled(id, on);
}

void enable_psi_edits(bool on) {
    for (int id : {PSI_COUNT, PSI_STEP}) scans().set_enabled(id, on);
}

// The label of the collection range, kept from one dialog to the next.
std::string range_label;
[[maybe_unused]] const bool range_registered = register_reset([] { range_label.clear(); });

// The boxes a pair of range selectors shows: negative when the range reaches
// negative indices, positive when it reaches positive ones.
std::array<bool, 2> quadrant_boxes(int32_t first, int32_t last) {
    return {first < 0 || last < 0, first > 0 || last > 0};
}

// The copy's parameters become DCCOM's; the progress of a run stays.
void store_parameters(const DCCOM_t& e) {
    DCCOM_t& d = DCCOM;
    d.SCAN = e.SCAN;
    d.SCANWA = e.SCANWA;
    d.SCANWB = e.SCANWB;
    d.HKLR = e.HKLR;
    d.IORDER = e.IORDER;
    d.SHELL = e.SHELL;
    d.ISHELL = e.ISHELL;
    d.IHKSTD = e.IHKSTD;
    d.IUSE_STD = e.IUSE_STD;
    d.NSTD = e.NSTD;
    d.NSTDINT = e.NSTDINT;
}

// The five dialog objects are reachable while the dialog exists.
struct Released {
    ~Released() { SHOWDATA_GLOBALS = SHOWDATA_GLOBALS_t{}; }
};

}  // namespace

std::string shown_real(double v, int w, int d) { return without_blanks(fmt_f(v, w, d)); }
std::string shown_int(long long v, int w) { return without_blanks(fmt_i(v, w)); }

bool edit_number(const DialogModel& page, int id, std::size_t max_chars, float& out) {
    const std::string text = page.get_text(id).substr(0, max_chars);
    float v = 0.0f;
    const ListReadResult r = list_read(text, {&v});
    if (r.error || r.taken != 1) return false;
    out = v;
    return true;
}

bool storable_value(double v, int w, int d) {
    if (d < 0 ? fits_i(static_cast<long long>(v), w) : fits_f(v, w, d)) return true;
    report_unstorable();
    return false;
}

void RUN_DATA_DIALOG() {
    const platform::DialogTemplate* frame_t = find_dialog_template(FRAME);
    if (!frame_t) {
        ERRORLOG("Error: dialog not found");
        return;
    }
    DialogModel frame(*frame_t);
    frame.on_notice(SHOWTABS);
    frame.set_int(TABS, static_cast<int>(frame_t->tabs.size()));
    for (const platform::TemplateTab& tab : frame_t->tabs)
        if (const platform::DialogTemplate* t = find_dialog_template(tab.page)) frame.add_page(*t);
    DialogModel* s = frame.page(102);
    DialogModel* x = frame.page(103);
    DialogModel* shells = frame.page(104);
    DialogModel* standards = frame.page(105);
    if (!s || !x || !shells || !standards) {
        ERRORLOG("Error: dialog not found");
        return;
    }

    const Released released;
    SHOWDATA_GLOBALS = SHOWDATA_GLOBALS_t{&frame, s, x, shells, standards, DCCOM};

    s->on(PSI_ON, PSISCANBOX);
    for (int id : {OMEGA, OM2TH}) s->on(id, SCANTYPEBOX);
    for (int id : {FIXED_TIME, CONSTANT_PRECISION}) s->on(id, PRECISIONBOX);
    for (int id : {SYM_ALL, SYM_ALLOWED, SYM_ABSENT}) x->on(id, SYMMETRYBOX);
    for (const auto& pair : QUADRANT)
        for (int id : pair) x->on(id, QUADRANTBOX);
    for (const auto& row : ORDER_BUTTON)
        for (int id : row) x->on(id, INCREMENTBOX);
    for (int id = 1011; id <= 1015; ++id) shells->on(id, SHELLSBOX);
    for (int id : {1037, 1038, 1039, 1040, 1017}) standards->on(id, STANDARDSBOX);

    SET_VALUES_TO_DISPLAY();
    if (platform::window().dialogs().show_modal(frame) == platform::DIALOG_OK) READ_DATA_DIALOG();
}

void SHOWTABS(DialogModel& dialog, DialogNotice kind) {
    if (kind == DialogNotice::init) dialog.control(TABS).int_value = 1;   // the first tab shows
}

namespace {

// The copy takes the choices that the radio buttons and the boxes show, so
// that OK stores what the operator saw: a scan type of 0 shows, and is,
// omega/2theta; a precision switch of 0.5 shows, and is, constant precision;
// a shell or a standard flagged 2 shows, and is, selected (the collection
// takes only 1); a range from +N to +N shows, and is, 0 to +N.
void store_shown_choices(DCCOM_t& e) {
    e.SCAN(1) = nint(e.SCAN(1)) == 1 ? 1.0f : 2.0f;
    e.SCAN(5) = std::fabs(e.SCAN(5)) < 0.01f ? 0.0f : 1.0f;
    e.SCAN(12) = nint(e.SCAN(12)) == 1 ? 1.0f : 0.0f;
    const int32_t m = int_part(e.SCAN(8));
    if (m >= 0 && m <= 2) e.SCAN(8) = static_cast<float>(m);   // other modes show no button
    for (int j = 0; j < 3; ++j) {
        int32_t& first = e.HKLR(2 * j + 1);
        int32_t& last = e.HKLR(2 * j + 2);
        if (first > 0 && last > 0) first = 0;
        if (first < 0 && last < 0) last = 0;
    }
    for (int n = 1; n <= NSHELL_USED; ++n) e.ISHELL(n) = e.ISHELL(n) != 0 ? 1 : 0;
    for (int i = 1; i <= NSTD_MAX; ++i) e.IUSE_STD(i) = e.IUSE_STD(i) != 0 ? 1 : 0;
}

}  // namespace

void SET_VALUES_TO_DISPLAY() {
    store_shown_choices(edited());
    const DCCOM_t& e = edited();
    DialogModel& s = scans();
    s.set_logical(nint(e.SCAN(1)) == 1 ? OMEGA : OM2TH, true);
    s.set_text(STEP, shown_real(e.SCAN(3), 5, 3));
    s.set_text(WIDTH_A, shown_real(e.SCANWA, 5, 3));
    s.set_text(WIDTH_B, shown_real(e.SCANWB, 5, 3));
    s.set_text(TIME, shown_real(e.SCAN(4), 6, 2));
    s.set_text(RESCAN_MIN, shown_real(e.SCAN(11), 5, 3));
    s.set_text(PRECISION, shown_real(e.SCAN(6), 5, 1));
    s.set_text(MAX_SCANS, shown_int(nint(e.SCAN(7)), 2));
    const bool fixed_time = std::fabs(e.SCAN(5)) < 0.01f;
    s.set_logical(fixed_time ? FIXED_TIME : CONSTANT_PRECISION, true);
    enable_precision_edits(!fixed_time);
    s.set_text(PSI_COUNT, shown_int(nint(e.SCAN(2)), 3));
    s.set_text(PSI_STEP, shown_real(e.SCAN(9), 6, 2));
    const bool psi = nint(e.SCAN(12)) == 1;
    s.set_logical(PSI_ON, psi);
    enable_psi_edits(psi);

    SET_SYMMETRYBOX();
    SET_QUADRANTBOX();
    SET_INCREMENT_ORDER();
    SET_SHELLS_TO_DISPLAY();
    SET_STANDARDS_TO_DISPLAY();
}

void READ_DATA_DIALOG() {
    DCCOM_t& e = edited();
    const DialogModel& s = scans();
    float v = 0.0f;
    // A step, a time, a number of scans or of psi settings of 0 or less
    // counts as no number: it would leave nothing to scan or divide by zero.
    // A number the experiment file's field cannot hold is refused.
    if (edit_number(s, STEP, EDIT_CHARS, v) && v > 0.0f && storable_value(v, 7, 4)) e.SCAN(3) = v;
    if (edit_number(s, WIDTH_A, EDIT_CHARS, v)) {
        if (storable_value(v, 8, 4)) e.SCANWA = v;
        if (edit_number(s, WIDTH_B, EDIT_CHARS, v) && storable_value(v, 8, 4)) e.SCANWB = v;
    }
    if (edit_number(s, TIME, EDIT_CHARS, v) && v > 0.0f && storable_value(v, 6, 1)) e.SCAN(4) = v;
    if (nint(e.SCAN(5)) == 1) {
        if (edit_number(s, RESCAN_MIN, EDIT_CHARS, v) && storable_value(v, 6, 2)) e.SCAN(11) = v;
        if (edit_number(s, PRECISION, EDIT_CHARS, v) && storable_value(v, 6, 1)) e.SCAN(6) = v;
        if (edit_number(s, MAX_SCANS, EDIT_CHARS, v) && nint(v) > 0 && storable_value(nint(v), 6, 1))
            e.SCAN(7) = static_cast<float>(nint(v));
    }
    if (nint(e.SCAN(12)) == 1) {
        if (edit_number(s, PSI_COUNT, EDIT_CHARS, v) && nint(v) > 0 && storable_value(nint(v), 6, 1))
            e.SCAN(2) = static_cast<float>(nint(v));
        if (edit_number(s, PSI_STEP, EDIT_CHARS, v) && storable_value(v, 6, 2)) e.SCAN(9) = v;
    }
    const std::string symbol = index_limits().get_text(SPACE_GROUP).substr(0, EDIT_CHARS);
    READ_SHELLS();
    READ_STANDARDS();

    store_parameters(e);
    // The symbol is interpreted again whatever the symmetry mode, so OK
    // also brings back the space group's operators after Laue equivalents.
    SYMCOM.SPG = symbol;
    int32_t ierr = 0;
    SYMMETRY(ierr);
    LISTSCAN(1);
}

void SCANTYPEBOX(DialogModel&, int id) {
    if (id == OMEGA) edited().SCAN(1) = 1.0f;
    else if (id == OM2TH) edited().SCAN(1) = 2.0f;
}

void PRECISIONBOX(DialogModel&, int id) {
    if (id != FIXED_TIME && id != CONSTANT_PRECISION) return;
    const bool constant = id == CONSTANT_PRECISION;
    enable_precision_edits(constant);
    edited().SCAN(5) = constant ? 1.0f : 0.0f;
}

void PSISCANBOX(DialogModel&, int) {
    const bool on = scans().get_logical(PSI_ON);
    enable_psi_edits(on);
    edited().SCAN(12) = on ? 1.0f : 0.0f;
}

void SYMMETRYBOX(DialogModel&, int id) {
    if (id == SYM_ALL) edited().SCAN(8) = 0.0f;
    else if (id == SYM_ALLOWED) edited().SCAN(8) = 1.0f;
    else if (id == SYM_ABSENT) edited().SCAN(8) = 2.0f;
    SET_SYMMETRYBOX();
}

void SET_SYMMETRYBOX() {
    DialogModel& x = index_limits();
    switch (int_part(edited().SCAN(8))) {
        case 0: x.set_enabled(SPACE_GROUP, false); x.set_logical(SYM_ALL, true); break;
        case 1: x.set_enabled(SPACE_GROUP, true); x.set_logical(SYM_ALLOWED, true); break;
        case 2: x.set_enabled(SPACE_GROUP, true); x.set_logical(SYM_ABSENT, true); break;
        default: break;
    }
    // The stored symbol, also over whatever the operator has typed.
    x.set_text(SPACE_GROUP, trim_right(SYMCOM.SPG.substr(0, EDIT_CHARS)));
}

// The selectors of an index are rebuilt from its two boxes only when the
// boxes no longer show what the selectors hold, so a range the operator did
// not touch (a descending one from the profile, say) keeps its direction.
void QUADRANTBOX(DialogModel&, int) {
    DialogModel& x = index_limits();
    Arr1<int32_t, 6>& r = edited().HKLR;
    for (int j = 0; j < 3; ++j) {
        const std::array<bool, 2> boxes{x.get_logical(QUADRANT[j][0]), x.get_logical(QUADRANT[j][1])};
        int32_t& first = r(2 * j + 1);
        int32_t& last = r(2 * j + 2);
        if (boxes == quadrant_boxes(first, last)) continue;
        first = boxes[0] ? -1 : 0;
        last = boxes[1] ? 1 : 0;
        if (first == 0 && last == 0) last = 1;   // with no box an index runs upwards
    }
    SET_QUADRANTBOX();
}

// Shows the selectors without changing them.
void SET_QUADRANTBOX() {
    DialogModel& x = index_limits();
    const Arr1<int32_t, 6>& r = edited().HKLR;
    int checked = 0;
    for (int j = 0; j < 3; ++j) {
        const std::array<bool, 2> boxes = quadrant_boxes(r(2 * j + 1), r(2 * j + 2));
        for (int b = 0; b < 2; ++b) {
            x.set_logical(QUADRANT[j][b], boxes[b]);
            checked += boxes[b] ? 1 : 0;
        }
    }
    static constexpr const char* LABELS[] = {"1 quadrant", "1/4 sphere", "Hemisphere", "Full sphere"};
    if (checked >= 3) range_label = LABELS[checked - 3];   // fewer: an index without a range keeps the label
    x.set_text(RANGE_LABEL, range_label);
}

void INCREMENTBOX(DialogModel&, int id) {
    // Row p holds index IORDER(p); the other rows are looked at in this order.
    static constexpr int OTHERS[3][2] = {{2, 3}, {3, 1}, {1, 2}};
    for (int p = 1; p <= 3; ++p) {
        for (int x = 1; x <= 3; ++x) {
            if (ORDER_BUTTON[p - 1][x - 1] != id) continue;
            Arr1<int32_t, 3>& order = edited().IORDER;
            const int32_t old = order(p);
            for (int q : OTHERS[p - 1]) {
                if (order(q) == x) {
                    order(q) = old;
                    break;
                }
            }
            order(p) = x;
            SET_INCREMENT_ORDER();
            return;
        }
    }
}

void SET_INCREMENT_ORDER() {
    DialogModel& x = index_limits();
    for (int p = 1; p <= 3; ++p) {
        const int32_t v = edited().IORDER(p);
        for (int i = 1; i <= 3; ++i) x.set_logical(ORDER_BUTTON[p - 1][i - 1], v == i);
    }
}

}  // namespace kelvor
