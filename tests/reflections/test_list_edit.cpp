// DEL, USE, OMIT and EQUI.
#include "list_test_util.h"
#include "reflections/REFLECTION_LIST.h"
#include "kit/fortran_format.h"

using namespace kelvor;
using Marks = std::vector<int>;

namespace {

class Edit : public test::ListCommand {
protected:
    void fill(int n) {
        LISTCOM.NREFLN = 0;
        for (int i = 1; i <= n; ++i) add(1, 0, 0);
    }
    // The original numbers of the entries left, in order.
    Marks marks() const {
        Marks m;
        for (int i = 1; i <= LISTCOM.NREFLN; ++i) m.push_back(static_cast<int>(LISTCOM.ANGLST(1, i)));
        return m;
    }
    Marks used() const {
        Marks m;
        for (int i = 1; i <= LISTCOM.NREFLN; ++i)
            if (LISTCOM.IUSE(i) == 1) m.push_back(i);
        return m;
    }
};

struct DelCase {
    int entries;
    const char* typed;
    Marks left;
    bool done;  // the dialogue ended with save and list
};

TEST_F(Edit, DeleteTable) {
    // A negative number closes a range begun by the one before: 3 -6 9 deletes 3 to 6 and 9.
    // Numbers past the list are ignored, yet later numbers still count; a second negative in a row
    // or an unreadable word deletes nothing and ends without save or list.
    const DelCase cases[] = {
        {10, " 3 -6 9", {1, 2, 7, 8, 10}, true},
        {10, " 9 3", {1, 2, 4, 5, 6, 7, 8, 10}, true},
        {10, " 12", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true},
        {10, " 2 -5 4", {1, 6, 7, 8, 9, 10}, true},   // 4 named twice, deleted once
        {10, " 3 -200", {1, 2}, true},                 // numbers past the list name nothing
        {2, " 5 1 2", {}, true},                       // every number is looked at
        {2, " 1 2 5", {}, true},
        {10, " 8 -9 -10", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false},  // a range reaching below the list
        {10, " 1 x", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, false},
    };
    for (const DelCase& c : cases) {
        SCOPED_TRACE(c.typed);
        fill(c.entries);
        env.win().clear_record();
        // An empty file before each case, so saved_count shows only this case's save.
        test::spit(env.tmp().path() / "test.mat", "");
        command(DELETE_LIST, c.typed);
        EXPECT_EQ(marks(), c.left);
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
        EXPECT_EQ(list_shown(), c.done);
        EXPECT_EQ(saved_count(), c.done ? fmt_i(LISTCOM.NREFLN, 5) : "not saved");
    }
}

TEST_F(Edit, DeleteDialogue) {
    fill(4);
    command(DELETE_LIST, "");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 10);
    EXPECT_EQ(FLOWCOM.PROMPT, "DEL: Enter List Nos>");
    // A first number below 1 leaves the dialogue at code 10 and writes nothing.
    answer(DELETE_LIST, "-2");  // an invalid first number keeps the dialogue open, silently
    answer(DELETE_LIST, "0");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 10);
    EXPECT_TRUE(console().empty());
    answer(DELETE_LIST, "2");
    EXPECT_EQ(marks(), (Marks{1, 3, 4}));
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);

    command(DELETE_LIST, "");
    answer(DELETE_LIST, "");  // ends without change, save or list
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(marks(), (Marks{1, 3, 4}));
}

struct UseCase {
    int entries;
    const char* typed;
    Marks used;          // entries flagged afterwards
    const char* prompt;  // error prompt, or "" when the line was taken
};

TEST_F(Edit, UseTable) {
    // Unlike DEL, any number past the list rejects the whole line, even one after a 0, which
    // otherwise ends the numbers flagged: 1 0 5 flags only 1. A rejected line keeps code 11 with
    // its error prompt and neither saves nor lists.
    const UseCase cases[] = {
        {10, " 2 -4", {2, 3, 4}, ""},
        {10, " 1 0 5", {1}, ""},
        {10, " 2 -4 3 -5", {2, 3, 4, 5}, ""},
        {10, " 11", {}, "Input exceeds max list number - try again:"},
        {10, " 2 -11", {}, "Input exceeds max list number - try again:"},
        {10, " 1 0 15", {}, "Input exceeds max list number - try again:"},
        {10, " 0", {}, "First input number invalid - try again:"},
        {10, " -3", {}, "First input number invalid - try again:"},
        {10, " 2 -4 -6", {}, "Error reading your input - try again:"},
        {10, " 2 b", {}, "Error reading your input - try again:"},
        {0, " 1", {}, "Input exceeds max list number - try again:"},
    };
    for (const UseCase& c : cases) {
        SCOPED_TRACE(c.typed);
        fill(c.entries);
        for (int i = 1; i <= c.entries; ++i) LISTCOM.IUSE(i) = 0;
        env.win().clear_record();
        test::spit(env.tmp().path() / "test.mat", "");
        command(USE_LIST, c.typed);
        EXPECT_EQ(used(), c.used);
        const bool taken = std::string(c.prompt).empty();
        EXPECT_EQ(FLOWCOM.PENDING_CMD, taken ? 0 : 11);
        EXPECT_EQ(list_shown(), taken);
        if (!taken) {
            EXPECT_EQ(FLOWCOM.PROMPT, c.prompt);
        }
        EXPECT_EQ(saved_count() != "not saved", taken);
    }
}

TEST_F(Edit, OmitDialogue) {
    fill(5);
    // Each accepted line omits its entries and keeps the dialogue at code 12; only the empty
    // answer ends it and shows the list.
    command(OMIT_LIST, "");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 12);
    EXPECT_EQ(FLOWCOM.PROMPT, "OMIT: Enter List Nos>");
    answer(OMIT_LIST, "2");
    answer(OMIT_LIST, "4 -5");
    EXPECT_EQ(used(), (Marks{1, 3}));
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 12);
    EXPECT_FALSE(list_shown());
    answer(OMIT_LIST, "9");
    EXPECT_EQ(FLOWCOM.PROMPT, "Input exceeds max list number - try again:");
    answer(OMIT_LIST, "");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_TRUE(list_shown());
}

TEST_F(Edit, EquiByCentredSettingsWithoutSaving) {
    LISTCOM.NREFLN = 0;
    const int32_t irefs[5] = {0, 1, 2, 4, 8};
    // Entries with 0, 1, 2, 4 and 8 centred equivalents, only the one with 1 in use.
    for (int32_t r : irefs) add(1, 0, 0, r, r == 1 ? 1 : 0);
    // One question per count of centred equivalents, 1, 2, 4 and 8 here: no turns the count's
    // entries off, a blank answer repeats the question, and Y, yes and maybe each turned theirs
    // on; the count 0 is never asked.
    command(RUN_EQUI, " ignored");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 52);
    EXPECT_EQ(FLOWCOM.PROMPT, "USE REFLECTIONS WITH 1 EQUIVALENTS CENTERED (Y/N)?");
    answer(RUN_EQUI, "no");
    answer(RUN_EQUI, "");  // no answer: the question stands
    EXPECT_EQ(FLOWCOM.PROMPT, "USE REFLECTIONS WITH 2 EQUIVALENTS CENTERED (Y/N)?");
    answer(RUN_EQUI, "Y");
    answer(RUN_EQUI, "yes");
    EXPECT_FALSE(list_shown());
    answer(RUN_EQUI, "maybe");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_TRUE(list_shown());
    EXPECT_EQ(used(), (Marks{3, 4, 5}));
    EXPECT_EQ(saved_count(), "not saved");
}

}  // namespace
