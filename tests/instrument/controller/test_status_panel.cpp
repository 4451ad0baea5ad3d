// The two window layouts and the status writers: which of them act in which
// run mode, and what the fields show.
#include <gtest/gtest.h>

#include "instrument/controller/setting_display.h"
#include "kit/Graphics.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;
using platform::FieldKind;

namespace {

// Builds the widget id of status field k in group 1; the title line lives in group 3 and is
// addressed with widget_id directly.
int field(int k) { return widget_id(1, k); }

class MainWindow : public ::testing::Test {
protected:
    // The version and instrument name set here are what the title assertions expect, e.g. "KELVOR
    // 9Rariz2024" and "Simulation of Test diffractometer".
    MainWindow() {
        IDENTCOM.VERSION = "9Rariz2024";
        IDENTCOM.DIFNAME = "Test diffractometer";
    }
    platform::FakeWindow& win() { return env.win(); }
    test::Env env;
};

// Calls each status writer once with distinct values, so a test can tell which fields each writer
// reached, or see that none changed.
void show_everything() {
    Arr1<float, 2> slits;
    slits(1) = 1.5f;
    slits(2) = 2.25f;
    Arr1<float, 4> angl;
    angl(1) = 20.0f;
    DISPLAY_SHUTTER(1);
    DISPLAY_SLITS(slits);
    DISPLAY_COUNTER(1234.4f);
    DISPLAY_DD(250.0f);
    DISPLAY_SAMPLEZ(0.125f);
    DISPLAY_DATFILE();
    // Action code 11 with a first angle of 20 is what the full-layout test reads back as "Counting
    // at:" and 20.0.
    DISPLAY_ACTION(11, angl);
}

}  // namespace

TEST_F(MainWindow, ReducedLayoutShowsOnlyTheExperiment) {
    // Run mode 0 gives the reduced layout: only the mat-file label, its value and the title line,
    // with the console inactive.
    RUNCOM.RUN_MODE = 0;
    CREATE_DUMMY_MASTER();
    EXPECT_EQ(win().layout, platform::Layout::reduced);
    EXPECT_EQ(win().title, "KELVOR 9Rariz2024");
    EXPECT_EQ(win().field_order, (std::vector<int>{field(60), field(62), widget_id(3, 1)}));
    EXPECT_EQ(win().field_texts[field(60)], "Mat file:");
    EXPECT_EQ(win().field_places[widget_id(3, 1)].row, 1);   // the title line under the experiment
    EXPECT_EQ(win().field_places[widget_id(3, 1)].width, 26);
    EXPECT_EQ(win().console_status, platform::STATUS_INACTIVE);
    SET_MASTER_TITLE();
    EXPECT_EQ(win().field_texts[widget_id(3, 1)], "Simulation of Test diffractometer");

    // Outside mode 1 only the experiment name is written.
    const auto before = win().field_texts;
    // In this mode the writers must leave every text unchanged and set no numeric value.
    show_everything();
    EXPECT_EQ(win().field_texts, before);
    EXPECT_TRUE(win().field_values.empty());

    // A 50-character root name shows only its first 40 characters in the field.
    FILECOM.ROOT_NAME = std::string(50, 'r');
    FILECOM.LEN_ROOT_NAME = 50;
    DISPLAY_MATFILE();
    EXPECT_EQ(win().field_texts[field(62)], std::string(40, 'r'));
    FILECOM.ROOT_NAME = "other";
    FILECOM.LEN_ROOT_NAME = 0;   // no length: nothing changes
    DISPLAY_MATFILE();
    EXPECT_EQ(win().field_texts[field(62)], std::string(40, 'r'));
}

TEST_F(MainWindow, SupervisorTitleHidesTheMatFileLabel) {
    // Run mode -1 is used here; the supervisor title hides the mat-file label and leaves the
    // mat-file value's status unset.
    RUNCOM.RUN_MODE = -1;
    CREATE_DUMMY_MASTER();
    SET_SUPERV_TITLE();
    EXPECT_EQ(win().field_texts[widget_id(3, 1)], "Supervisor mode on Test diffractometer");
    EXPECT_EQ(win().field_status[field(60)], platform::STATUS_HIDDEN);
    EXPECT_EQ(win().field_status.count(field(62)), 0u);
}

TEST_F(MainWindow, FullLayoutStatusFields) {
    RUNCOM.RUN_MODE = 1;
    WAVECOM.WAVEL1 = 0.71073f;
    for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 0.1f;
    for (int i = 1; i <= 4; ++i) ANGCOM.PARITY(i) = 1.0f;
    // Diagonal UB of 0.1, wavelength 0.71073 and unit parities make the indices shown later easy
    // to check by hand.
    CREATE_REAL_MASTER();
    EXPECT_EQ(win().layout, platform::Layout::full);
    EXPECT_EQ(win().field_order.size(), 30u);
    EXPECT_EQ(win().field_texts[field(40)], "WAITING");
    EXPECT_EQ(win().field_kinds[field(52)], FieldKind::value);
    EXPECT_EQ(win().halt_status, platform::STATUS_INACTIVE);
    // Building the real window also sets the plot ranges checked here.
    EXPECT_EQ(PLOTCOM.PLOT_XMAX, 300.0f);
    EXPECT_EQ(PLOTCOM.PLOT_YAXIS, 20.0f);
    EXPECT_EQ(PLOTCOM.PLOT_YMAX, 200.0f);
    // The widget table maps field 62 to the same id the window uses.
    EXPECT_EQ(WIDCOM.IWID(1, 62), field(62));
    // Places: column, row under the console, width in grid columns.
    auto place_of = [&](int id) {
        const platform::FieldPlace p = win().field_places[id];
        return std::vector<int>{p.col, p.row, p.width};
    };
    EXPECT_EQ(place_of(field(17)), (std::vector<int>{1, 0, 3}));    // plot row, above the frame
    EXPECT_EQ(place_of(field(20)), (std::vector<int>{6, 14, 8}));   // scan text, below the frame
    EXPECT_EQ(place_of(field(40)), (std::vector<int>{12, 12, 6}));
    EXPECT_EQ(place_of(field(68)), (std::vector<int>{21, 5, 2}));
    EXPECT_EQ(place_of(field(63)), (std::vector<int>{15, 0, 9}));
    // Each of the 30 fields must have a place given, not only the sampled ones.
    for (int id : win().field_order) EXPECT_TRUE(win().field_places[id].given()) << id;

    show_everything();
    EXPECT_EQ(win().field_texts[field(48)], "Shutter: open");
    EXPECT_FLOAT_EQ(win().field_values[field(46)], 1.5f);
    EXPECT_FLOAT_EQ(win().field_values[field(47)], 2.25f);
    EXPECT_FLOAT_EQ(win().field_values[field(52)], 1234.4f);
    EXPECT_FLOAT_EQ(win().field_values[field(66)], 250.0f);
    EXPECT_FLOAT_EQ(win().field_values[field(68)], 0.125f);
    // With no data file name the field is cleared to a single space, not an empty string.
    EXPECT_EQ(win().field_texts[field(63)], " ");   // no data file: cleared
    EXPECT_EQ(win().field_texts[field(40)], "Counting at:");
    EXPECT_FLOAT_EQ(win().field_values[field(41)], 20.0f);
    // 2 sin(10 deg) / 0.71073 = 0.48866 reciprocal Angstrom, ten times that
    // in indices with UB = 0.1 I: 4.9 along the first axis.
    EXPECT_EQ(win().field_texts[field(54)], "   4.9   0.0   0.0");

    // Action codes with the label each one writes; the angles are not checked here.
    const std::pair<int, const char*> labels[] = {{0, "Waiting at:"}, {3, "Chi scan at:"}, {8, "Sample Z scan at:"},
                                                  {12, "Limit active at:"}};
    Arr1<float, 4> angl;
    for (const auto& [code, text] : labels) {
        DISPLAY_ACTION(code, angl);
        EXPECT_EQ(win().field_texts[field(40)], text) << code;
    }
    // The last call, with state 3, sets the text, so state 3 reads "disabled".
    for (int state = 0; state <= 3; ++state) DISPLAY_SHUTTER(state);
    EXPECT_EQ(win().field_texts[field(48)], "Shutter: disabled");
    FILECOM.DATA_NAME = "run1.rfl";
    // The length decides how much of the name is shown; 8 covers all of "run1.rfl".
    FILECOM.LEN_DATA_NAME = 8;
    DISPLAY_DATFILE();
    EXPECT_EQ(win().field_texts[field(63)], "run1.rfl");
}
