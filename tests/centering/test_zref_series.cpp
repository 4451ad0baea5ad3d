// The eight-position series in the optimised order against the simulated
// crystal: the measurement and evaluation report, the list and the files it
// updates, a halt, unreachable settings, the series over two experiment files
// (ZREM), LOAD INT of the settings the series centred, and ZREF in list order
// and CEN8 typed as commands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "centering/Zref_dialogues.h"
#include "centering/Zref_order.h"
#include "centering_fixture.h"
#include "reflections/MATFILE.h"
#include "shell/MACRO.h"

namespace kelvor::test {
namespace {

const sim::Vec3 HKL_A{1, 2, 3}, HKL_B{3, 0, -1}, HKL_C{-2, 1, 4}, HKL_D{0, 4, 2};

class ZrefSeries : public CenteringBench {
protected:
    ZrefSeries() {
        MOTCOM.SHUTTER_DELAY = 0;
        sim::CrystalConfig c = config();
        c.zero_tth = 0.05;
        c.zero_omega_abs = -0.03;
        c.zero_chi = 0.1;
        c.displacement = {0.01, -0.02, 0.02};
        configure(c);
        GONCOM.GONCON(1) = static_cast<float>(c.g1);
        GONCOM.GONCON(2) = static_cast<float>(c.g2);
        for (int m = 1; m <= 4; ++m) PARKCOM.PARK_POS(m) = 0.0f;
        PARKCOM.PARK_POS(3) = 5.0f;
        // The motors' own limits, which an experiment file's device starts from.
        for (int m = 1; m <= 6; ++m)
            for (int k = 1; k <= 2; ++k) MOTCOM.HARDLIMITS(m, k) = MOTCOM.LIMITS(m, k);
    }
    // Entries of the list by their indices, at their calculated settings.
    static void list_of(const std::vector<sim::Vec3>& hkls, const std::vector<int32_t>& flags = {}) {
        LISTCOM.NREFLN = static_cast<int32_t>(hkls.size());
        for (int i = 1; i <= LISTCOM.NREFLN; ++i) {
            const sim::Vec3& h = hkls[static_cast<size_t>(i - 1)];
            const int32_t use = static_cast<size_t>(i) <= flags.size() ? flags[static_cast<size_t>(i - 1)] : 1;
            put_list_entry(i, static_cast<float>(h[0]), static_cast<float>(h[1]), static_cast<float>(h[2]), 0, 0, 0, 0,
                           0, use, 7);
        }
    }

    Lines series(int32_t icalc, int32_t order) {
        int32_t ierr = 0;
        return env.lines_of([&] { ZREF_ORDER(icalc, order, ierr); });
    }

    // The values of the N-th line that begins with LABEL.
    static std::vector<double> values_after(const Lines& out, const std::string& label, int nth = 1) {
        for (const auto& l : out) {
            if (l.rfind(label, 0) != 0 || --nth > 0) continue;
            std::istringstream in(l.substr(label.size()));
            std::vector<double> v;
            double x;
            while (in >> x) v.push_back(x);
            return v;
        }
        return {};
    }
    static size_t index_of(const Lines& out, const std::string& line, size_t from = 0) {
        for (size_t k = from; k < out.size(); ++k)
            if (out[k] == line) return k;
        return out.size();
    }

    // The evaluation lines of every centred setting (as the report prints them).
    static Lines setting_lines(const Lines& out) {
        static const std::regex setting(R"(  ( {0,3}-?\d+\.\d{4}){4} +\d+ +-?\d+\.\d{3} +-?\d+ +-?\d+\.\d{2})");
        Lines v;
        for (const auto& l : out)
            if (std::regex_match(l, setting)) v.push_back(l);
        return v;
    }

    // The centred settings of the report, written as a centred-reflection file.
    void write_int_file(const std::filesystem::path& p, const Lines& settings, const std::vector<sim::Vec3>& hkls) {
        std::ofstream f(p);
        for (size_t k = 0; k < settings.size(); ++k) {
            const std::string& l = settings[k];
            const double tth = std::stod(l.substr(2, 9)), om = std::stod(l.substr(11, 9));
            const double chi = std::stod(l.substr(20, 9)), phi = std::stod(l.substr(29, 9));
            const double rate = std::stod(l.substr(38, 10));
            const sim::Vec3& h = hkls[k / 8];
            char buf[128];
            std::snprintf(buf, sizeof buf, "%3d%3d%3d%8.4f%8.4f%8.3f%8.3f%12.3f\n", static_cast<int>(h[0]),
                          static_cast<int>(h[1]), static_cast<int>(h[2]), tth, om, chi, phi, rate / 1000.0);
            f << buf;
        }
    }

    void expect_true_angles(const Lines& out, int nth, const sim::Vec3& hkl) {
        const sim::TrueSetting t = truth(hkl, 1);
        const std::vector<double> a = values_after(out, "     TRUE ANGLES: ", nth);
        ASSERT_EQ(a.size(), 4u);
        EXPECT_NEAR(a[0], t.ideal.tth, 0.01);
        EXPECT_NEAR(a[1], t.ideal.omega, 0.01);
        EXPECT_NEAR(a[2], t.ideal.chi, 0.01);
        const std::vector<double> z = values_after(out, "          ZEROES: ", nth);
        ASSERT_EQ(z.size(), 3u);
        EXPECT_NEAR(z[0], 0.05, 0.02);
        EXPECT_NEAR(z[1], -0.03, 0.02);
        EXPECT_NEAR(z[2], 0.1, 0.02);
    }
};

TEST_F(ZrefSeries, ChiOrderedSeriesMeasuresEvaluatesUpdatesTheListAndParks) {
    list_of({HKL_A, HKL_B, HKL_C}, {1, 0, 1});
    LOGCOM.LOG_OMSCANS = 0;
    const Lines out = series(1, 1);

    // The measurement: the count, the heading and one line per setting, by chi.
    const size_t head = index_of(out, "            16 individual equivalents will be centered");
    ASSERT_LT(head + 18, out.size());
    EXPECT_EQ(out[head + 2], "  N   h  k  l NL EQ  2Theta   Omega     Chi     Phi Intens Width Chi2  Eta");
    double last_chi = -1e9;
    std::vector<int> seen(17, 0);
    for (int n = 1; n <= 16; ++n) {
        const std::string& l = out[head + 2 + static_cast<size_t>(n)];
        SCOPED_TRACE(l);
        ASSERT_EQ(l.size(), 74u);
        EXPECT_EQ(std::stoi(l.substr(1, 3)), n);
        const int nl = std::stoi(l.substr(13, 3)), eq = std::stoi(l.substr(16, 3));
        ASSERT_TRUE(nl == 1 || nl == 3);
        EXPECT_EQ(l.substr(4, 9), nl == 1 ? "  1  2  3" : " -2  1  4");
        ++seen[static_cast<size_t>((nl == 1 ? 0 : 8) + eq)];
        const double chi = std::stod(l.substr(35, 8));
        EXPECT_GE(chi, last_chi - 0.5);   // measured by chi (the centring moves chi a little)
        last_chi = chi;
        EXPECT_GT(std::stoi(l.substr(51, 7)), 0);
    }
    EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), 1), 16);

    // The evaluation of each reflection.
    const size_t eval = index_of(out, "            Processed Results of Centering", head);
    ASSERT_LT(eval, out.size());
    EXPECT_EQ(out[eval - 2], std::string(80, '*'));
    const size_t r1 = index_of(out, " Centering Reflection No.  1 : hkl=   1.0  2.0  3.0", eval);
    ASSERT_LT(r1 + 10, out.size());
    EXPECT_EQ(out[r1 + 1], "     2Theta    Omega      Chi      Phi    Intens Width  Chi2   Eta");
    EXPECT_EQ(setting_lines(Lines(out.begin() + static_cast<long>(r1), out.begin() + static_cast<long>(r1) + 10)).size(),
              8u);
    EXPECT_LT(index_of(out, " Centering Reflection No.  3 : hkl=  -2.0  1.0  4.0", r1), out.size());
    expect_true_angles(out, 1, HKL_A);
    expect_true_angles(out, 2, HKL_C);
    EXPECT_LT(index_of(out, "   AVERAGE ZEROES AND OFFSETS FROM  2 REFLECTIONS  WITH 4 OR 8 EQUIVALENTS"), out.size());
    EXPECT_EQ(index_of(out, "   WARNING - NOT ALL VALUES CORRECT DUE TO 4-REFLN CENTERING"), out.size());
    const std::vector<double> avg = values_after(out, "     Angles: ");
    ASSERT_EQ(avg.size(), 3u);
    EXPECT_NEAR(avg[0], 0.05, 0.02);
    EXPECT_NEAR(avg[2], 0.1, 0.02);

    // The list: true angles and the indices calculated from them.
    for (int i : {1, 3}) {
        SCOPED_TRACE(i);
        const sim::TrueSetting t = truth(i == 1 ? HKL_A : HKL_C, 1);
        EXPECT_EQ(LISTCOM.IREF(i), 8);
        EXPECT_EQ(LISTCOM.IUSE(i), 1);
        EXPECT_GT(LISTCOM.LSTCOUNT(i), 100);
        EXPECT_NEAR(LISTCOM.ANGLST(1, i), t.ideal.tth, 0.01);
        EXPECT_NEAR(LISTCOM.ANGLST(3, i), t.ideal.chi, 0.01);
        for (int j = 1; j <= 3; ++j)
            EXPECT_NEAR(LISTCOM.IHLST(j, i), (i == 1 ? HKL_A : HKL_C)[static_cast<size_t>(j - 1)], 0.01);
    }
    EXPECT_EQ(LISTCOM.IREF(2), 0);
    EXPECT_EQ(LISTCOM.LSTCOUNT(2), 7);
    EXPECT_TRUE(saved());

    // The final omega scans went to the centring-scan file; the switch is back.
    EXPECT_EQ(LOGCOM.LOG_OMSCANS, 0);
    const Lines cntr = env.file_lines("test_cntr.rfl");
    EXPECT_EQ(std::count_if(cntr.begin(), cntr.end(), [](const std::string& l) { return l.rfind("R", 0) == 0; }), 16);
    // Parked.
    const auto a = circles();
    EXPECT_NEAR(a[0], 0.0, 0.01);
    EXPECT_NEAR(a[2], 5.0, 0.01);
}

TEST_F(ZrefSeries, UnreachableSettingsAndAHalt) {
    // Every setting beyond the 2theta limits: nothing is driven to or centred.
    limits(1, -100, 100);
    LISTCOM.NREFLN = 1;
    put_list_entry(1, 9, 9, 9, 150, 0, 10, 20, 8, 1, 55);
    Lines out = series(0, 1);
    EXPECT_EQ(std::count_if(out.begin(), out.end(),
                            [](const std::string& l) { return l.find(": Reflection OUT-OF-BOUNDS") == 19; }),
              8);
    EXPECT_EQ(std::count(out.begin(), out.end(), "   Reflection not centered"), 8);
    EXPECT_LT(index_of(out, "  CALC_OFFSETS SAYS ANGLES AND OFFSETS CANNOT BE CALCULATED"), out.size());
    EXPECT_EQ(LISTCOM.IUSE(1) + LISTCOM.IREF(1) + LISTCOM.LSTCOUNT(1), 0);

    // A halt during the fifth centring: no evaluation, the list as it was,
    // the experiment saved, not parked.
    list_of({HKL_A, HKL_B});
    LOGCOM.LOG_OMSCANS = 0;
    int centrings = 0;
    before_scan = [&](const std::vector<ScanCall>& done) {
        if (!done.empty() && done.back().axis == 2 && ++centrings == 40) win().push_event(platform::CB_HALT);
    };
    std::ofstream(env.tmp().path() / "test.mat") << "stale\n";
    out = series(1, 1);
    EXPECT_EQ(FLOWCOM.IFATAL, 1);
    EXPECT_EQ(index_of(out, "            Processed Results of Centering"), out.size());
    EXPECT_EQ(LISTCOM.IREF(1), 0);
    EXPECT_EQ(LISTCOM.LSTCOUNT(1), 7);
    EXPECT_EQ(LOGCOM.LOG_OMSCANS, 0);
    EXPECT_TRUE(saved());
    EXPECT_GT(std::fabs(circles()[2] - 5.0f), 0.1f);
}

TEST_F(ZrefSeries, ReflectionsOfFourSettingsAddOnlyTheZeroesTheyGive) {
    // The settings at negative 2theta of the second reflection lie beyond the
    // limit: it is evaluated from settings 1, 4, 5 and 8, which give the chi
    // zero alone.
    limits(1, -16.5, 100);
    list_of({HKL_A, HKL_C});
    const Lines out = series(1, 1);
    EXPECT_EQ(LISTCOM.IREF(1), 8);
    EXPECT_EQ(LISTCOM.IREF(2), 4);
    EXPECT_LT(index_of(out, "   AVERAGE ZEROES AND OFFSETS FROM  2 REFLECTIONS  WITH 4 OR 8 EQUIVALENTS"), out.size());
    EXPECT_LT(index_of(out, "   WARNING - NOT ALL VALUES CORRECT DUE TO 4-REFLN CENTERING"), out.size());
    const std::vector<double> za = values_after(out, "          ZEROES: ", 1), zc = values_after(out, "          ZEROES: ", 2);
    const std::vector<double> avg = values_after(out, "     Angles: ");
    ASSERT_EQ(za.size(), 3u);
    ASSERT_EQ(avg.size(), 3u);
    // The second reflection's line shows its chi zero and names the two it
    // has not, rather than showing 0 for them.
    ASSERT_EQ(zc.size(), 1u);
    Lines zeroes;
    for (const auto& l : out)
        if (l.rfind("          ZEROES: ", 0) == 0) zeroes.push_back(l);
    ASSERT_EQ(zeroes.size(), 2u);
    EXPECT_EQ(zeroes[1].substr(18, 20), std::string(20, ' '));
    EXPECT_EQ(zeroes[1].substr(48), "  NOT DETERMINED: 2THETA, OMEGA");
    // Not halved by the reflection that has none.
    EXPECT_NEAR(avg[0], za[0], 6e-4);
    EXPECT_NEAR(avg[1], za[1], 6e-4);
    EXPECT_NEAR(avg[2], (za[2] + zc[0]) / 2, 6e-4);
}

TEST_F(ZrefSeries, SeriesOverTwoExperimentFilesAndTheImportOfWhatItCentred) {
    // Two experiments, each with its own list.
    auto experiment = [&](const std::string& root, const std::vector<sim::Vec3>& hkls) {
        FILECOM.ROOT_NAME = root;
        FILECOM.LEN_ROOT_NAME = static_cast<int32_t>(root.size());
        std::ofstream(env.tmp().path() / (root + ".mat")) << "\n";
        list_of(hkls);
        WRITE_MATFILE();
    };
    experiment("crysA", {HKL_A, HKL_B});
    experiment("crysB", {HKL_C, HKL_D});
    FILECOM.ROOT_NAME = "test";
    FILECOM.LEN_ROOT_NAME = 4;
    LISTCOM.NREFLN = 0;

    Lines out;
    for (const char* line : {"ZREM", "crysA", "crysB", "", "C", "Y"}) {
        const Lines o = type(line);
        out.insert(out.end(), o.begin(), o.end());
    }
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    const size_t a = index_of(out, "          *****STARTING CRYSTAL # 1 OF 2 IN ZREM *****");
    const size_t b = index_of(out, "          *****STARTING CRYSTAL # 2 OF 2 IN ZREM *****", a + 3);
    ASSERT_LT(b, out.size());
    const Lines first(out.begin() + static_cast<long>(a), out.begin() + static_cast<long>(b));
    const Lines second(out.begin() + static_cast<long>(b), out.end());
    for (const Lines* part : {&first, &second}) {
        EXPECT_LT(index_of(*part, "            16 individual equivalents will be centered"), part->size());
        EXPECT_EQ(setting_lines(*part).size(), 16u);
        EXPECT_LT(index_of(*part, "   AVERAGE ZEROES AND OFFSETS FROM  2 REFLECTIONS  WITH 4 OR 8 EQUIVALENTS"),
                  part->size());
    }
    expect_true_angles(first, 1, HKL_A);
    expect_true_angles(first, 2, HKL_B);
    expect_true_angles(second, 1, HKL_C);
    expect_true_angles(second, 2, HKL_D);

    // Each file holds its own centred list; the second is the one held.
    EXPECT_EQ(FILECOM.ROOT_NAME, "crysB");
    for (const auto& [root, hkls] : {std::pair{"crysA", std::vector{HKL_A, HKL_B}}, std::pair{"crysB", std::vector{HKL_C, HKL_D}}}) {
        SCOPED_TRACE(root);
        FILECOM.ROOT_NAME = root;
        int32_t ierr = 0;
        READ_MATFILE(ierr);
        ASSERT_EQ(LISTCOM.NREFLN, 2);
        for (int i = 1; i <= 2; ++i) {
            EXPECT_EQ(LISTCOM.IREF(i), 8);
            EXPECT_NEAR(LISTCOM.ANGLST(1, i), truth(hkls[static_cast<size_t>(i - 1)], 1).ideal.tth, 0.01);
        }
    }

    // The settings centred for the second crystal, imported: the same true
    // angles, zeroes and offsets as the series gave.
    write_int_file(env.tmp().path() / "crysB.int", setting_lines(second), {HKL_C, HKL_D});
    win().file_choices.push_back({"crysB.int", env.tmp().path().string()});
    Lines imported;
    for (const char* line : {"LOAD INT", "Y"}) {
        const Lines o = type(line);
        imported.insert(imported.end(), o.begin(), o.end());
    }
    EXPECT_LT(index_of(imported, " And added  2 reflections to the reflection list"), imported.size());
    for (int nth = 1; nth <= 2; ++nth) {
        for (const char* label : {"     TRUE ANGLES: ", "          ZEROES: ", " CRYSTAL OFFSETS: ", "         DELTA-H: "}) {
            SCOPED_TRACE(std::string(label) + std::to_string(nth));
            const std::vector<double> s = values_after(second, label, nth), i = values_after(imported, label, nth);
            ASSERT_EQ(s.size(), i.size());
            ASSERT_FALSE(s.empty());
            for (size_t k = 0; k < s.size(); ++k) EXPECT_NEAR(i[k], s[k], 2e-3);
        }
    }
    ASSERT_EQ(LISTCOM.NREFLN, 2);
    EXPECT_EQ(LISTCOM.IREF(1), 8);
}


TEST_F(ZrefSeries, CommandsRunTheSeriesInListOrderAndTheCentringHere) {
    // ZREF at the list angles, in list order, going on after failures.
    list_of({HKL_A, HKL_B});
    for (int i = 1; i <= 2; ++i) {
        const sim::TrueSetting t = truth(i == 1 ? HKL_A : HKL_B, 1);
        LISTCOM.ANGLST(1, i) = static_cast<float>(t.program.tth);
        LISTCOM.ANGLST(2, i) = static_cast<float>(t.program.omega);
        LISTCOM.ANGLST(3, i) = static_cast<float>(t.program.chi);
        LISTCOM.ANGLST(4, i) = static_cast<float>(t.program.phi);
    }
    Lines out;
    for (const char* line : {"ZREF", "Y", "A", "N", "Y"}) {
        const Lines o = type(line);
        out.insert(out.end(), o.begin(), o.end());
    }
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_LT(index_of(out, "   There are  2 reflections with the USE flag set for this crystal"), out.size());
    expect_true_angles(out, 1, HKL_A);
    expect_true_angles(out, 2, HKL_B);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(LISTCOM.IREF(i), 8);
        EXPECT_EQ(LISTCOM.IHLST(1, i), (i == 1 ? HKL_A : HKL_B)[0]);   // list angles: the indices stay
    }
    EXPECT_TRUE(saved());

    // CEN8 near another reflection: its true setting and indices join the list.
    place_near(truth(HKL_D, 1), 0.05, 0.05, 0.2);
    out.clear();
    for (const char* line : {"CEN8", "Y", "Y", "Y", ""}) {
        const Lines o = type(line);
        out.insert(out.end(), o.begin(), o.end());
    }
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    expect_true_angles(out, 1, HKL_D);
    ASSERT_EQ(LISTCOM.NREFLN, 3);
    EXPECT_EQ(LISTCOM.IREF(3), 8);
    EXPECT_EQ(LISTCOM.IUSE(3), 1);
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(LISTCOM.IHLST(j, 3), HKL_D[static_cast<size_t>(j - 1)], 0.01);
    EXPECT_NEAR(LISTCOM.ANGLST(1, 3), truth(HKL_D, 1).ideal.tth, 0.01);
}

}  // namespace
}  // namespace kelvor::test
