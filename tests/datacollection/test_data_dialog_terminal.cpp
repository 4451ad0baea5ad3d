// The data-collection dialog asked on the terminal: the same model, page by
// page, each field with its current value and a blank answer keeping it.
#include "data_dialog_fixture.h"

#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "platform/console_form.h"
#include "platform/terminal_window.h"
#include "support/pipes.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

class TerminalDataDialog : public DataDialogTest {
protected:
    TerminalDataDialog() {
        platform::set_window(std::make_unique<platform::TerminalWindow>(pipes.in[0], pipes.out[1], pipes.err[1]));
    }
    // The answers, one a line, then the end of input; returns what the terminal showed.
    std::string answer(const std::vector<std::string>& lines) {
        std::string typed;
        for (const std::string& l : lines) typed += l + "\n";
        pipes.type(typed);
        pipes.end_input();
        RUN_DATA_DIALOG();
        return pipes.output();
    }
    Pipes pipes;
};

bool shows(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

TEST_F(TerminalDataDialog, AnswersPageByPageReachTheParametersOnOk) {
    const std::string out = answer({
        // Scans: Om/2th, step, b only, time kept, constant precision with its
        // fields, psi scans after an answer that is neither Y nor N.
        "2", "0.04", ",0.5", "", "constant precision", "", "20", "", "maybe", "y", "3", "",
        // Index Limits: only allowed in P 21 21 21; k negative on, l positive
        // off (back on at once); l fastest.
        "2", "P 21 21 21", "", "", "y", "", "", "n", "l", "", "",
        // 2theta Limits: shell 1 new limits, shell 2 off, shell 3 on with reversed limits.
        "", "2 35", "n", "", "y", "50 49", "", "", "", "",
        // Standards: standard 1 with h and l new, standard 2 off, every 60.
        "", "2,,1", "n", "", "", "", "", "", "", "", "60",
        // The 2theta page again, unchanged, then OK.
        "3", "", "", "", "", "", "", "", "", "", "", "O",
    });
    for (const char* q : {"  Scan Type (1 Omega, 2 Om/2th) <Omega>: ", "  Step Size <0.020>: ",
                          "  Scan Width a + b tan(theta) <0.800, 0.350>: ", "  Psi scans enabled (Y/N) <N>: ",
                          "  Collection range: Hemisphere", "  Fastest (1 h, 2 k, 3 l) <h>: ",
                          "  Shell 3 2th min, max <0.00, 0.00>: ", "-- Standards --"})
        EXPECT_TRUE(shows(out, q)) << q << "\n" << out;
    EXPECT_TRUE(shows(out, "(Y/N) <N>: maybe\n  Psi scans enabled (Y/N) <N>: y\n")) << "asked again";
    EXPECT_TRUE(shows(out, "Shell 3 2th min, max <50, 49>: ")) << "the page again shows the typed limits";

    const DCCOM_t& d = DCCOM;
    EXPECT_EQ(d.SCAN(1), 2.0f);
    EXPECT_FLOAT_EQ(d.SCAN(3), 0.04f);
    EXPECT_FLOAT_EQ(d.SCANWA, 0.8f);
    EXPECT_FLOAT_EQ(d.SCANWB, 0.5f);
    EXPECT_EQ(d.SCAN(4), 1.0f);
    EXPECT_EQ(d.SCAN(5), 1.0f);
    EXPECT_EQ(d.SCAN(6), 20.0f);
    EXPECT_EQ(d.SCAN(12), 1.0f);
    EXPECT_EQ(d.SCAN(2), 3.0f);
    EXPECT_EQ(d.SCAN(8), 1.0f);
    EXPECT_EQ(SYMCOM.SPG, "p 21 21 21");
    const int32_t hklr[6] = {-1, 1, -1, 1, 0, 1};
    for (int k = 1; k <= 6; ++k) EXPECT_EQ(d.HKLR(k), hklr[k - 1]) << k;
    EXPECT_EQ(d.IORDER(1), 3);
    EXPECT_EQ(d.IORDER(3), 1);
    EXPECT_EQ(d.SHELL(1, 1), 2.0f);
    EXPECT_EQ(d.SHELL(2, 1), 35.0f);
    EXPECT_EQ(d.ISHELL(1), 1);
    EXPECT_EQ(d.ISHELL(2), 0);
    EXPECT_EQ(d.ISHELL(3), 0) << "reversed limits deselect the shell";
    EXPECT_EQ(d.SHELL(1, 3), 0.0f);
    EXPECT_EQ(d.IHKSTD(1, 1), 2);
    EXPECT_EQ(d.IHKSTD(2, 1), 0);
    EXPECT_EQ(d.IHKSTD(3, 1), 1);
    EXPECT_EQ(d.IUSE_STD(2), 0);
    EXPECT_EQ(d.NSTD, 1);
    EXPECT_EQ(d.NSTDINT, 60);
}

TEST_F(TerminalDataDialog, DisabledFieldsAreNotAskedAndTheEndOfInputCancels) {
    const DCCOM_t before = DCCOM;
    const std::string out = answer({"2", "0.04", "", "", "", "n", "3"});   // input ends on the second page
    EXPECT_TRUE(shows(out, "reflection>: \n  Psi scans enabled (Y/N) <N>: n\n-- Index Limits --\n")) << out;
    EXPECT_TRUE(same_parameters(DCCOM, before));
    EXPECT_EQ(SYMCOM.SPG, "p 21/c");
}

// A question wider than the console's 80 columns is broken between words,
// each continuation indented; the answer is typed after its last piece.
TEST_F(TerminalDataDialog, QuestionsWiderThanTheConsoleAreBrokenBetweenWords) {
    // Return to the first page; the input ends at the second page's first question.
    const std::string out = answer({"", "", "", "", "", ""});
    EXPECT_TRUE(shows(out, "  Precision (1 One scan per reflection, 2 Constant Precision) <One scan per\n"
                           "   reflection>: \n"))
        << out;
    EXPECT_TRUE(shows(out, "  Symmetry (1 Collect all reflections, 2 Collect Only Allowed, 3 Collect Only\n"
                           "   Absent) <Collect all reflections>: \n"))
        << out;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

// The terminal form on a new experiment (every parameter 0): each radio
// group and check box of the four pages, answered one at a time with each
// of its choices (the one shown as current too) or with Return, stores what
// was typed or shown.
class NewExperimentForm : public DataDialogTest {
protected:
    NewExperimentForm() {
        DCCOM = DCCOM_t{};
        SYMCOM.SPG.clear();
    }
    // Runs the form with the answers given by the start of each question
    // (after its two blanks); Return to every other question, and so OK.
    void form(const std::map<std::string, std::string>& answers) {
        questions.clear();
        env.win().fake_dialogs().script.push_back([&](DialogModel& frame) {
            const platform::FormIo io{[&](std::string_view q, std::string& a) {
                                          questions.emplace_back(q);
                                          a.clear();
                                          for (const auto& [start, answer] : answers)
                                              if (q.substr(2).starts_with(start)) a = answer;
                                          return true;
                                      },
                                      [](std::string_view) {}};
            platform::run_console_form(frame, io);
        });
        RUN_DATA_DIALOG();
    }
    bool asked(const std::string& q) const { return std::find(questions.begin(), questions.end(), q) != questions.end(); }
    std::vector<std::string> questions;
};

TEST_F(NewExperimentForm, ReturnEverywhereStoresWhatTheFormShows) {
    form({});
    for (const char* q : {"  Scan Type (1 Omega, 2 Om/2th) <Om/2th>: ",
                          "  Precision (1 One scan per reflection, 2 Constant Precision) <One scan per reflection>: ",
                          "  Psi scans enabled (Y/N) <N>: ", "  Symmetry (1 Collect all reflections, 2 Collect Only "
                                                             "Allowed, 3 Collect Only Absent) <Collect all reflections>: ",
                          "  h negative (Y/N) <N>: ", "  Fastest (1 h, 2 k, 3 l): ", "  Collect shell 5 (Y/N) <N>: ",
                          "  Collect standard 5 (Y/N) <N>: "})
        EXPECT_TRUE(asked(q)) << q;
    const DCCOM_t& d = DCCOM;
    EXPECT_EQ(d.SCAN(1), 2.0f) << "Om/2th shown, Om/2th stored";
    EXPECT_EQ(d.SCAN(5), 0.0f);
    EXPECT_EQ(d.SCAN(12), 0.0f);
    EXPECT_EQ(d.SCAN(8), 0.0f);
    EXPECT_EQ(d.HKLR, (Arr1<int32_t, 6>{}));
    EXPECT_EQ(d.IORDER, (Arr1<int32_t, 3>{}));
    EXPECT_EQ(d.ISHELL, (Arr1<int32_t, 10>{}));
    EXPECT_EQ(d.IUSE_STD, (Arr1<int32_t, 5>{}));
}

TEST_F(NewExperimentForm, EveryChoiceTypedIsStored) {
    struct Case {
        std::map<std::string, std::string> answers;
        std::function<float()> stored;
        float want;
    };
    const auto scan = [](int k) { return [k] { return DCCOM.SCAN(k); }; };
    const auto hklr = [](int k) { return [k] { return static_cast<float>(DCCOM.HKLR(k)); }; };
    const auto order = [](int k) { return [k] { return static_cast<float>(DCCOM.IORDER(k)); }; };
    std::vector<Case> cases = {
        {{{"Scan Type", "1"}}, scan(1), 1.0f},
        {{{"Scan Type", "2"}}, scan(1), 2.0f},   // the choice shown as current
        {{{"Scan Type", "om/2th"}}, scan(1), 2.0f},
        {{{"Precision", "1"}}, scan(5), 0.0f},
        {{{"Precision", "2"}}, scan(5), 1.0f},
        {{{"Psi scans", "Y"}, {"No. Positions", "3"}}, scan(12), 1.0f},
        {{{"Psi scans", "N"}}, scan(12), 0.0f},
        {{{"Symmetry", "1"}}, scan(8), 0.0f},
        {{{"Symmetry", "2"}}, scan(8), 1.0f},
        {{{"Symmetry", "3"}}, scan(8), 2.0f},
    };
    const char* axes = "hkl";
    for (int j = 0; j < 3; ++j) {
        const std::string a(1, axes[j]);
        cases.push_back({{{a + " negative", "Y"}}, hklr(2 * j + 1), -1.0f});
        cases.push_back({{{a + " negative", "N"}}, hklr(2 * j + 1), 0.0f});
        cases.push_back({{{a + " positive", "Y"}}, hklr(2 * j + 2), 1.0f});
        cases.push_back({{{a + " positive", "N"}}, hklr(2 * j + 2), 0.0f});
    }
    const char* rows[3] = {"Fastest", "Medium", "Slowest"};
    for (int p = 0; p < 3; ++p)
        for (int x = 1; x <= 3; ++x) cases.push_back({{{rows[p], std::to_string(x)}}, order(p + 1), float(x)});
    for (int n = 1; n <= 5; ++n) {
        const std::string shell = "Shell " + std::to_string(n);
        cases.push_back({{{"Collect shell " + std::to_string(n), "Y"}, {shell + " 2th min", "10 20"}},
                         [n] { return static_cast<float>(DCCOM.ISHELL(n)); }, 1.0f});
        const std::string standard = "Standard " + std::to_string(n);
        cases.push_back({{{"Collect standard " + std::to_string(n), "Y"}, {standard + " h, k, l", "1 0 0"}},
                         [n] { return static_cast<float>(DCCOM.IUSE_STD(n)); }, 1.0f});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.begin()->first + ": " + c.answers.begin()->second);
        DCCOM = DCCOM_t{};
        form(c.answers);
        EXPECT_EQ(c.stored(), c.want);
    }
}

// What the form shows as current is what is stored, also for values that
// the profile may hold and the form cannot show as they are.
TEST_F(NewExperimentForm, ValuesTheFormCannotShowAreStoredAsShown) {
    struct Case {
        const char* what;
        std::function<void(DCCOM_t&)> hold;
        const char* question;
        std::function<bool(const DCCOM_t&)> stored_as_shown;
    };
    const Case cases[] = {
        {"scan type 3", [](DCCOM_t& d) { d.SCAN(1) = 3.0f; }, "  Scan Type (1 Omega, 2 Om/2th) <Om/2th>: ",
         [](const DCCOM_t& d) { return d.SCAN(1) == 2.0f; }},
        {"precision switch 0.5", [](DCCOM_t& d) { d.SCAN(5) = 0.5f; },
         "  Precision (1 One scan per reflection, 2 Constant Precision) <Constant Precision>: ",
         [](const DCCOM_t& d) { return d.SCAN(5) == 1.0f; }},
        {"psi switch 2", [](DCCOM_t& d) { d.SCAN(12) = 2.0f; }, "  Psi scans enabled (Y/N) <N>: ",
         [](const DCCOM_t& d) { return d.SCAN(12) == 0.0f; }},
        {"symmetry mode 0.7", [](DCCOM_t& d) { d.SCAN(8) = 0.7f; },
         "  Symmetry (1 Collect all reflections, 2 Collect Only Allowed, 3 Collect Only Absent) "
         "<Collect all reflections>: ",
         [](const DCCOM_t& d) { return d.SCAN(8) == 0.0f; }},
        {"h from +N to +N", [](DCCOM_t& d) { d.HKLR(1) = 1, d.HKLR(2) = 2; }, "  h negative (Y/N) <N>: ",
         [](const DCCOM_t& d) { return d.HKLR(1) == 0 && d.HKLR(2) == 2; }},
        {"k from -N to -N", [](DCCOM_t& d) { d.HKLR(3) = -1, d.HKLR(4) = -1; }, "  k positive (Y/N) <N>: ",
         [](const DCCOM_t& d) { return d.HKLR(3) == -1 && d.HKLR(4) == 0; }},
        {"shell flag 2",
         [](DCCOM_t& d) {
             d.ISHELL(2) = 2;
             d.SHELL(2, 2) = 20.0f;
         },
         "  Collect shell 2 (Y/N) <Y>: ", [](const DCCOM_t& d) { return d.ISHELL(2) == 1; }},
        {"standard flag 2",
         [](DCCOM_t& d) {
             d.IUSE_STD(3) = 2;
             d.IHKSTD(1, 3) = 1;
         },
         "  Collect standard 3 (Y/N) <Y>: ", [](const DCCOM_t& d) { return d.IUSE_STD(3) == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DCCOM = DCCOM_t{};
        c.hold(DCCOM);
        form({});
        EXPECT_TRUE(asked(c.question));
        EXPECT_TRUE(c.stored_as_shown(DCCOM));
    }
}

}  // namespace
