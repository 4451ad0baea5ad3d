// The data-collection dialog asked on the terminal: the same model, page by
// page, each field with its current value and a blank answer keeping it.
#include "data_dialog_fixture.h"

#include <memory>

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
    EXPECT_TRUE(shows(out, "<One scan per reflection>: \n  Psi scans enabled (Y/N) <N>: n\n-- Index Limits --\n"))
        << out;
    EXPECT_TRUE(same_parameters(DCCOM, before));
    EXPECT_EQ(SYMCOM.SPG, "p 21/c");
}

}  // namespace
