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

TemplateControl label(std::string_view text, int x, int y, int cx) { return {LABEL, 0, text, x, y, cx, 8}; }
TemplateControl edit(int id, int x, int y, int cx, std::string_view prompt, int limit, bool joined = false) {
    return {EDIT, id, {}, x, y, cx, 12, 0, prompt, limit, joined};
}
TemplateControl radio(int id, std::string_view caption, int x, int y, int cx, int group,
                      std::string_view prompt = {}) {
    return {RADIO, id, caption, x, y, cx, 10, group, prompt};
}
TemplateControl check(int id, std::string_view caption, int x, int y, int cx, std::string_view prompt) {
    return {CHECK, id, caption, x, y, cx, 10, 0, prompt};
}

const DialogTemplate FRAME{
    101,
    "Kelvor: Data Collection Parameters",
    206,
    282,
    {
        {ControlKind::tabs, 1000, {}, 7, 7, 192, 248},
        {DEFAULT, 1, "OK", 95, 262, 50, 14},
        {BUTTON, 2, "Cancel", 149, 262, 50, 14},
    },
    {{"Scans", 102}, {"Index Limits", 103}, {"2theta Limits", 104}, {"Standards", 105}},
};

const DialogTemplate SCANS{
    102,
    "Scans",
    184,
    228,
    {
        {GROUP, 0, "Scans", 5, 4, 174, 80},
        label("Scan Type", 12, 18, 50),
        radio(1003, "Omega", 64, 17, 42, 1, "Scan Type"),
        radio(1004, "Om/2th", 112, 17, 46, 1),
        label("Step Size", 12, 34, 50),
        edit(1005, 64, 32, 36, "Step Size", 20),
        label("Scan Width", 12, 50, 50),
        edit(1001, 64, 48, 36, "Scan Width a + b tan(theta)", 20),
        label("+", 103, 50, 6),
        edit(1002, 110, 48, 36, {}, 20, true),
        label("tan(theta)", 148, 50, 30),
        label("Time per Step", 12, 66, 50),
        edit(1006, 64, 64, 36, "Time per Step", 20),

        {GROUP, 0, "Precision", 5, 88, 174, 86},
        radio(1007, "One scan per reflection", 12, 100, 120, 2, "Precision"),
        radio(1008, "Constant Precision", 12, 112, 120, 2),
        label("Min I/sigI for rescan", 12, 128, 104),
        edit(1016, 122, 126, 36, "Min I/sigI for rescan", 20),
        label("Required Precision (I/sigI)", 12, 143, 104),
        edit(1009, 122, 141, 36, "Required Precision (I/sigI)", 20),
        label("Max no. repeat scans", 12, 158, 104),
        edit(1010, 122, 156, 20, "Max no. repeat scans", 20),

        {GROUP, 0, "Psi scans", 5, 178, 174, 46},
        check(1011, "Enable", 12, 191, 50, "Psi scans enabled"),
        {LABEL, 1012, "No. Positions", 72, 192, 52, 8},
        edit(1013, 126, 190, 24, "No. Positions", 20),
        {LABEL, 1015, "Psi increment", 72, 207, 52, 8},
        edit(1014, 126, 205, 36, "Psi increment", 20),
    },
    {},
};

const DialogTemplate INDEX_LIMITS{
    103,
    "Index Limits",
    184,
    228,
    {
        {GROUP, 0, "Symmetry Controls", 5, 4, 174, 68},
        radio(1003, "Collect all reflections", 12, 16, 120, 1, "Symmetry"),
        radio(1004, "Collect Only Allowed", 12, 28, 120, 1),
        radio(1007, "Collect Only Absent", 12, 40, 120, 1),
        label("Space Group", 12, 56, 48),
        edit(1001, 62, 54, 84, "Space Group", 20),

        {GROUP, 0, "Quadrants", 5, 76, 174, 64},
        label("Negative", 34, 88, 36),
        label("Positive", 76, 88, 36),
        label("h", 16, 100, 10),
        check(1011, {}, 44, 99, 12, "h negative"),
        check(1012, {}, 86, 99, 12, "h positive"),
        label("k", 16, 112, 10),
        check(1013, {}, 44, 111, 12, "k negative"),
        check(1014, {}, 86, 111, 12, "k positive"),
        label("l", 16, 124, 10),
        check(1015, {}, 44, 123, 12, "l negative"),
        check(1016, {}, 86, 123, 12, "l positive"),
        {LABEL, 1023, {}, 116, 112, 60, 8, 0, "Collection range"},

        {GROUP, 0, "Increment Order", 5, 144, 174, 64},
        label("Fastest", 12, 158, 40),
        radio(1008, "h", 62, 157, 24, 2, "Fastest"),
        radio(1022, "k", 92, 157, 24, 2),
        radio(1009, "l", 122, 157, 24, 2),
        label("Medium", 12, 172, 40),
        radio(1010, "h", 62, 171, 24, 3, "Medium"),
        radio(1017, "k", 92, 171, 24, 3),
        radio(1018, "l", 122, 171, 24, 3),
        label("Slowest", 12, 186, 40),
        radio(1019, "h", 62, 185, 24, 4, "Slowest"),
        radio(1020, "k", 92, 185, 24, 4),
        radio(1021, "l", 122, 185, 24, 4),
    },
    {},
};

const DialogTemplate TWOTHETA_LIMITS{
    104,
    "2theta Limits",
    184,
    228,
    {
        {GROUP, 1032, "2theta shells", 5, 4, 174, 112},
        label("Collect", 14, 18, 40),
        label("2th min", 66, 18, 40),
        label("2th max", 116, 18, 40),
        check(1011, "Shell 1", 14, 32, 46, "Collect shell 1"),
        edit(1026, 66, 31, 44, "Shell 1 2th min, max", 10),
        edit(1027, 116, 31, 44, {}, 10, true),
        check(1012, "Shell 2", 14, 48, 46, "Collect shell 2"),
        edit(1028, 66, 47, 44, "Shell 2 2th min, max", 10),
        edit(1029, 116, 47, 44, {}, 10, true),
        check(1013, "Shell 3", 14, 64, 46, "Collect shell 3"),
        edit(1030, 66, 63, 44, "Shell 3 2th min, max", 10),
        edit(1008, 116, 63, 44, {}, 10, true),
        check(1014, "Shell 4", 14, 80, 46, "Collect shell 4"),
        edit(1025, 66, 79, 44, "Shell 4 2th min, max", 10),
        edit(1024, 116, 79, 44, {}, 10, true),
        check(1015, "Shell 5", 14, 96, 46, "Collect shell 5"),
        edit(1031, 66, 95, 44, "Shell 5 2th min, max", 10),
        edit(1017, 116, 95, 44, {}, 10, true),
    },
    {},
};

const DialogTemplate STANDARDS{
    105,
    "Standards",
    184,
    228,
    {
        {GROUP, 0, "Standards", 5, 4, 174, 112},
        label("Collect", 14, 18, 40),
        label("h", 74, 18, 20),
        label("k", 104, 18, 20),
        label("l", 134, 18, 20),
        check(1037, "Std 1", 14, 32, 50, "Collect standard 1"),
        edit(1034, 66, 31, 26, "Standard 1 h, k, l", 10),
        edit(1033, 96, 31, 26, {}, 10, true),
        edit(1003, 126, 31, 26, {}, 10, true),
        check(1038, "Std 2", 14, 48, 50, "Collect standard 2"),
        edit(1004, 66, 47, 26, "Standard 2 h, k, l", 10),
        edit(1036, 96, 47, 26, {}, 10, true),
        edit(1006, 126, 47, 26, {}, 10, true),
        check(1039, "Std 3", 14, 64, 50, "Collect standard 3"),
        edit(1007, 66, 63, 26, "Standard 3 h, k, l", 10),
        edit(1008, 96, 63, 26, {}, 10, true),
        edit(1009, 126, 63, 26, {}, 10, true),
        check(1040, "Std 4", 14, 80, 50, "Collect standard 4"),
        edit(1035, 66, 79, 26, "Standard 4 h, k, l", 10),
        edit(1015, 96, 79, 26, {}, 10, true),
        edit(1016, 126, 79, 26, {}, 10, true),
        check(1017, "Std 5", 14, 96, 50, "Collect standard 5"),
        edit(1018, 66, 95, 26, "Standard 5 h, k, l", 10),
        edit(1019, 96, 95, 26, {}, 10, true),
        edit(1020, 126, 95, 26, {}, 10, true),
        label("Standards collected every", 12, 126, 96),
        edit(1001, 110, 124, 26, "Standards collected every n reflections", 10),
        label("reflections", 140, 126, 38),
    },
    {},
};

}  // namespace

const platform::DialogTemplate* find_dialog_template(int id) {
    for (const DialogTemplate* t : {&FRAME, &SCANS, &INDEX_LIMITS, &TWOTHETA_LIMITS, &STANDARDS})
        if (t->id == id) return t;
    return nullptr;
}

}  // namespace kelvor
