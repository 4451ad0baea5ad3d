// DC I, DC P and DC L in real mode on the test bench with a simulated crystal.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "collection_fixture.h"
#include "orientation/UBCALCS.h"

namespace kelvor::test {
namespace {

void found_at_once(int32_t& IERR) { IERR = 0; }

bool has(const Lines& l, const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); }

std::vector<std::array<int, 3>> hkls(const std::vector<DataRecord>& recs) {
    std::vector<std::array<int, 3>> out;
    for (const auto& r : recs) out.push_back(r.hkl());
    return out;
}

using HKLs = std::vector<std::array<int, 3>>;

class TypedIndices : public Collection {};

TEST_F(TypedIndices, OneReflectionALine) {
    DCCOM.ISEQ = 0;
    Lines out = type("DC I");
    EXPECT_EQ(out.back(), " No standard reflections");
    EXPECT_EQ(win().prompt, "Continue with these parameters <Y/N>?");
    out = type("Y");
    EXPECT_EQ(out[1], " SEQ    H   K   L 2TH   OMEGA     CHI     PHI    PSI    INT   SIGI FLAG TIME");
    EXPECT_EQ(win().prompt, " Input indices:");
    type("1 1 2");
    // Fractional indices: measured where they point, recorded rounded.
    out = type("1.6 0 0");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].substr(0, 17), "   2:   2   0   0");
    const double tth = 2.0 * std::asin(0.71073 * 1.6 / 6.0 / 2.0) * 180.0 / M_PI;
    EXPECT_NEAR(std::stod(out[0].substr(17, 6)), tth, 0.011);
    EXPECT_EQ(type("9 9 9"), (Lines{"      Reflection Inaccessable"}));
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 33);
    EXPECT_TRUE(type("0.4 0.3 0.2").empty());   // sum below 1 ends
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(hkls(records()), (HKLs{{1, 1, 2}, {2, 0, 0}}));

    // The numbering goes on in the next DC I.
    dialogue({"DC I", "y", "2 0 1", ""});
    EXPECT_EQ(records().back().seq(), 3);
}

TEST_F(TypedIndices, AFullDiskEndsTheCommand) {
    FILECOM.DATA_DIR = "/dev/";
    FILECOM.LEN_DATA_DIR = 5;
    data_name("full");
    const Lines out = dialogue({"DC I", "y", "1 1 2"});
    EXPECT_EQ(Lines(out.end() - 2, out.end()), warning("ERROR WRITING DATA FILE: full"));
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
}

TEST_F(TypedIndices, PsiSeries) {
    Lines out = type("DC P");
    EXPECT_FALSE(has(out, "  No multiple psi scans")) << "no psi line";
    type("y");
    EXPECT_EQ(win().prompt, "Input psi min,max,step:");
    for (const char* refused : {"0 10 0", "5 5 1", "0 10 -3"}) {
        type(refused);
        EXPECT_EQ(win().prompt, "Invalid input, try again:") << refused;
    }
    type("0 10 3");
    EXPECT_EQ(win().prompt, " Input indices (<cr> to end):");
    EXPECT_TRUE(type("1 1 2").empty());
    type("");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    const auto recs = records();
    ASSERT_EQ(recs.size(), 4u);
    std::vector<std::string> psi;
    for (const auto& r : recs) psi.push_back(r.r.substr(19, 10));
    EXPECT_EQ(psi, (std::vector<std::string>{"    0.0000", "    3.0000", "    6.0000", "    9.0000"}));

    // The thirtieth reflection starts the series at once.
    dialogue({"DC P", "y", "0 1 5"});
    for (int i = 1; i <= 29; ++i) type(i % 2 == 1 ? "1 1 2" : "2 0 1");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 35);
    type("1 2 1");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(records().size(), 34u);
    EXPECT_EQ(records().back().hkl(), (std::array<int, 3>{1, 2, 1}));

    // A record that cannot be stored ends the series of every reflection.
    scan.clear();
    data_name("psi");
    FILECOM.DATA_DIR = "/dev/";
    FILECOM.LEN_DATA_DIR = 5;
    data_name("full");
    dialogue({"DC P", "y", "0 10 5", "1 1 2", "2 0 1", ""});
    EXPECT_EQ(scan.scans().size(), 1u);
}

// Psi settings that the circles cannot reach are named as they are passed
// over; so is a reflection that cannot be reached at all.
TEST_F(TypedIndices, PsiSettingsThatCannotBeReachedAreNamed) {
    // Chi held to within a degree of the bisecting setting of 1 1 2.
    ANGCOM.FH = Arr1<float, 3>{{1.0f, 1.0f, 2.0f}};
    CALPHI(ANGCOM.FH, DCCOM.THPHI);
    int32_t ierr = 0;
    CALCA(DCCOM.THPHI, ANGCOM.CANGL, ierr);
    ASSERT_EQ(ierr, 0);
    float rmat[9];
    PSIMAT(ANGCOM.CANGL, rmat);
    const float chi0 = ANGCOM.CANGL(3);
    for (float psi : {20.0f, 40.0f}) {
        Arr1<float, 4> a = ANGCOM.CANGL;
        PSIANG(rmat, psi, a, ierr);
        ASSERT_GT(std::fabs(a(3) - chi0), 2.0f) << psi;
    }
    DEVCOM.CHI_RESTRICTED = 1;
    MOTCOM.LIMITS(3, 1) = chi0 - 1.0f;
    MOTCOM.LIMITS(3, 2) = chi0 + 1.0f;

    const Lines out = dialogue({"DC P", "y", "0 40 20", "1 1 2", "9 9 9", ""});
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].r.substr(19, 10), "    0.0000");
    const Lines said(out.end() - 3, out.end());
    EXPECT_EQ(said, (Lines{"    :   1   1   2   Psi   20.0 cannot be reached: skipped",
                           "    :   1   1   2   Psi   40.0 cannot be reached: skipped",
                           "      Reflection Inaccessable"}));
}

class ListCollection : public Collection {
protected:
    ListCollection() {
        stand_in_for_recentring(found_at_once);
        DCCOM.IHKSTD(1, 1) = 2;
        DCCOM.IUSE_STD(1) = 1;
        DCCOM.NSTD = 1;
        DCCOM.NSTDINT = 50;
    }
    void list_file(const std::string& text) {
        spit(env.tmp().path() / "refl.lst", text);
        win().file_choices.push_back({"refl.lst", env.dir()});
    }
    std::vector<int> standards() const {
        std::vector<int> out;
        for (const auto& r : records()) out.push_back(r.standard());
        return out;
    }
};

TEST_F(ListCollection, FromAStartReflectionOfTheFile) {
    list_file("1 1 2\n2 0\n1\n2.005 0 0\n2.02 0 0\n2 2 0\n");
    type("DC L");
    type("y");
    EXPECT_EQ(win().prompt, "Open file with reflection list <y/n><N>?");
    type("y");
    EXPECT_EQ(win().prompt, "Input Indices of first reflection:");
    const Lines out = type("2 0 0");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_EQ(hkls(records()), (HKLs{{2, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 2, 0}, {2, 0, 0}}));
    EXPECT_EQ(standards(), (std::vector<int>{1, 0, 0, 0, 1}));
    EXPECT_EQ(out.back(), "                              ****END OF DATA****");
    EXPECT_EQ(ANGCOM.CANGL, (Arr1<float, 4>{}));
    EXPECT_FALSE(kelvor::list_file().is_open());
}

TEST_F(ListCollection, ShortEndsAndErrorEnd) {
    // A start reflection that is not in the file: only the end.
    list_file("1 1 2\n2 0 1\n");
    Lines out = dialogue({"DC L", "y", "y", "3 3 3"});
    EXPECT_EQ(Lines(out.end() - 2, out.end()), (Lines{" ", "                              ****END OF DATA****"}));
    EXPECT_TRUE(records().empty());
    EXPECT_FALSE(kelvor::list_file().is_open());

    // An empty file likewise.
    list_file("");
    out = dialogue({"DC L", "y", "y", ""});
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(out.back(), "                              ****END OF DATA****");

    // A line that cannot be read: the warning, the drive to zero, the end.
    list_file("1 1 2\nx 0 0\n");
    out = dialogue({"DC L", "y", "y", ""});
    EXPECT_EQ(Lines(out.end() - 5, out.end() - 2),
              warning("DATA COLLECTION STOPPED BY ERROR IN LIST FILE: LAST REFLECTION READ WAS:    1.00   1.00   2.00"));
    EXPECT_EQ(out.back(), "                              ****END OF DATA****");
    EXPECT_EQ(hkls(records()), (HKLs{{2, 0, 0}, {1, 1, 2}})) << "the opening standard, then 1 1 2";
    EXPECT_EQ(ANGCOM.CANGL, (Arr1<float, 4>{}));
    EXPECT_FALSE(kelvor::list_file().is_open());
}

TEST_F(ListCollection, FromTheReflectionList) {
    LISTCOM.NREFLN = 3;
    put_list_entry(1, 1, 1, 2, 0, 0, 0, 0, 0, 0);
    put_list_entry(2, 2, 0, 1, 0, 0, 0, 0, 0, 0);
    put_list_entry(3, 2, 2, 0, 0, 0, 0, 0, 0, 0);
    // Nothing flagged: the standards once, at the start, then to zero.
    const Lines out = dialogue({"DC L", "y", "n"});
    EXPECT_TRUE(has(out, "REFLECTIONS WILL BE TAKEN FROM CENTERING LIST"));
    EXPECT_EQ(standards(), (std::vector<int>{1}));
    EXPECT_EQ(ANGCOM.CANGL, (Arr1<float, 4>{}));

    // The flagged entries, in list order; right after a measurement of the
    // standards there is none at the start.
    LISTCOM.IUSE(1) = 1;
    LISTCOM.IUSE(3) = 1;
    data_name("second.rfl");
    dialogue({"DC L", "y", "n"});
    EXPECT_EQ(hkls(records()), (HKLs{{1, 1, 2}, {2, 2, 0}, {2, 0, 0}}));
    EXPECT_EQ(standards(), (std::vector<int>{0, 0, 1}));
}

// A stop in the standards measured between two reflections: the report
// names the reflection that comes next, not the standard, from the list file
// and from the reflection list alike.
TEST_F(ListCollection, AStopInTheStandardsNamesTheNextReflection) {
    DCCOM.NSTDINT = 1;
    LISTCOM.NREFLN = 3;
    put_list_entry(1, 1, 1, 2, 0, 0, 0, 0, 0, 1);
    put_list_entry(2, 2, 0, 1, 0, 0, 0, 0, 0, 1);
    put_list_entry(3, 2, 2, 0, 0, 0, 0, 0, 0, 1);
    std::function<void()> arm;
    for (const bool from_file : {true, false}) {
        SCOPED_TRACE(from_file ? "list file" : "reflection list");
        data_name(from_file ? "file.rfl" : "list.rfl");
        if (from_file) list_file("1 1 2\n2 0 1\n2 2 0\n");
        // Halted as the circles start to move to the standard the second
        // time, after 1 1 2.
        int moves = 0;
        arm = [&] {
            model.on_operation("move all", [&] {
                const bool to_standard = ANGCOM.FH == Arr1<float, 3>{{2.0f, 0.0f, 0.0f}} && DCCOM.ICURSTD == 0;
                if (to_standard && ++moves == 2)
                    win().push_event(platform::CB_HALT);
                else
                    arm();
            });
        };
        arm();
        const Lines out = from_file ? dialogue({"DC L", "y", "y", ""}) : dialogue({"DC L", "y", "n"});
        ASSERT_EQ(FLOWCOM.IFATAL, 1);
        FLOWCOM.IFATAL = 0;
        EXPECT_EQ(hkls(records()), (HKLs{{2, 0, 0}, {1, 1, 2}}));
        const auto stop = std::find_if(out.begin(), out.end(), [](const std::string& l) {
            return l.rfind(" Data collection stopped", 0) == 0;
        });
        ASSERT_NE(stop, out.end());
        EXPECT_NE(stop->find(":   1   1   2; next:   2   0   1"), std::string::npos) << *stop;
    }
}

// Without a data file DC L, like DC S, asks before it measures anything.
TEST_F(ListCollection, WithoutADataFileAskedFirst) {
    FILECOM.DATAFILE_OPEN = 0;
    type("DC L");
    EXPECT_EQ(type("y"), (Lines{" No data file is chosen (SET DATF chooses one): the data would not be saved."}));
    EXPECT_EQ(win().prompt, "Collect without saving the data <Y/N><N>?");
    EXPECT_EQ(type("no"), (Lines{" No data collected: choose a data file with SET DATF"}));
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_TRUE(scan.scans().empty());

    dialogue({"DC L", "y", "y"});
    EXPECT_EQ(win().prompt, "Open file with reflection list <y/n><N>?");
    const Lines out = type("n");
    EXPECT_EQ(out.back(), "                              ****END OF DATA****");
    EXPECT_EQ(scan.scans().size(), 1u) << "the standard";
    EXPECT_TRUE(records().empty());
}

// A standard is measured at psi 0 and says so, whatever psi the collection
// before it ended on.
TEST_F(ListCollection, StandardsCarryPsiZeroAfterAPsiSeries) {
    dialogue({"DC P", "y", "0 20 10", "1 1 2", ""});
    EXPECT_NE(DCCOM.PSICUR, 0.0f);
    const Lines out = dialogue({"DC L", "y", "n"});
    const auto recs = records();
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[2].r.substr(19, 10), "   20.0000") << "the psi series";
    EXPECT_EQ(recs[3].standard(), 1);
    EXPECT_EQ(recs[3].r.substr(19, 10), "    0.0000");
    const auto line = std::find_if(out.begin(), out.end(), [](const std::string& l) { return l.rfind("   4:", 0) == 0; });
    ASSERT_NE(line, out.end());
    EXPECT_EQ(line->substr(45, 7), "    0.0") << *line;
}

}  // namespace
}  // namespace kelvor::test
