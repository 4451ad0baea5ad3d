// The data-collection dialog's model: what each page shows, what its buttons
// and boxes do, what OK reads back, and that Cancel changes nothing.
#include "data_dialog_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace kelvor;
using namespace kelvor::test;
using platform::DIALOG_CANCEL;

namespace {

// Cancel discards edits on all four pages: same_parameters compares only the fields the dialog
// edits, the space group keeps its fixture symbol, and the frame 101 is the only dialog shown.
TEST_F(DataDialogTest, CancelAfterChangesOnEveryPageLeavesTheParameters) {
    const DCCOM_t before = DCCOM;
    run(
        [](DialogModel& f) {
            for (int id : {1004, 1008, 1011}) page(f, SCANS).click(id);   // Om/2th, constant precision, psi
            page(f, SCANS).set_text(1005, "0.05");
            for (int id : {1004, 1013, 1020}) page(f, INDEX_LIMITS).click(id);
            page(f, INDEX_LIMITS).set_text(1001, "P 21 21 21");
            page(f, SHELLS).click(1013);
            page(f, SHELLS).set_text(1026, "5");
            page(f, STANDARDS).click(1039);
            page(f, STANDARDS).set_text(1001, "50");
        },
        DIALOG_CANCEL);
    EXPECT_TRUE(same_parameters(DCCOM, before));
    EXPECT_EQ(SYMCOM.SPG, "p 21/c");
    EXPECT_EQ(env.win().fake_dialogs().shown, std::vector<int>{101});
}

TEST_F(DataDialogTest, ScansPageShowsItsFieldsInTheirForms) {
    // A step of 10 does not fit the step's form and shows as "*****"; a largest number of scans of
    // 2.5 shows as "3".
    DCCOM.SCAN(3) = 10.0f;   // too wide for the step's form
    DCCOM.SCAN(7) = 2.5f;
    run([](DialogModel& f) {
        EXPECT_EQ(f.get_int(1000), 1) << "the first tab shows";
        const DialogModel& s = page(f, SCANS);
        EXPECT_TRUE(s.get_logical(1003));
        EXPECT_FALSE(s.get_logical(1004));
        // Fixture values appear in their display forms: width a 0.8 as "0.800", SCAN(4) 1 as
        // "1.00", SCAN(11) 1 as "1.000", SCAN(6) 10 as "10.0", SCAN(2) 4 as "4" and SCAN(9) 10 as
        // "10.00".
        const std::pair<int, const char*> shown[] = {{1005, "*****"}, {1001, "0.800"}, {1002, "0.350"},
                                                     {1006, "1.00"},  {1016, "1.000"}, {1009, "10.0"},
                                                     {1010, "3"},     {1013, "4"},     {1014, "10.00"}};
        for (const auto& [id, text] : shown) EXPECT_EQ(s.get_text(id), text) << id;
        // SCAN(12) is 0 in the fixture, so the psi box is off and its two edits are disabled.
        EXPECT_FALSE(s.get_logical(1011));
        EXPECT_FALSE(s.is_enabled(1013));
        EXPECT_FALSE(s.is_enabled(1014));
    });
    // OK with the asterisks left as shown does not read them as a number.
    EXPECT_EQ(DCCOM.SCAN(3), 10.0f) << "asterisks read back keep the step";
}

TEST_F(DataDialogTest, OkStoresClicksAndTypedNumbers) {
    run([](DialogModel& f) {
        DialogModel& s = page(f, SCANS);
        s.click(1004);
        s.click(1011);   // psi scans on: their edits open
        EXPECT_TRUE(s.is_enabled(1013));
        // A leading blank and a trailing comma are read past, so " 0.03" stores 0.03 and "0.5,"
        // stores 0.5; 2.5 psi settings round to SCAN(2) = 3.
        s.set_text(1005, " 0.03");
        s.set_text(1001, "1.0");
        s.set_text(1002, "0.5,");
        s.set_text(1006, "2");
        s.set_text(1013, "2.5");
        s.set_text(1014, "-15");
    });
    const DCCOM_t& d = DCCOM;
    EXPECT_EQ(d.SCAN(1), 2.0f);
    EXPECT_EQ(d.SCAN(12), 1.0f);
    EXPECT_FLOAT_EQ(d.SCAN(3), 0.03f);
    EXPECT_EQ(d.SCANWA, 1.0f);
    EXPECT_EQ(d.SCANWB, 0.5f);
    EXPECT_EQ(d.SCAN(4), 2.0f);
    EXPECT_EQ(d.SCAN(2), 3.0f) << "nearest whole number, half away from zero";
    EXPECT_EQ(d.SCAN(9), -15.0f);
}

// Each case types one bad text and the field keeps its fixture value; DCCOM is not reset between
// cases, so each case also relies on the earlier ones leaving the value alone.
TEST_F(DataDialogTest, EditsWithoutAUsableNumberKeepTheirValues) {
    struct Case {
        int id;
        const char* text;
        int field;   // SCAN element; 0 for the scan width a, -1 for b
        float kept;
    };
    const Case cases[] = {
        {1005, "", 3, 0.02f},      {1005, " , ", 3, 0.02f},  {1005, "abc", 3, 0.02f},
        {1005, "0", 3, 0.02f},     {1005, "-0.01", 3, 0.02f},  // no step of 0 or less
        {1006, "0", 4, 1.0f},      {1006, "-1", 4, 1.0f},
        {1010, "0.4", 7, 3.0f},    {1010, "-2.5", 7, 3.0f},    // no largest number of scans of 0 or less
        {1013, "-2.5", 2, 4.0f},   {1013, "0", 2, 4.0f},       // nor of psi settings
        {1001, "x", 0, 0.8f},
    };
    for (const Case& c : cases) {
        // Setting both switches to 1 makes the precision and psi edits read at OK, so a value kept
        // here was refused and not simply skipped.
        DCCOM.SCAN(5) = 1.0f;
        DCCOM.SCAN(12) = 1.0f;
        run([&c](DialogModel& f) {
            page(f, SCANS).set_text(c.id, c.text);
            if (c.id == 1001) page(f, SCANS).set_text(1002, "0.9");   // not read after an unreadable a
        });
        const float now = c.field == 0 ? DCCOM.SCANWA : DCCOM.SCAN(c.field);
        EXPECT_FLOAT_EQ(now, c.kept) << c.id << " '" << c.text << "'";
        if (c.id == 1001) {
            // Width b stays 0.35 although "0.9" was typed, because an unreadable a keeps b from
            // being read.
            EXPECT_FLOAT_EQ(DCCOM.SCANWB, 0.35f);
        }
    }
}

// SCAN(5) decides which button shows: 0 and 0.005 show 1007, while 0.5 and 2 show constant
// precision (1008) and enable its three edits.
TEST_F(DataDialogTest, PrecisionFieldsShownAndReadByThePrecisionSwitch) {
    struct Case {
        float switch_value;
        bool click_constant;   // the operator chooses "Constant Precision"
        bool shown_constant;
        bool read;
    };
    const Case cases[] = {
        {0.0f, false, false, false}, {0.005f, false, false, false},
        {0.5f, false, true, true},   // shown as constant precision, and so stored
        {2.0f, false, true, true},
        {0.0f, true, false, true},
    };
    for (const Case& c : cases) {
        DCCOM.SCAN(5) = c.switch_value;
        DCCOM.SCAN(6) = 10.0f, DCCOM.SCAN(7) = 5.0f, DCCOM.SCAN(11) = 1.0f;
        run([&c](DialogModel& f) {
            DialogModel& s = page(f, SCANS);
            EXPECT_EQ(s.get_logical(1008), c.shown_constant) << c.switch_value;
            EXPECT_EQ(s.get_logical(1007), !c.shown_constant) << c.switch_value;
            for (int id : {1009, 1010, 1016}) EXPECT_EQ(s.is_enabled(id), c.shown_constant) << c.switch_value;
            if (c.click_constant) s.click(1008);
            s.set_text(1016, "2");
            s.set_text(1009, "20");
            s.set_text(1010, "2.5");
        });
        // The edits are read only under constant precision, whether shown or clicked; then 2.5 in
        // 1010 stores 3, and SCAN(5) is stored as 1 (2.0 comes back as 1.0), otherwise as 0.
        EXPECT_EQ(DCCOM.SCAN(11), c.read ? 2.0f : 1.0f) << c.switch_value;
        EXPECT_EQ(DCCOM.SCAN(6), c.read ? 20.0f : 10.0f) << c.switch_value;
        EXPECT_EQ(DCCOM.SCAN(7), c.read ? 3.0f : 5.0f) << c.switch_value;   // 2.5 gives 3 scans
        EXPECT_EQ(DCCOM.SCAN(5), c.click_constant || c.shown_constant ? 1.0f : 0.0f) << c.switch_value;
    }
}

// A box is checked when either limit of its index has that sign, so h from 1 down to -1 checks
// both boxes; the label counts the indices with both boxes: three gives full sphere, two
// hemisphere, one 1/4 sphere, none 1 quadrant.
TEST_F(DataDialogTest, QuadrantBoxesAndTheirLabel) {
    struct Case {
        int32_t hklr[6];
        const char* boxes;   // checked boxes h-, h+, k-, k+, l-, l+
        const char* label;
    };
    const Case cases[] = {
        {{-1, 1, -1, 1, -1, 1}, "111111", "Full sphere"},
        {{-1, 1, -1, 1, 0, 1}, "111101", "Hemisphere"},
        {{-1, 1, 0, 1, 0, 1}, "110101", "1/4 sphere"},
        {{0, 1, -1, 0, 0, 1}, "011001", "1 quadrant"},
        {{0, 0, 0, 0, 0, 0}, "000000", "1 quadrant"},     // index 0 alone: the label stays
        {{1, -1, 0, 1, 0, 1}, "110101", "1/4 sphere"},    // h from its positive limit down
        {{-2, 3, 0, 1, 0, 1}, "110101", "1/4 sphere"},
    };
    for (const Case& c : cases) {
        for (int k = 1; k <= 6; ++k) DCCOM.HKLR(k) = c.hklr[k - 1];
        const Arr1<int32_t, 6> before = DCCOM.HKLR;
        run([&c](DialogModel& f) {
            const DialogModel& x = page(f, INDEX_LIMITS);
            std::string boxes;
            for (int id = 1011; id <= 1016; ++id) boxes += x.get_logical(id) ? '1' : '0';
            EXPECT_EQ(boxes, c.boxes) << c.label;
            EXPECT_EQ(x.get_text(1023), c.label);
        });
        // OK without clicks leaves HKLR as it was, even the uneven range -2 to 3.
        EXPECT_EQ(DCCOM.HKLR, before) << "showing the selectors changes none, " << c.boxes;
    }
}

// Clicks rebuild only the index they touch: h keeps its descending 1, -1, k is checked back on,
// and l becomes -1 to 1, so two indices have both boxes, which gives Hemisphere.
TEST_F(DataDialogTest, QuadrantClicksRebuildOnlyTheRangesTheyChange) {
    DCCOM.HKLR(1) = 1, DCCOM.HKLR(2) = -1;   // h descending
    run([](DialogModel& f) {
        DialogModel& x = page(f, INDEX_LIMITS);
        x.click(1014);   // k positive off while k negative is off: back on at once
        EXPECT_TRUE(x.get_logical(1014));
        x.click(1015);   // l negative on
        EXPECT_EQ(x.get_text(1023), "Hemisphere");
    });
    const int32_t want[6] = {1, -1, 0, 1, -1, 1};
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(DCCOM.HKLR(k), want[k - 1]) << k;

    // Turning h negative off then leaves h running from 0 to 1.
    run([](DialogModel& f) { page(f, INDEX_LIMITS).click(1011); });   // h negative off: h runs upwards from 0
    EXPECT_EQ(DCCOM.HKLR(1), 0);
    EXPECT_EQ(DCCOM.HKLR(2), 1);
}

// A click puts its index in that row of IORDER and gives the replaced index to the row that held
// the clicked one; {1,2,3} with k fastest (1022) becomes {2,1,3}, and if no row held it only the
// clicked row changes.
TEST_F(DataDialogTest, IncrementOrderSwapsWithTheRowThatHeldTheIndex) {
    struct Case {
        int32_t order[3];
        int click;
        int32_t want[3];
    };
    const Case cases[] = {
        {{1, 2, 3}, 1022, {2, 1, 3}},   // k fastest
        {{1, 2, 3}, 1008, {1, 2, 3}},   // h fastest, as it is
        {{1, 2, 3}, 1019, {3, 2, 1}},   // h slowest: fastest gives it up
        {{1, 2, 3}, 1018, {1, 3, 2}},   // l medium
        {{1, 1, 3}, 1020, {1, 1, 2}},   // k slowest: nobody holds k
        {{0, 0, 0}, 1017, {0, 2, 0}},
    };
    // Rows of buttons stand for IORDER(1), (2) and (3), and columns for h, k and l; after a click
    // the button matching each row's index is checked, and none is checked for 0.
    const int buttons[3][3] = {{1008, 1022, 1009}, {1010, 1017, 1018}, {1019, 1020, 1021}};
    for (const Case& c : cases) {
        for (int k = 1; k <= 3; ++k) DCCOM.IORDER(k) = c.order[k - 1];
        run([&](DialogModel& f) {
            DialogModel& x = page(f, INDEX_LIMITS);
            x.click(c.click);
            for (int p = 0; p < 3; ++p)
                for (int i = 0; i < 3; ++i) EXPECT_EQ(x.get_logical(buttons[p][i]), c.want[p] == i + 1) << c.click;
        });
        for (int k = 1; k <= 3; ++k) EXPECT_EQ(DCCOM.IORDER(k), c.want[k - 1]) << c.click << " row " << k;
    }
}

// Under 1003 the symbol edit is disabled; 1007 enables it and puts the stored symbol back over the
// typed text, and at OK SCAN(8) becomes 2 and the symbol is stored in lower case, giving NSYM 4.
TEST_F(DataDialogTest, SymmetryButtonsAndTheSpaceGroup) {
    run([](DialogModel& f) {
        DialogModel& x = page(f, INDEX_LIMITS);
        EXPECT_TRUE(x.get_logical(1003));
        EXPECT_FALSE(x.is_enabled(1001)) << "no symbol needed to collect every reflection";
        EXPECT_EQ(x.get_text(1001), "p 21/c");
        x.set_text(1001, "P 21 21 21");
        x.click(1007);
        EXPECT_TRUE(x.is_enabled(1001));
        EXPECT_EQ(x.get_text(1001), "p 21/c") << "a symmetry button brings the stored symbol back";
        x.set_text(1001, "P 21 21 21");
    });
    EXPECT_EQ(DCCOM.SCAN(8), 2.0f);
    EXPECT_EQ(SYMCOM.SPG, "p 21 21 21");
    EXPECT_EQ(SYMCOM.NSYM, 4);

    run([](DialogModel& f) {
        page(f, INDEX_LIMITS).click(1003);
        page(f, INDEX_LIMITS).set_text(1001, "");
    });
    EXPECT_EQ(SYMCOM.SPG, "p 1") << "read whatever the mode; blank is p 1";
    EXPECT_EQ(SYMCOM.NSYM, 1);
}

TEST_F(DataDialogTest, SelectedShellsWithReversedOrNarrowLimitsAreCleared) {
    struct Case {
        const char* low;
        const char* high;
        bool selected;
        float want_low, want_high;
        int32_t want_selected;
    };
    const Case cases[] = {
        {"10.0", "9.5", true, 0, 0, 0},    {"10.0", "10.5", true, 0, 0, 0},
        {"10.0", "11.0", true, 10, 11, 1}, {"10.0", "9.5", false, 10, 9.5f, 0},
        {"", "12", true, 0, 12, 1},        // an empty limit keeps the stored one
    };
    for (const Case& c : cases) {
        DCCOM.SHELL(1, 3) = 0.0f, DCCOM.SHELL(2, 3) = 0.0f, DCCOM.ISHELL(3) = 0;
        run([&c](DialogModel& f) {
            DialogModel& p = page(f, SHELLS);
            // Shell 1's fixture limits 0 and 30 appear with two decimals.
            EXPECT_EQ(p.get_text(1026), "0.00");
            EXPECT_EQ(p.get_text(1027), "30.00");
            if (c.selected) p.click(1013);
            p.set_text(1030, c.low);
            p.set_text(1008, c.high);
        });
        EXPECT_EQ(DCCOM.SHELL(1, 3), c.want_low) << c.low << " " << c.high;
        EXPECT_EQ(DCCOM.SHELL(2, 3), c.want_high) << c.low << " " << c.high;
        EXPECT_EQ(DCCOM.ISHELL(3), c.want_selected) << c.low << " " << c.high;
    }
    // Shell 7 lies beyond the five the dialog shows and keeps its reversed limits of 60 and 50.
    EXPECT_EQ(DCCOM.ISHELL(7), 1) << "shells the dialog does not show stay";
    EXPECT_EQ(DCCOM.SHELL(2, 7), 50.0f);
}

TEST_F(DataDialogTest, StandardsReadRowByRowAndTakenOutOfUse) {
    // Standard 2's h cleared: out of use, its k and l not read.  Standard 3
    // checked with 1.9 -1.9 0; standard 4 checked with 0 0 0.
    auto edit = [](DialogModel& p) {
        p.set_text(1004, "");
        p.set_text(1036, "7");
        p.click(1039);
        // Standard 3's 1.9 and -1.9 are stored truncated toward zero, as 1 and -1, whereas the psi
        // edit rounds.
        p.set_text(1007, "1.9");
        p.set_text(1008, "-1.9");
        p.set_text(1009, "0");
        p.click(1040);
        EXPECT_EQ(SHOWDATA_GLOBALS.EDITED.NSTD, 4) << "a click counts the standards at once";
    };
    run([&](DialogModel& f) {
        DialogModel& p = page(f, STANDARDS);
        EXPECT_TRUE(p.get_logical(1037));
        EXPECT_FALSE(p.get_logical(1039));
        EXPECT_EQ(p.get_text(1034), "1");
        EXPECT_EQ(p.get_text(1001), "100");
        edit(p);
    });
    const DCCOM_t& d = DCCOM;
    // Standard 2 (h cleared) and standard 4 (0 0 0) end out of use, which leaves NSTD at 2; the 7
    // typed in 1036 is not read.
    const int32_t use[5] = {1, 0, 1, 0, 0};
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(d.IUSE_STD(i), use[i - 1]) << i;
    EXPECT_EQ(d.IHKSTD(2, 2), 1) << "k of a row ended by an empty h is not read";
    EXPECT_EQ(d.IHKSTD(1, 3), 1);
    EXPECT_EQ(d.IHKSTD(2, 3), -1);
    EXPECT_EQ(d.NSTD, 2);
    EXPECT_EQ(d.NSTDINT, 100);

    // Without a number in the interval edit neither the 0 0 0 check nor the
    // count runs: NSTD keeps the count of the last click.
    DCCOM.IUSE_STD(2) = 1, DCCOM.IHKSTD(1, 2) = 0, DCCOM.NSTD = 3;
    run([&](DialogModel& f) {
        DialogModel& p = page(f, STANDARDS);
        p.set_text(1001, "");
        p.click(1040);   // standard 4, 0 0 0
        p.set_text(1004, "");
    });
    EXPECT_EQ(DCCOM.IUSE_STD(4), 1);
    EXPECT_EQ(DCCOM.IUSE_STD(2), 0);
    EXPECT_EQ(DCCOM.NSTD, 4);
    EXPECT_EQ(DCCOM.NSTDINT, 100);
}

TEST_F(DataDialogTest, NumbersTheExperimentFileCannotHoldAreRefused) {
    // Each value is written to the experiment file in a fixed field: one
    // that fits is stored, one that does not is refused with a message and
    // the parameter keeps its value.
    using Get = float (*)(const DCCOM_t&);
    struct Case {
        int page, id;
        const char* text;
        Get get;
        float want;
        bool refused;
    };
    const Get step = [](const DCCOM_t& d) { return d.SCAN(3); };
    const Get width_b = [](const DCCOM_t& d) { return d.SCANWB; };
    const Case cases[] = {
        {SCANS, 1005, "99.9999", step, 99.9999f, false},   // F7.4
        {SCANS, 1005, "100", step, 0.02f, true},
        {SCANS, 1001, "1000", [](const DCCOM_t& d) { return d.SCANWA; }, 0.8f, true},   // F8.4
        {SCANS, 1002, "-100", width_b, 0.35f, true},
        {SCANS, 1002, "-99.9999", width_b, -99.9999f, false},
        {SCANS, 1006, "99999", [](const DCCOM_t& d) { return d.SCAN(4); }, 1.0f, true},   // F6.1
        {SCANS, 1016, "1000", [](const DCCOM_t& d) { return d.SCAN(11); }, 1.0f, true},   // F6.2
        {SCANS, 1009, "1e30", [](const DCCOM_t& d) { return d.SCAN(6); }, 10.0f, true},
        {SCANS, 1010, "9999.4", [](const DCCOM_t& d) { return d.SCAN(7); }, 9999.0f, false},
        {SCANS, 1010, "10000", [](const DCCOM_t& d) { return d.SCAN(7); }, 3.0f, true},
        {SCANS, 1013, "3e9", [](const DCCOM_t& d) { return d.SCAN(2); }, 4.0f, true},
        {SCANS, 1014, "-100", [](const DCCOM_t& d) { return d.SCAN(9); }, 10.0f, true},
        {SHELLS, 1027, "1e6", [](const DCCOM_t& d) { return d.SHELL(2, 1); }, 30.0f, true},   // F9.3
        {SHELLS, 1027, "99999.99", [](const DCCOM_t& d) { return d.SHELL(2, 1); }, 99999.99f, false},
        {STANDARDS, 1034, "100000", [](const DCCOM_t& d) { return float(d.IHKSTD(1, 1)); }, 1.0f, true},   // I5
        {STANDARDS, 1034, "-9999", [](const DCCOM_t& d) { return float(d.IHKSTD(1, 1)); }, -9999.0f, false},
        {STANDARDS, 1001, "123456", [](const DCCOM_t& d) { return float(d.NSTDINT); }, 100.0f, true},
    };
    // Each case starts from the same DCCOM and a cleared console record, so the message is counted
    // for that edit alone: F7.4 holds 99.9999 but not 100, F8.4 holds -99.9999 but not -100, I5
    // holds -9999 but not 100000, and 9999.4 in 1010 is stored rounded as 9999.
    const DCCOM_t start = DCCOM;
    for (const Case& c : cases) {
        DCCOM = start;
        DCCOM.SCAN(5) = 1.0f;    // the precision edits are read
        DCCOM.SCAN(12) = 1.0f;   // and the psi edits
        env.win().clear_record();
        run([&c](DialogModel& f) { page(f, c.page).set_text(c.id, c.text); });
        EXPECT_FLOAT_EQ(c.get(DCCOM), c.want) << c.id << " '" << c.text << "'";
        const std::vector<std::string> lines = env.win().console_texts();
        const auto said =
            std::count(lines.begin(), lines.end(), " VALUE TOO LARGE FOR THE EXPERIMENT FILE - NOT STORED");
        EXPECT_EQ(said, c.refused ? 1 : 0) << c.id << " '" << c.text << "'";
    }
    // A refused width a does not keep b from being read.
    DCCOM = start;
    // An unreadable a stops b from being read, but a refused a of 1e4 still lets 0.9 be stored as
    // b.
    run([](DialogModel& f) {
        page(f, SCANS).set_text(1001, "1e4");
        page(f, SCANS).set_text(1002, "0.9");
    });
    EXPECT_FLOAT_EQ(DCCOM.SCANWA, 0.8f);
    EXPECT_FLOAT_EQ(DCCOM.SCANWB, 0.9f);
}

}  // namespace
