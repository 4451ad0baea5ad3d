// ZREF of the reflection list against the simulated crystal: each flagged
// entry centred in its eight settings, updated and saved, the zeroes and
// offsets averaged, the instrument parked.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "centering/Zref_Commands.h"
#include "centering/Zref_order.h"
#include "centering_fixture.h"
#include "orientation/UBCALCS.h"
#include "platform/window.h"
#include "reflections/MATFILE.h"
#include "kit/fortran_format.h"
#include "state/LOGCOM.h"

using namespace kelvor;
using kelvor::test::Lines;

namespace {

constexpr double kZeroTth = 0.05, kZeroOmega = -0.03, kZeroChi = 0.1;
const sim::Vec3 kDisplacement{0.05, -0.06, 0.07};

class ZrefList : public test::CenteringBench {
protected:
    ZrefList() {
        sim::CrystalConfig c = config();
        c.zero_tth = kZeroTth;
        c.zero_omega_abs = kZeroOmega;
        c.zero_chi = kZeroChi;
        c.g1 = 173.0;
        c.g2 = 290.0;
        c.displacement = kDisplacement;
        configure(c);
        GONCOM.GONCON(1) = 173.0f;
        GONCOM.GONCON(2) = 290.0f;
        CENTCOM.CEN_REQ_COUNTS = 200000.0f;
        CENTCOM.CEN_MAX_TIME = 20.0f;

        // 1: calculated start; 2: indices too small to calculate from, so
        // its list angles (those of -2 1 4) are the start; 3: not flagged;
        // 4: a reflection the crystal does not have; 5: centred in four
        // settings only (the crystal gives nothing at the other four).
        entry(1, {1, 2, 3}, {1, 2, 3});
        entry(2, {0.5, 0.3, 0}, {-2, 1, 4});
        entry(3, {0, 4, 2}, {0, 4, 2});
        LISTCOM.IUSE(3) = 0;
        entry(4, {2, 2, 2}, {2, 2, 2});
        entry(5, {3, 0, -1}, {3, 0, -1});
        LISTCOM.NREFLN = 5;
        before = LISTCOM;

        const sim::TrueSetting t5 = truth({3, 0, -1}, 5);
        before_scan = [this, phi = t5.program.phi](const std::vector<test::ScanCall>&) {
            const bool off = std::fabs(sim::fold180(model.position(4) - phi)) < 0.5;
            if (off != dark_) {
                dark_ = off;
                sim::CrystalConfig d = config();
                std::swap(d.reflections, hidden_);
                configure(d);
            }
        };

        for (int m = 1; m <= 4; ++m) PARKCOM.PARK_POS(m) = 0.0f;
        PARKCOM.PARK_POS(1) = 10.0f;
        model.place(1, 10.0);
        model.place(2, 5.0);
        model.place(6, 2.0);   // slit 6 away from its centring aperture, slit 5 at it
        invalidate_position_cache();
    }

    // List entry I with the indices H and the angles the program calculates
    // for the indices A.
    static void entry(int i, const sim::Vec3& h, const sim::Vec3& a) {
        Arr1<float, 3> hk, v;
        for (int k = 1; k <= 3; ++k) hk(k) = float(a[size_t(k - 1)]);
        Arr1<float, 4> angl;
        int32_t code = 0;
        CALPHI(hk, v);
        CALCA(v, angl, code);
        EXPECT_EQ(code, 0);
        test::put_list_entry(i, float(h[0]), float(h[1]), float(h[2]), angl(1), angl(2), angl(3), angl(4), 0, 1, 0);
    }

    Lines zref(int32_t icont, int32_t icalc) {
        ierr = -99;
        return env.lines_of([&] { ZREF(icont, icalc, ierr); });
    }

    static Lines starting_with(const Lines& lines, const std::string& prefix) {
        Lines out;
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    static std::vector<float> numbers(const std::string& line, size_t from) {
        std::vector<float> v;
        for (size_t p = from; p + 9 <= line.size(); p += 9) v.push_back(std::stof(line.substr(p, 9)));
        return v;
    }
    int records_in_centring_file() {
        int n = 0;
        for (const auto& l : env.file_lines("test_cntr.rfl"))
            if (l.rfind("R", 0) == 0) ++n;
        return n;
    }

    LISTCOM_t before;
    int32_t ierr = -99;

private:
    bool dark_ = false;
    std::vector<sim::SimReflection> hidden_;
};

}  // namespace

TEST_F(ZrefList, CentresTheFlaggedEntriesAndAveragesTheirZeroesAndOffsets) {
    ops();
    const Lines out = zref(1, 1);
    const auto& L = LISTCOM;

    // Slit 6 was announced and driven; slit 5 stood at its aperture.
    EXPECT_EQ(out[0], "     Please wait while motor6 slit is driven to requested position of  1.000");
    EXPECT_EQ(out[1], " ");
    EXPECT_EQ(only(ops(), "move 6"), Lines{"move 6 1.000"});

    EXPECT_EQ(starting_with(out, " Centering Reflection No."),
              (Lines{" Centering Reflection No.  1 : hkl=   1.0  2.0  3.0",
                     " Centering Reflection No.  2 : hkl=   0.5  0.3  0.0",
                     " Centering Reflection No.  4 : hkl=   2.0  2.0  2.0",
                     " Centering Reflection No.  5 : hkl=   3.0  0.0 -1.0"}));
    EXPECT_EQ(starting_with(out, " Reflection  "), (Lines{" Reflection  1 of  4", " Reflection  2 of  4",
                                                          " Reflection  3 of  4", " Reflection  4 of  4"}));
    EXPECT_EQ(starting_with(out, " Successes so far:"),
              (Lines{" Successes so far:  1, Fails:  0", " Successes so far:  2, Fails:  0",
                     " Successes so far:  3, Fails:  1"}));

    // The centred entries hold their true angles of setting 1.
    struct Done {
        int i;
        sim::Vec3 hkl;
        int32_t iref;
        double rate;
    };
    for (const Done& d : {Done{1, {1, 2, 3}, 8, 15000}, Done{2, {-2, 1, 4}, 8, 10000}, Done{5, {3, 0, -1}, 4, 20000}}) {
        SCOPED_TRACE(d.i);
        const sim::TrueSetting t = truth(d.hkl);
        EXPECT_EQ(L.IUSE(d.i), 1);
        EXPECT_EQ(L.IREF(d.i), d.iref);
        EXPECT_NEAR(L.LSTCOUNT(d.i), d.rate, 0.02 * d.rate);
        EXPECT_NEAR(L.ANGLST(1, d.i), t.ideal.tth, 0.01);
        // Four settings part omega from the displacement's shifts less well,
        // and cannot part chi from its zero.
        EXPECT_NEAR(L.ANGLST(2, d.i), t.ideal.omega, d.iref == 4 ? 0.02 : 0.01);
        EXPECT_NEAR(sim::fold180(L.ANGLST(3, d.i) - t.ideal.chi - (d.iref == 4 ? kZeroChi : 0.0)), 0.0, 0.01);
        EXPECT_NEAR(L.ANGLST(4, d.i), t.program.phi, 0.01);
    }
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(L.IHLST(k, 2), before.IHLST(k, 2));
    // The failed entry is left out with its old angles; the one not flagged is untouched.
    EXPECT_EQ((std::array{L.IUSE(4), L.IREF(4), L.LSTCOUNT(4)}), (std::array{0, 0, 0}));
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(L.ANGLST(k, 4), before.ANGLST(k, 4));
    EXPECT_EQ(L.IUSE(3), 0);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(L.ANGLST(k, 3), before.ANGLST(k, 3));

    // The averages: each value over the reflections that measured it, so the
    // four-setting reflection adds its 2theta and omega zeroes but no chi
    // zero, offsets or delta-H.
    const auto head = std::find(out.begin(), out.end(),
                                "   AVERAGE ZEROES AND OFFSETS FROM  3 REFLECTIONS WITH 4 OR 8 EQUIVALENTS");
    ASSERT_NE(head, out.end());
    ASSERT_GE(out.end() - head, 6);
    EXPECT_EQ(*(head - 1), " ");
    EXPECT_EQ(*(head - 2), " ");
    EXPECT_EQ(head[1], "   WARNING - NOT ALL VALUES CORRECT DUE TO 4-REFLN CENTERING");
    ASSERT_EQ(head[2].substr(0, 13), "     Angles: ");
    const auto zeroes = numbers(head[2], 13);
    ASSERT_EQ(zeroes.size(), 3u);
    EXPECT_NEAR(zeroes[0], kZeroTth, 0.02);
    EXPECT_NEAR(zeroes[1], kZeroOmega, 0.02);
    EXPECT_NEAR(zeroes[2], kZeroChi, 0.02);
    ASSERT_EQ(head[3].substr(0, 13), "     DeltaH: ");
    EXPECT_NEAR(numbers(head[3], 13).at(0), 0.0, 0.003);
    ASSERT_EQ(head[4].substr(0, 13), "       Xtal: ");
    const auto xtal = numbers(head[4], 13);
    ASSERT_EQ(xtal.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(xtal[size_t(k)], kDisplacement[size_t(k)], 0.003) << k;
    EXPECT_EQ(head[5], " ");

    // Every final omega scan of a centred setting went to the centring-scan
    // file; logging is back as it was; saved and parked.
    EXPECT_EQ(records_in_centring_file(), 8 + 8 + 4);
    EXPECT_EQ(LOGCOM.LOG_OMSCANS, 0);
    EXPECT_TRUE(saved());
    EXPECT_EQ(ierr, 0);
    EXPECT_NEAR(model.position(1), 10.0, 1e-9);
    EXPECT_NEAR(model.position(2), 5.0, 1e-9);   // omega 0 at 2theta 10, the motor absolute
    EXPECT_FALSE(model.shutter_open());
}

// Nothing flagged: the slits are still driven, the file rewritten and the
// instrument parked, unless the park angles lie outside the limits (the
// commanded setting is the park position all the same).
TEST_F(ZrefList, NothingFlaggedStillParks) {
    for (int i = 1; i <= LISTCOM.NREFLN; ++i) LISTCOM.IUSE(i) = 0;
    model.place(1, 30.0);
    invalidate_position_cache();
    Lines out = zref(0, 1);
    EXPECT_EQ(out, (Lines{"     Please wait while motor6 slit is driven to requested position of  1.000", " "}));
    EXPECT_TRUE(saved());
    EXPECT_EQ(ierr, 0);
    EXPECT_NEAR(model.position(1), 10.0, 1e-9);
    EXPECT_TRUE(scans.empty());

    PARKCOM.PARK_POS(1) = 150.0f;   // beyond the 2theta limit
    model.place(1, 30.0);
    invalidate_position_cache();
    out = zref(0, 1);
    EXPECT_EQ(out, Lines{" "});
    EXPECT_EQ(ierr, 1);
    EXPECT_NEAR(model.position(1), 30.0, 1e-9);
    EXPECT_EQ(ANGCOM.CANGL(1), 150.0f);
}

// A halt in the third reflection centred ends the run at once: the first
// two are updated in the file, the entry being centred keeps its flags,
// logging is back as it was and the instrument stays where it is.
TEST_F(ZrefList, HaltKeepsTheEntryBeingCentred) {
    LISTCOM.IUSE(4) = 0;
    before = LISTCOM;
    bool pushed = false;
    auto dark_hook = before_scan;
    before_scan = [&](const std::vector<test::ScanCall>& done) {
        if (!pushed && LISTCOM.IREF(2) == 8 && LISTCOM.IUSE(5) == 0) {
            win().push_event(platform::CB_HALT);
            pushed = true;
        }
        dark_hook(done);
    };
    LOGCOM.LOG_OMSCANS = 0;
    const Lines out = zref(1, 1);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(out.back().substr(0, 13) == " Successes so", false);
    EXPECT_TRUE(starting_with(out, "   AVERAGE").empty());
    EXPECT_EQ(LOGCOM.LOG_OMSCANS, 0);
    EXPECT_FALSE(model.shutter_open());
    EXPECT_GT(std::fabs(model.position(1) - 10.0), 1.0);   // not parked

    const auto& L = LISTCOM;
    EXPECT_EQ((std::array{L.IUSE(5), L.IREF(5), L.LSTCOUNT(5)}),
              (std::array{before.IUSE(5), before.IREF(5), before.LSTCOUNT(5)}));
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(L.ANGLST(k, 5), before.ANGLST(k, 5));

    // The file holds the two entries centred before the halt.
    const LISTCOM_t in_memory = LISTCOM;
    LISTCOM = LISTCOM_t{};
    int32_t code = -1;
    READ_MATFILE(code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(LISTCOM.NREFLN, 5);
    for (int i : {1, 2}) {
        EXPECT_EQ(LISTCOM.IREF(i), 8) << i;
        EXPECT_NEAR(LISTCOM.ANGLST(1, i), in_memory.ANGLST(1, i), 1e-3) << i;
    }
    EXPECT_EQ(LISTCOM.IUSE(5), 1);
    EXPECT_EQ(LISTCOM.IREF(5), 0);
}

namespace {

// One reflection that the crystal shows only at some of its eight settings:
// whichever group of settings gives the result, in list order or in the
// optimised order, the entry is stored at a setting of its own indices.
class ZrefGroups : public test::CenteringBench {
protected:
    ZrefGroups() {
        sim::CrystalConfig c = config();
        c.zero_tth = 0.05;
        c.zero_omega_abs = 0.06;
        c.zero_chi = 0.05;
        configure(c);
        CENTCOM.CEN_REQ_COUNTS = 200000.0f;
        CENTCOM.CEN_MAX_TIME = 20.0f;
        for (int m = 1; m <= 4; ++m) PARKCOM.PARK_POS(m) = 0.0f;
        PARKCOM.PARK_POS(1) = 10.0f;
        before_scan = [this](const std::vector<test::ScanCall>&) {
            const int s = setting_here();
            const bool dark = s == 0 || std::find(shown_.begin(), shown_.end(), s) == shown_.end();
            if (dark == dark_) return;
            dark_ = dark;
            sim::CrystalConfig d = config();
            std::swap(d.reflections, hidden_);
            configure(d);
        };
    }

    // The setting of kHkl the circles stand at, 0 none.
    int setting_here() const {
        for (int s = 1; s <= 8; ++s) {
            const sim::TrueSetting t = truth(kHkl, s);
            if ((model.position(1) > 0.0) == (t.program.tth > 0.0) &&
                std::fabs(sim::fold180(model.position(3) - t.program.chi)) < 1.0 &&
                std::fabs(sim::fold180(model.position(4) - t.program.phi)) < 1.0)
                return s;
        }
        return 0;
    }

    // The list of the one entry, flagged, at setting FROM of its calculated
    // setting 1; the crystal shows it at the settings SHOWN only.
    void start(const std::vector<int>& shown, int from = 1) {
        shown_ = shown;
        float h[3] = {float(kHkl[0]), float(kHkl[1]), float(kHkl[2])}, v[3], a[4];
        int32_t code = 0;
        CALPHI(h, v);
        CALCA(v, a, code);
        ASSERT_EQ(code, 0);
        GET_ZREF(a, from);
        test::put_list_entry(1, h[0], h[1], h[2], a[0], a[1], a[2], a[3], 0, 1, 0);
        LISTCOM.NREFLN = 1;
    }

    static constexpr sim::Vec3 kHkl{1, 2, 3};

private:
    std::vector<int> shown_;
    bool dark_ = false;
    std::vector<sim::SimReflection> hidden_;
};

}  // namespace

TEST_F(ZrefGroups, EveryGroupIsStoredAtASettingOfItsOwnIndices) {
    const std::vector<std::vector<int>> groups = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {1, 2, 3, 4},
                                                  {1, 2, 7, 8}, {1, 4, 5, 8}, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (const bool ordered : {false, true}) {
        for (const auto& g : groups) {
            std::string name;
            for (int s : g) name += std::to_string(s);
            SCOPED_TRACE((ordered ? "ZREF_ORDER of " : "ZREF of ") + name);
            start(g);
            int32_t ierr = 0;
            const Lines out = env.lines_of([&] {
                if (ordered)
                    ZREF_ORDER(1, 1, ierr);
                else
                    ZREF(1, 1, ierr);
            });
            const auto& L = LISTCOM;
            ASSERT_EQ(L.IUSE(1), 1);
            EXPECT_EQ(L.IREF(1), int32_t(g.size()));
            float a[4] = {L.ANGLST(1, 1), L.ANGLST(2, 1), L.ANGLST(3, 1), L.ANGLST(4, 1)}, h[3];
            HCALC(a, h);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(h[k], kHkl[size_t(k)], 0.01) << "index " << k + 1;
            for (int k = 1; k <= 3; ++k) EXPECT_NEAR(L.IHLST(k, 1), kHkl[size_t(k - 1)], 0.01);

            // Settings 1, 4, 5 and 8 all lie at positive 2theta: the 2theta
            // stored is the one measured, with its own zero and free of the
            // omega zero, and the report says so.
            const bool positive_only = g == std::vector<int>{1, 4, 5, 8};
            EXPECT_EQ(std::count(out.begin(), out.end(), TTH_WITH_ZERO_TEXT), positive_only ? 1 : 0);
            if (positive_only) {
                EXPECT_NEAR(L.ANGLST(1, 1), truth(kHkl).program.tth, 0.03);
            }
        }
    }
}

// Wherever the centring starts (the list entry, or for CEN8 the circles, at
// setting 1, or at setting 3 or 7: settings of the reflection itself at
// negative 2theta) and whichever settings give the result, ZREF in list
// order and in the optimised order, ZREM and CEN8 store the reflection at
// its setting 1: positive 2theta, indexing as the reflection it started from.
class ZrefStarts : public ZrefGroups {
protected:
    enum Path { LIST_ORDER, ORDERED, ZREM, CEN8 };

    void every_group_from_every_start(Path path) {
        const std::vector<std::vector<int>> groups = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {3, 4, 7, 8},
                                                      {1, 2, 3, 4, 5, 6, 7, 8}};
        // The motors' own limits, from which an experiment file's device starts.
        for (int m = 1; m <= 6; ++m)
            for (int k = 1; k <= 2; ++k) MOTCOM.HARDLIMITS(m, k) = MOTCOM.LIMITS(m, k);
        for (const int from : {1, 3, 7}) {
            for (const auto& g : groups) {
                std::string name;
                for (int s : g) name += std::to_string(s);
                SCOPED_TRACE("from setting " + std::to_string(from) + ", centred at " + name);
                start(g, from);
                int32_t ierr = 0;
                std::vector<std::string> lines;
                switch (path) {
                    case LIST_ORDER: ZREF(1, 0, ierr); break;
                    case ORDERED: ZREF_ORDER(0, 1, ierr); break;
                    case ZREM:
                        FILECOM.ROOT_NAME = "zrem";
                        FILECOM.LEN_ROOT_NAME = 4;
                        std::ofstream(env.tmp().path() / "zrem.mat") << "\n";
                        WRITE_MATFILE();
                        lines = {"ZREM", "zrem", "", "A", "N", "Y"};
                        break;
                    case CEN8:
                        LISTCOM.NREFLN = 0;
                        place_near(truth(kHkl, from), 0.03, 0.03, 0.1);
                        lines = {"CEN8", "Y", "Y", "N", ""};
                        break;
                }
                for (const auto& l : lines) type(l);
                EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
                const auto& L = LISTCOM;
                ASSERT_EQ(L.NREFLN, 1);
                ASSERT_EQ(L.IUSE(1), 1);
                EXPECT_EQ(L.IREF(1), g.size() == 8 ? 8 : 2);
                EXPECT_GT(L.ANGLST(1, 1), 0.0f);
                float a[4] = {L.ANGLST(1, 1), L.ANGLST(2, 1), L.ANGLST(3, 1), L.ANGLST(4, 1)}, h[3];
                HCALC(a, h);
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(h[k], kHkl[size_t(k)], 0.01) << "index " << k + 1;
                for (int k = 1; k <= 3; ++k) EXPECT_NEAR(L.IHLST(k, 1), kHkl[size_t(k - 1)], 0.01);
            }
        }
    }
};

TEST_F(ZrefStarts, ZrefInListOrder) { every_group_from_every_start(LIST_ORDER); }
TEST_F(ZrefStarts, ZrefInTheOptimisedOrder) { every_group_from_every_start(ORDERED); }
TEST_F(ZrefStarts, Zrem) { every_group_from_every_start(ZREM); }
TEST_F(ZrefStarts, Cen8) { every_group_from_every_start(CEN8); }
