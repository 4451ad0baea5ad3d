// Building the main window in its two layouts, and the title line.
#include "platform/window.h"
#include "kit/Graphics.h"
#include "kit/text_util.h"
#include "state/RUNCOM.h"
#include "state/flowcontrol.h"
#include "state/graphics.h"
#include "state/kelvor.h"
#include "state/newdif.h"

namespace kelvor {

namespace {

using platform::FieldKind;

struct FieldDef {
    int i, k;
    FieldKind kind;
    const char* text;
    int width;     // characters
    int decimals;  // value fields only
    platform::FieldPlace place;   // grid column, row under the console, width in columns
};

// The full layout's status fields.  They are created in the order a text
// front end shows them: the current action, the instrument's state, the
// files, and the plot's own fields.  Row 0 of a place is the first row under
// the console: the plot's angles and indices sit on rows 0 and 1 above the
// plot frame (rows 2 to 13), the scan kind on row 14 below it; the action,
// the instrument's state and the files go right of the frame.
constexpr FieldDef FULL_PANEL[] = {
    {1, 40, FieldKind::text, "WAITING", 17, 0, {12, 12, 6}},
    {1, 41, FieldKind::value, "", 7, 2, {12, 11, 2}},
    {1, 42, FieldKind::value, "", 7, 2, {14, 11, 2}},
    {1, 43, FieldKind::value, "", 7, 2, {16, 11, 2}},
    {1, 44, FieldKind::value, "", 7, 2, {18, 11, 2}},
    {1, 53, FieldKind::label, "hkl:", 4, 0, {12, 10, 1}},
    {1, 54, FieldKind::text, "", 18, 0, {14, 10, 4}},
    {1, 48, FieldKind::text, "", 17, 0, {12, 7, 6}},
    {1, 45, FieldKind::label, "Slits", 5, 0, {12, 8, 3}},
    {1, 46, FieldKind::value, "", 8, 2, {16, 8, 2}},
    {1, 47, FieldKind::value, "", 8, 2, {18, 8, 2}},
    {1, 51, FieldKind::label, "Count Rate", 10, 0, {12, 6, 3}},
    {1, 52, FieldKind::value, "", 6, 0, {15, 6, 2}},
    {1, 65, FieldKind::label, "Detector", 8, 0, {12, 5, 3}},
    {1, 66, FieldKind::value, "", 6, 2, {15, 5, 2}},
    {1, 67, FieldKind::label, "Sample Z", 8, 0, {18, 5, 3}},
    {1, 68, FieldKind::value, "", 6, 3, {21, 5, 2}},
    {1, 60, FieldKind::label, "Experiment:", 11, 0, {12, 1, 3}},
    {1, 62, FieldKind::text, "", 40, 0, {15, 1, 9}},
    {1, 61, FieldKind::label, "Datafile:", 9, 0, {12, 0, 3}},
    {1, 63, FieldKind::text, "", 40, 0, {15, 0, 9}},
    {1, 17, FieldKind::label, "Angles:", 7, 0, {1, 0, 3}},
    {1, 13, FieldKind::value, "", 7, 2, {4, 0, 2}},
    {1, 14, FieldKind::value, "", 7, 2, {6, 0, 2}},
    {1, 15, FieldKind::value, "", 7, 2, {8, 0, 2}},
    {1, 16, FieldKind::value, "", 7, 2, {10, 0, 2}},
    {1, 30, FieldKind::label, "hkl:", 4, 0, {2, 1, 1}},
    {1, 31, FieldKind::text, "", 18, 0, {4, 1, 4}},
    {1, 18, FieldKind::text, "Scan Type", 17, 0, {1, 14, 4}},
    {1, 20, FieldKind::text, "  ", 30, 0, {6, 14, 8}},
};

// The reduced layout: the experiment on the row under the console, the
// title line on the next.
constexpr FieldDef REDUCED_PANEL[] = {
    {1, 60, FieldKind::label, "Mat file:", 9, 0, {0, 0, 2}},
    {1, 62, FieldKind::text, "", 40, 0, {2, 0, 12}},
    {3, 1, FieldKind::text, "", 80, 0, {0, 1, 26}},
};

template <size_t N>
void create_fields(const FieldDef (&panel)[N]) {
    platform::Window& w = platform::window();
    for (const FieldDef& f : panel) {
        const int id = widget_id(f.i, f.k);
        WIDCOM.IWID(f.i, f.k) = id;
        w.create_field(id, f.kind, f.text, f.width, f.decimals, f.place);
        if (f.kind == FieldKind::value) w.set_field_value(id, 0.0, f.width, f.decimals);
    }
}

// "KELVOR " and the 12 characters of the version text.
std::string master_title() { return trim_right("KELVOR " + pad_right(IDENTCOM.VERSION, 12)); }

// The title line: a lead text and the instrument's name, 80 characters at most.
std::string title_line(std::string_view lead) {
    return trim_right(pad_right(std::string(lead) + trim_right(IDENTCOM.DIFNAME), 80));
}

void common_widgets() {
    WIDCOM.MASTER_WINDOW = 1;
    WIDCOM.IWID(2, 1) = widget_id(2, 1);   // console
    WIDCOM.IWID(2, 3) = widget_id(2, 3);   // second icon
}

}  // namespace

void CREATE_REAL_MASTER() {
    platform::Window& w = platform::window();
    w.build_main_window(platform::Layout::full, master_title());
    common_widgets();
    WIDCOM.PLOT_FRAME = 1;
    PLOTCOM.PLOT_XMAX = 300.0f;
    PLOTCOM.PLOT_YAXIS = 20.0f;
    PLOTCOM.PLOT_YMAX = 200.0f;
    create_fields(FULL_PANEL);
    // The halt icon is clickable only while the event loop says so.
    WIDCOM.IWID(2, 2) = widget_id(2, 2);
    w.set_halt_status(platform::STATUS_INACTIVE);
    w.set_console_status(platform::STATUS_INACTIVE);
}

void CREATE_DUMMY_MASTER() {
    platform::Window& w = platform::window();
    w.build_main_window(platform::Layout::reduced, master_title());
    common_widgets();
    create_fields(REDUCED_PANEL);
    w.set_console_status(platform::STATUS_INACTIVE);
}

void SET_MASTER_TITLE() {
    platform::window().set_field_text(widget_id(3, 1), title_line("Simulation of "));
}

void SET_SUPERV_TITLE() {
    platform::Window& w = platform::window();
    w.set_field_text(widget_id(3, 1), title_line("Supervisor mode on "));
    w.set_field_status(widget_id(1, 60), platform::STATUS_HIDDEN);
}

}  // namespace kelvor
