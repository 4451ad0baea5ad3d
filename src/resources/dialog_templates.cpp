/*
 * Holds the data-collection dialog's five templates as constant data and looks them up by id.
 * FRAME (101) carries the tab control and the OK and Cancel buttons, and lists the four page
 * templates (102 to 105) by caption and id. Each page is 220 by 228 and is built from group boxes
 * plus rows made by the small helpers below. Control ids are unique within a template but reused
 * across pages, so a control is known by its template id together with its own id.
 */
#include "resources/dialog_templates.h"

namespace kelvor {

namespace {

using platform::ControlKind;
using platform::DialogTemplate;
using platform::TemplateControl;

constexpr ControlKind BUTTON = ControlKind::button;
constexpr ControlKind DEFAULT = ControlKind::default_button;
constexpr ControlKind RADIO = ControlKind::radio;
constexpr ControlKind CHECK = ControlKind::check;
constexpr ControlKind EDIT = ControlKind::edit;
constexpr ControlKind LABEL = ControlKind::label;
constexpr ControlKind GROUP = ControlKind::group_box;

// Labels made here always get id 0 and height 8; a label that must be addressed by id (1012 and
// 1015 in SCANS, 1023 in INDEX_LIMITS) is written out as a full row instead.
TemplateControl label(std::string_view text, int x, int y, int cx) { return {LABEL, 0, text, x, y, cx, 8}; }
// Edits are 12 high and have no caption, so the prompt names the field. A joined edit has an empty
// prompt and sits right of the prompted edit whose prompt names both values, e.g. 1002 beside 1001
// for "a + b tan(theta)".
TemplateControl edit(int id, int x, int y, int cx, std::string_view prompt, int limit, bool joined = false) {
    return {EDIT, id, {}, x, y, cx, 12, 0, prompt, limit, joined};
}
// Radios are 10 high, and the group number ties the buttons of one choice together. Only a group's
// first button passes a prompt: 1003 "Omega" carries "Scan Type" and 1004 "Om/2th" shares its
// group 1.
TemplateControl radio(int id, std::string_view caption, int x, int y, int cx, int group,
                      std::string_view prompt = {}) {
    return {RADIO, id, caption, x, y, cx, 10, group, prompt};
}
// Checks are 10 high with group 0. The prompt matters because some checks have an empty caption,
// like the INDEX_LIMITS quadrant boxes, and are named only by it.
TemplateControl check(int id, std::string_view caption, int x, int y, int cx, std::string_view prompt) {
    return {CHECK, id, caption, x, y, cx, 10, 0, prompt};
}

// The tab control spans x 7 to 227 and y 7 to 255, and both buttons sit below it at y 262, with
// Cancel ending at 177 + 50 = 227. The page ids listed last must match the page templates' own ids
// for find_dialog_template to resolve them.
const DialogTemplate FRAME{
    101,
    "Kelvor: Data Collection Parameters",
    234,
    282,
    {
        {ControlKind::tabs, 1000, {}, 7, 7, 220, 248},
        {DEFAULT, 1, "OK", 121, 262, 50, 14},
        {BUTTON, 2, "Cancel", 177, 262, 50, 14},
    },
    {{"Scans", 102}, {"Index Limits", 103}, {"2theta Limits", 104}, {"Standards", 105}},
};

const DialogTemplate SCANS{
    102,
    "Scans",
    220,
    228,
    {
        {GROUP, 0, "Scans", 5, 4, 208, 80},
        label("Scan Type", 12, 18, 60),
        radio(1003, "Omega", 76, 17, 50, 1, "Scan Type"),
        radio(1004, "Om/2th", 130, 17, 50, 1),
        label("Step Size", 12, 34, 60),
        edit(1005, 76, 32, 40, "Step Size", 20),
        label("Scan Width", 12, 50, 60),
        edit(1001, 76, 48, 40, "Scan Width a + b tan(theta)", 20),
        label("+", 120, 50, 6),
        edit(1002, 128, 48, 40, {}, 20, true),
        label("tan(theta)", 171, 50, 38),
        label("Time per Step", 12, 66, 60),
        edit(1006, 76, 64, 40, "Time per Step", 20),

        {GROUP, 0, "Precision", 5, 88, 208, 86},
        radio(1007, "One scan per reflection", 12, 100, 140, 2, "Precision"),
        radio(1008, "Constant Precision", 12, 112, 140, 2),
        label("Min I/sigI for rescan", 12, 128, 124),
        edit(1016, 140, 126, 40, "Min I/sigI for rescan", 20),
        label("Required Precision (I/sigI)", 12, 143, 124),
        edit(1009, 140, 141, 40, "Required Precision (I/sigI)", 20),
        label("Max no. repeat scans", 12, 158, 124),
        edit(1010, 140, 156, 24, "Max no. repeat scans", 20),

        {GROUP, 0, "Psi scans", 5, 178, 208, 46},
        check(1011, "Enable", 12, 191, 50, "Psi scans enabled"),
        {LABEL, 1012, "No. Positions", 76, 192, 60, 8},
        edit(1013, 140, 190, 28, "No. Positions", 20),
        {LABEL, 1015, "Psi increment", 76, 207, 60, 8},
        edit(1014, 140, 205, 40, "Psi increment", 20),
    },
    {},
};

// Each Increment Order row is its own radio group (2, 3, 4), so h, k or l is picked once per row.
// The quadrant checks line up under the Negative and Positive labels at x 50 and 100.
const DialogTemplate INDEX_LIMITS{
    103,
    "Index Limits",
    220,
    228,
    {
        {GROUP, 0, "Symmetry Controls", 5, 4, 208, 68},
        radio(1003, "Collect all reflections", 12, 16, 140, 1, "Symmetry"),
        radio(1004, "Collect Only Allowed", 12, 28, 140, 1),
        radio(1007, "Collect Only Absent", 12, 40, 140, 1),
        label("Space Group", 12, 56, 56),
        edit(1001, 72, 54, 100, "Space Group", 20),

        {GROUP, 0, "Quadrants", 5, 76, 208, 64},
        label("Negative", 38, 88, 40),
        label("Positive", 88, 88, 40),
        label("h", 16, 100, 10),
        check(1011, {}, 50, 99, 12, "h negative"),
        check(1012, {}, 100, 99, 12, "h positive"),
        label("k", 16, 112, 10),
        check(1013, {}, 50, 111, 12, "k negative"),
        check(1014, {}, 100, 111, 12, "k positive"),
        label("l", 16, 124, 10),
        check(1015, {}, 50, 123, 12, "l negative"),
        check(1016, {}, 100, 123, 12, "l positive"),
        {LABEL, 1023, {}, 140, 112, 68, 8, 0, "Collection range"},

        {GROUP, 0, "Increment Order", 5, 144, 208, 64},
        label("Fastest", 12, 158, 50),
        radio(1008, "h", 70, 157, 28, 2, "Fastest"),
        radio(1022, "k", 104, 157, 28, 2),
        radio(1009, "l", 138, 157, 28, 2),
        label("Medium", 12, 172, 50),
        radio(1010, "h", 70, 171, 28, 3, "Medium"),
        radio(1017, "k", 104, 171, 28, 3),
        radio(1018, "l", 138, 171, 28, 3),
        label("Slowest", 12, 186, 50),
        radio(1019, "h", 70, 185, 28, 4, "Slowest"),
        radio(1020, "k", 104, 185, 28, 4),
        radio(1021, "l", 138, 185, 28, 4),
    },
    {},
};

// Each shell row pairs a collect check with a min edit and a joined max edit. The max ids (1027,
// 1029, 1008, 1024, 1017) are not consecutive, so a shell's fields must be found by these ids
// rather than by arithmetic.
const DialogTemplate TWOTHETA_LIMITS{
    104,
    "2theta Limits",
    220,
    228,
    {
        {GROUP, 1032, "2theta shells", 5, 4, 208, 112},
        label("Collect", 14, 18, 50),
        label("2th min", 80, 18, 50),
        label("2th max", 140, 18, 50),
        check(1011, "Shell 1", 14, 32, 56, "Collect shell 1"),
        edit(1026, 80, 31, 50, "Shell 1 2th min, max", 10),
        edit(1027, 140, 31, 50, {}, 10, true),
        check(1012, "Shell 2", 14, 48, 56, "Collect shell 2"),
        edit(1028, 80, 47, 50, "Shell 2 2th min, max", 10),
        edit(1029, 140, 47, 50, {}, 10, true),
        check(1013, "Shell 3", 14, 64, 56, "Collect shell 3"),
        edit(1030, 80, 63, 50, "Shell 3 2th min, max", 10),
        edit(1008, 140, 63, 50, {}, 10, true),
        check(1014, "Shell 4", 14, 80, 56, "Collect shell 4"),
        edit(1025, 80, 79, 50, "Shell 4 2th min, max", 10),
        edit(1024, 140, 79, 50, {}, 10, true),
        check(1015, "Shell 5", 14, 96, 56, "Collect shell 5"),
        edit(1031, 80, 95, 50, "Shell 5 2th min, max", 10),
        edit(1017, 140, 95, 50, {}, 10, true),
    },
    {},
};

// The k and l edits of each standard are joined to its h edit, whose prompt names all three. The
// last row sets how many reflections pass between standards.
const DialogTemplate STANDARDS{
    105,
    "Standards",
    220,
    228,
    {
        {GROUP, 0, "Standards", 5, 4, 208, 112},
        label("Collect", 14, 18, 50),
        label("h", 88, 18, 10),
        label("k", 126, 18, 10),
        label("l", 164, 18, 10),
        check(1037, "Std 1", 14, 32, 50, "Collect standard 1"),
        edit(1034, 76, 31, 32, "Standard 1 h, k, l", 10),
        edit(1033, 114, 31, 32, {}, 10, true),
        edit(1003, 152, 31, 32, {}, 10, true),
        check(1038, "Std 2", 14, 48, 50, "Collect standard 2"),
        edit(1004, 76, 47, 32, "Standard 2 h, k, l", 10),
        edit(1036, 114, 47, 32, {}, 10, true),
        edit(1006, 152, 47, 32, {}, 10, true),
        check(1039, "Std 3", 14, 64, 50, "Collect standard 3"),
        edit(1007, 76, 63, 32, "Standard 3 h, k, l", 10),
        edit(1008, 114, 63, 32, {}, 10, true),
        edit(1009, 152, 63, 32, {}, 10, true),
        check(1040, "Std 4", 14, 80, 50, "Collect standard 4"),
        edit(1035, 76, 79, 32, "Standard 4 h, k, l", 10),
        edit(1015, 114, 79, 32, {}, 10, true),
        edit(1016, 152, 79, 32, {}, 10, true),
        check(1017, "Std 5", 14, 96, 50, "Collect standard 5"),
        edit(1018, 76, 95, 32, "Standard 5 h, k, l", 10),
        edit(1019, 114, 95, 32, {}, 10, true),
        edit(1020, 152, 95, 32, {}, 10, true),
        label("Standards collected every", 12, 126, 106),
        edit(1001, 122, 124, 32, "Standards collected every n reflections", 10),
        label("reflections", 158, 126, 50),
    },
    {},
};

}  // namespace

// Searches the five templates in order and returns the first with a matching id, so any id outside
// 101 to 105 gives nullptr. The pointer refers to static data.
const platform::DialogTemplate* find_dialog_template(int id) {
    for (const DialogTemplate* t : {&FRAME, &SCANS, &INDEX_LIMITS, &TWOTHETA_LIMITS, &STANDARDS})
        if (t->id == id) return t;
    return nullptr;
}

}  // namespace kelvor
