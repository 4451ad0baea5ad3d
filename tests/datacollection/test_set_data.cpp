// SET DATA typed in the console: the dialog's OK lists the parameters and
// reaches the experiment file, its Cancel leaves the saved parameters as
// they were.
#include "shell/set_command_fixture.h"

using namespace kelvor;
using namespace kelvor::test;
using platform::DialogModel;

TEST_F(SetCommand, DataDialogParametersAreSavedAfterOkOnly) {
    // Starting values for the order flags and the axis order, so that whatever the dialog changes
    // shows up in the HKLORD record below.
    for (int k = 1; k <= 6; ++k) DCCOM.HKLR(k) = k % 2 == 0 ? 1 : 0;
    for (int k = 1; k <= 3; ++k) DCCOM.IORDER(k) = k;
    // The script holds the operator's actions for the dialog SET DATA opens; a second entry is
    // pushed further down for the second SET DATA.
    auto& script = env.win().fake_dialogs().script;
    script.push_back([](DialogModel& f) {
        // Controls are addressed by page and id. The typed texts come back in the saved records:
        // 0.025 and 1.5 as DSCAN2's step and time, 15 and 4 later in it, p 21/c in SGROUP, 5 and
        // 40 in SHELL, 50 in ALLSTD.
        DialogModel& s = *f.page(102);
        s.click(1004);
        s.set_text(1005, "0.025");
        s.set_text(1006, "1.5");
        s.click(1008);
        s.set_text(1009, "15");
        s.set_text(1010, "4");
        DialogModel& x = *f.page(103);
        x.click(1004);
        x.set_text(1001, "p 21/c");
        x.click(1011);
        x.click(1022);
        DialogModel& t = *f.page(104);
        t.click(1011);
        t.set_text(1026, "5");
        t.set_text(1027, "40");
        DialogModel& d = *f.page(105);
        d.click(1037);
        d.set_text(1034, "2");
        d.set_text(1001, "50");
        f.activate(platform::DIALOG_OK);
    });
    // OK ends with the parameter listing, as it now stands.
    const Lines listing = dialogue({"SET DATA"});
    ASSERT_GE(listing.size(), 6u);
    EXPECT_EQ(listing[2], "                              SCAN PARAMETERS");
    EXPECT_EQ(listing[5], "  In Steps of 0.025 degrees;  1.50 secs per step");
    // Snapshot of the file's records after OK, compared again after Cancel.
    const Lines saved{record("SGROUP"), record("DSCAN2"), record("HKLORD"), record("ALLSTD"),
                      record("HKLST   1"), record("SHELL     1")};
    EXPECT_EQ(saved, (Lines{"SGROUP    0p 21/c              ",
                            "DSCAN2   2.0   0.0 0.0250   1.5   1.0  15.0   4.0   1.0  0.00   0.0  0.00   0.0",
                            "HKLORD  -1   1   0   1   0   1   2   1   3",
                            "ALLSTD    1   50",
                            "HKLST   1    2    0    0    1",
                            "SHELL     1    5.000   40.000    1"}));

    // Cancel after clicks and typing: the same parameters saved again.
    script.push_back([](DialogModel& f) {
        // These edits change the step width and a page-104 box; Cancel must discard them.
        f.page(102)->click(1003);
        f.page(102)->set_text(1005, "0.5");
        f.page(104)->click(1011);
        f.activate(platform::DIALOG_CANCEL);
    });
    EXPECT_EQ(dialogue({"SET DATA"}), Lines{}) << "no listing after Cancel";
    EXPECT_EQ((Lines{record("SGROUP"), record("DSCAN2"), record("HKLORD"), record("ALLSTD"), record("HKLST   1"),
                     record("SHELL     1")}),
              saved);
}
