// SORT and INDL.
#include "list_test_util.h"
#include "orientation/UBCALCS.h"
#include "reflections/REFLECTION_LIST.h"

using namespace kelvor;
using Ints = std::vector<int32_t>;

namespace {

// Four entries whose 2theta values tie for two of them and whose omega values fall from the first
// entry to the last, so each sort key gives its own order.
class Sort : public test::ListCommand {
protected:
    void SetUp() override {
        ListCommand::SetUp();
        // Entries 2 and 4 share a 2theta of 10, so an ascending 2theta sort gives 2,4,3,1 only if
        // tied entries keep their order. Omega runs 4 to 1, the reverse of entry order.
        const float tth[4] = {30, 10, 20, 10};
        const float om[4] = {4, 3, 2, 1};
        for (int i = 1; i <= 4; ++i) {
            // As the flags test reads them, entries 1 to 4 get IREF 1, 2, 4 and 6, and IUSE 1 for
            // every entry except entry 2, which gets 0.
            add(static_cast<float>(i), 0, 0, i == 1 ? 1 : 2 * (i - 1), i == 2 ? 0 : 1);
            LISTCOM.ANGLST(1, i) = tth[i - 1];
            LISTCOM.ANGLST(2, i) = om[i - 1];
        }
    }
    // The original entry numbers (the intensities were 100 times them).
    Ints order() const {
        Ints o;
        // Dividing by 100 gives back the entry number (300 gives 3), so order() shows where each
        // original entry ended up.
        for (int i = 1; i <= LISTCOM.NREFLN; ++i) o.push_back(LISTCOM.LSTCOUNT(i) / 100);
        return o;
    }
    Ints flags() const {
        Ints o;
        // IUSE goes in the tens and IREF in the units, so IUSE 1 with IREF 6 gives 16. This
        // packing reads back correctly only while IREF stays below 10, as it does in SetUp.
        for (int i = 1; i <= LISTCOM.NREFLN; ++i) o.push_back(LISTCOM.IUSE(i) * 10 + LISTCOM.IREF(i));
        return o;
    }
};

TEST_F(Sort, ByOneColumnEitherWay) {
    struct Case {
        const char* typed;
        Ints order;
    };
    const Case cases[] = {
        {" 2", {2, 4, 3, 1}},   // equal keys keep their order ...
        {" -2", {1, 3, 4, 2}},  // ... and come reversed in a descending sort
        {" 2-", {1, 3, 4, 2}},  // the key may stand before the sign
        {" +2 -", {1, 3, 4, 2}},
        {" +i", {1, 2, 3, 4}},
        {" -I", {4, 3, 2, 1}},
        {" XO", {4, 3, 2, 1}},  // X is no key and is passed over
        {" h", {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Sorting by h restores entry order because each entry's h equals its entry number.
        // Without this step each case would start from the order the previous case left.
        command(SORT_LIST, " h");  // back to the order of entry
        command(SORT_LIST, c.typed);
        EXPECT_EQ(order(), c.order);
        // A value of 0 means the command finished with no prompt left pending.
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    }
}

TEST_F(Sort, FlagsTravelWithTheirEntriesAndIntensitiesStayExact) {
    // 16777217 is 2^24 + 1, which a 4-byte float rounds to 16777216. Entry 3 stays third after the
    // 2theta sort, so this slot must still hold the exact value afterwards.
    LISTCOM.LSTCOUNT(3) = 16777217 * 1;  // not exact as a 4-byte real
    command(SORT_LIST, " 2");
    // With the order 2,4,3,1 the flags move with their entries and read 2, 16, 14, 11.
    EXPECT_EQ(flags(), (Ints{2, 16, 14, 11}));
    EXPECT_EQ(LISTCOM.LSTCOUNT(3), 16777217);
    // The slot just past the last entry stays unused after the sort.
    EXPECT_EQ(LISTCOM.IUSE(5), 0);
    EXPECT_TRUE(list_shown());
    EXPECT_EQ(saved_count(), "    4");
}

TEST_F(Sort, DialogueAndWrongKey) {
    // A key that is not recognised leaves the command pending at 49, so the next answer supplies
    // the key.
    command(SORT_LIST, " X");
    EXPECT_EQ(console(), (std::vector<std::string>{" *****Input not recognised, valid inputs are + - with H,K,L,2,O,C,P,I,"}));
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 49);
    EXPECT_EQ(FLOWCOM.PROMPT, "SORT: Enter Item to sort>");
    answer(SORT_LIST, "2");
    EXPECT_EQ(order(), (Ints{2, 4, 3, 1}));
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);

    command(SORT_LIST, "");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 49);
    env.win().clear_record();
    // Emptying the experiment file first lets saved_count report "not saved" when the empty answer
    // ends the dialogue without writing.
    test::spit(env.tmp().path() / "test.mat", "");
    answer(SORT_LIST, "");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_TRUE(console().empty());
    EXPECT_EQ(saved_count(), "not saved");

    // With an empty list the sort still writes the file, with a count of 0.
    LISTCOM.NREFLN = 0;
    command(SORT_LIST, " 2");
    EXPECT_EQ(saved_count(), "    0");
    EXPECT_EQ(console().back(), "LIST IS EMPTY");
}

class Indl : public test::ListCommand {
protected:
    // Entries at the settings of the given indices.
    void add_at(float h, float k, float l) {
        // The entry starts with indices 9, 9, 9 so the tests can see whether INDL changed them.
        add(9, 9, 9);
        const int n = LISTCOM.NREFLN;
        float hv[3] = {h, k, l}, v[3];
        int32_t ierr = 0;
        // CALPHI turns the indices into a vector through the current matrix. CALCA then writes
        // that vector's setting angles into the new entry's column, so indexing by UB should give
        // back h, k and l.
        CALPHI(hv, v);
        CALCA(v, LISTCOM.ANGLST.col(n), ierr);
        LISTCOM.LSTCOUNT(n) = 7;
    }
    // Returns index k of entry i. IHLST takes the index first and the entry second.
    float h(int i, int k) const { return LISTCOM.IHLST(k, i); }
};

TEST_F(Indl, ByUbAndCleared) {
    add_at(1.46f, 0, 0);
    add_at(1, 2, 3);
    command(INDEX_LIST, " 2");
    // The index 1.46 is kept as computed and is not rounded to 1.
    EXPECT_NEAR(h(1, 1), 1.46f, 1e-4f);  // unrounded
    EXPECT_NEAR(h(2, 3), 3.0f, 1e-4f);
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_TRUE(list_shown());
    EXPECT_EQ(saved_count(), "    2");

    const float tth = LISTCOM.ANGLST(1, 2);
    // Choice 3 sets the indices to zero but leaves the angles and the intensity as they were.
    command(INDEX_LIST, " 3");
    EXPECT_EQ(h(1, 1), 0.0f);
    EXPECT_EQ(h(2, 2), 0.0f);
    EXPECT_EQ(LISTCOM.ANGLST(1, 2), tth);
    EXPECT_EQ(LISTCOM.LSTCOUNT(2), 7);
}

// A matrix without an inverse leaves the indices and says so once.
TEST_F(Indl, SingularMatrixChangesNothing) {
    add_at(1, 0, 0);
    add_at(0, 1, 0);
    // With row 2 twice row 1 and row 3 all zero, the determinant is zero.
    UBCOM.UB.fill(0.0f);
    UBCOM.UB(1, 1) = 0.1f;
    UBCOM.UB(1, 2) = 0.2f;  // row 2 twice row 1 ...
    UBCOM.UB(2, 1) = 0.2f;
    UBCOM.UB(2, 2) = 0.4f;  // ... and row 3 zero
    command(INDEX_LIST, " 2");
    EXPECT_EQ(h(1, 1), 9.0f);
    EXPECT_EQ(h(2, 3), 9.0f);
    int reports = 0;
    // The message is counted over both entries: it appears once, not once per entry.
    for (const auto& l : console()) reports += l == " Orientation matrix has no inverse - indices not changed";
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(list_shown());

    // A matrix of all zeros also has no inverse.
    UBCOM.UB.fill(0.0f);
    env.win().clear_record();
    command(INDEX_LIST, " 2");
    EXPECT_EQ(h(1, 1), 9.0f);
}

TEST_F(Indl, ManualDialogue) {
    for (int i = 0; i < 5; ++i) add(9, 9, 9);
    command(INDEX_LIST, "");
    EXPECT_EQ(console(), (std::vector<std::string>{"INDL choices: 1 = Manual Indexing, 2 = Index by UB, 3 = Clear Indeces"}));
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 13);
    EXPECT_EQ(FLOWCOM.PROMPT, "INDL: Enter Choice>");
    // An answer that is not a choice repeats only the prompt, so the console still holds just the
    // choices line.
    answer(INDEX_LIST, "what");  // the prompt again, not the choices
    EXPECT_EQ(console().size(), 1u);
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 13);
    answer(INDEX_LIST, "1");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 14);
    EXPECT_EQ(FLOWCOM.PROMPT, "INDL: Enter List no & hkl>");
    env.win().clear_record();
    // List numbers outside 1 to 5 are refused with the list count, whether above or below that
    // range.
    answer(INDEX_LIST, "7 1 0 0");
    answer(INDEX_LIST, "-1 1 0 0");
    EXPECT_EQ(console(), (std::vector<std::string>{"ONLY   5 REFLECTIONS IN LIST", "ONLY   5 REFLECTIONS IN LIST"}));
    answer(INDEX_LIST, "2 1.5 0 0");  // indices are whole numbers here
    answer(INDEX_LIST, "2 1 0");      // too few
    EXPECT_EQ(h(2, 1), 9.0f);
    answer(INDEX_LIST, "2 1 0 0");
    EXPECT_EQ(h(2, 1), 1.0f);
    EXPECT_EQ(h(2, 2), 0.0f);
    // The list is shown only when the dialogue ends.
    EXPECT_FALSE(list_shown());
    answer(INDEX_LIST, "0 0 0 0");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_TRUE(list_shown());
    EXPECT_EQ(saved_count(), "    5");
}

// A lone 0 ends the manual dialogue as 0 0 0 0 does; indices that the
// experiment file could not hold are refused with a message.
TEST_F(Indl, LoneZeroEndsAndUnstorableIndicesAreRefused) {
    const std::string refused = " VALUE TOO LARGE FOR THE EXPERIMENT FILE - NOT STORED";
    for (int i = 0; i < 2; ++i) add(9, 9, 9);
    command(INDEX_LIST, " 1");
    ASSERT_EQ(FLOWCOM.PENDING_CMD, 14);
    // The values 1000 and -100 lie just past the 999 and -99 that are accepted below. The dialogue
    // stays at 14 after each refusal.
    for (const char* typed : {"1 1000 0 0", "1 0 -100 0", "1 0 0 2147483647"}) {
        env.win().clear_record();
        answer(INDEX_LIST, typed);
        EXPECT_EQ(console(), (std::vector<std::string>{refused})) << typed;
        EXPECT_EQ(h(1, 1), 9.0f);
        EXPECT_EQ(h(1, 2), 9.0f);
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 14);
    }
    answer(INDEX_LIST, "1 999 -99 0");  // the widest the file holds
    EXPECT_EQ(h(1, 1), 999.0f);
    EXPECT_EQ(h(1, 2), -99.0f);
    answer(INDEX_LIST, "0");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_TRUE(list_shown());
    EXPECT_EQ(saved_count(), "    2");

    // By the matrix: an entry whose indices would not fit keeps its own.
    UBCOM.UB.fill(0.0f);
    // With 1e-5 on the diagonal, the derived indices are far too large for the file. Entry 2, at
    // 2theta 20, is refused and keeps its 9s.
    for (int i = 1; i <= 3; ++i) UBCOM.UB(i, i) = 1.0e-5f;
    LISTCOM.ANGLST(1, 2) = 20.0f;
    env.win().clear_record();
    command(INDEX_LIST, " 2");
    EXPECT_EQ(h(2, 1), 9.0f);
    EXPECT_EQ(console()[0], refused);
}

TEST_F(Indl, OtherChoicesEndWithSaveAndList) {
    add(1, 2, 3);
    // Choices other than 1 to 3 end the command at once; they save and show the list without
    // changing the indices.
    for (const char* typed : {" 9", " x"}) {
        SCOPED_TRACE(typed);
        test::spit(env.tmp().path() / "test.mat", "");
        env.win().clear_record();
        command(INDEX_LIST, typed);
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
        EXPECT_EQ(h(1, 3), 3.0f);
        EXPECT_TRUE(list_shown());
        EXPECT_EQ(saved_count(), "    1");
    }
    // An empty answer to the choice prompt also ends the dialogue.
    command(INDEX_LIST, "");
    answer(INDEX_LIST, "");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
}

}  // namespace
