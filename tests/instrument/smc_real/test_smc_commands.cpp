// Operator commands typed in real mode against the SMC9000 and SMC9300
// simulators through both serial back ends: MOT, GOTO and DVLS reach their
// targets and show them, and their refusals send nothing to the controller;
// COUN leaves the shutter closed however it ends.
#include <regex>

#include "instrument/Drive_positions.h"
#include "smc_sim_fixture.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

// Adds readers of the window's fields and of the lines the simulator received to the SMC fixture;
// each test starts the instrument itself before typing.
class SmcCommands : public SmcSimulated {
protected:
    // Fields 41 to 44 of window 1 hold the shown angles of motors 1 to 4, as expect_circles_at
    // compares them.
    double field(int k) { return win().field_values[widget_id(1, k)]; }
    std::string field_text(int k) { return win().field_texts[widget_id(1, k)]; }
    // True only when no command awaits more input and the prompt ends in "KELVOR>"; the size check
    // keeps compare off prompts shorter than seven characters.
    bool ended() {
        const std::string& p = win().prompt;
        return FLOWCOM.PENDING_CMD == 0 && p.size() >= 7 && p.compare(p.size() - 7, 7, "KELVOR>") == 0;
    }
    // The move lines the controller received since its record was cleared.
    Lines moves() {
        // Whole lines of a digit 1 to 9, a colon and "A"; static, so the pattern is built once.
        static const std::regex move_line("[1-9]:A.*");
        Lines out;
        for (const auto& l : sim->received())
            if (std::regex_match(l, move_line)) out.push_back(l);
        return out;
    }
    // Each circle must agree within 1.5e-3 degrees both in the simulator and in its window field,
    // so a move that arrives but is not shown still fails.
    void expect_circles_at(const std::vector<double>& want) {
        for (int m = 1; m <= 4; ++m) {
            EXPECT_NEAR(sim_angle(m), want[static_cast<size_t>(m - 1)], 1.5e-3) << m;
            EXPECT_NEAR(field(40 + m), want[static_cast<size_t>(m - 1)], 1.5e-3) << m;
        }
    }
};

TEST_P(SmcCommands, MotGotoAndDvlsDriveAndTheirRefusalsSendNoMove) {
    start_instrument();
    // Arguments on the same line as MOT or GOTO drive without a dialogue; an empty result means no
    // message was shown.
    EXPECT_TRUE(type("MOT 3 25").empty());
    EXPECT_TRUE(type("GOTO 20 1 -15 30").empty());
    EXPECT_TRUE(ended());
    expect_circles_at({20, 1, -15, 30});
    EXPECT_EQ(field_text(40), "Waiting at:");

    // Cleared so that moves() and the "START:;" check below see only what the refusals sent.
    sim->clear_record();
    type("MOT");
    // A refused target keeps MOT asking for a motor and angle; the empty line typed further down
    // ends the dialogue.
    EXPECT_EQ(type("2 95"), Lines{"Target angle OUT OF BOUNDS"});
    POSCOM.FIXMOTOR(4) = true;
    EXPECT_EQ(type("4 10"), (Lines{" *****Request to move motor 4 but is fixed", " Motor 4 was not moved"}));
    type("");
    EXPECT_TRUE(ended());
    type("GOTO");
    EXPECT_EQ(type("120 0 0 0"), Lines{"Target angles OUT OF BOUNDS"});
    EXPECT_EQ(type("20 1 -15 10"), Lines{"Target angles in bounds but a motor is fixed"});
    // A move that is in bounds and leaves phi, fixed at 30, untouched, which is why GOTO ends
    // here.
    EXPECT_TRUE(type("0.002 0.002 0.002 0.002").empty());
    EXPECT_TRUE(ended());

    LISTCOM.NREFLN = 3;
    put_list_entry(1, 1, 0, 0, 24, -1, 10, 20);
    put_list_entry(2, 2, 0, 0, 120, 0, 0, 0);   // beyond 2theta's limit
    put_list_entry(3, 3, 0, 0, 30, 0, 10, 30);
    type("DVLS");
    EXPECT_EQ(type("2"), Lines{"  *** OUT OF BOUNDS ***"});
    // Entry 1 needs phi at 20 while motor 4 is still fixed at 30.
    EXPECT_EQ(type("1"), Lines{"Target angles in bounds but a motor is fixed"});
    EXPECT_EQ(moves(), Lines{});
    EXPECT_FALSE(has(sim->received(), "START:;"));

    POSCOM.FIXMOTOR(4) = false;
    EXPECT_TRUE(type("1").empty());
    expect_circles_at({24, -1, 10, 20});
    EXPECT_TRUE(type("3").empty());
    expect_circles_at({30, 0, 10, 30});
    type("0");
    EXPECT_TRUE(ended());
    // Each entry went out as one program of the four circles.
    EXPECT_EQ(moves().size(), 8u);
    EXPECT_EQ(count_prefix(sim->received(), "START:;"), 2u);
    EXPECT_EQ(errors(), Lines{});
    EXPECT_EQ(sim->violations(), Lines{});
}

TEST_P(SmcCommands, CounLeavesTheShutterClosedHoweverItEnds) {
    start_instrument();
    EXPECT_TRUE(type("GOTO 20 0 0 0").empty());
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Lines errors;
    };
    const std::vector<Case> cases{
        {"counted", [] {}, {}},
        {"count list unreadable",
         [this] {
             // The SMC9000's list ends early; the SMC9300's five lines hold
             // one that is no number.
             sim->inject(family() == SMC9000 ? sim::Fault::replace("?CNT;", {"1", "CEND"}, -1)
                                             : sim::Fault::replace("?CNT;", {"1", "2", "x", "4", "5"}, -1));
         },
         {"Unable to recover from read error of count array"}},
        {"halted while counting",
         [this] {
             // Slowed so that the halt, pressed from the simulator's thread when its count begins,
             // arrives while the count still runs; the loop restores speedup 1000 before each
             // case.
             sim->set_speedup(20.0);
             sim->model().on_operation("count", [this] { win().press_halt = true; });
         },
         {"Diffractometer halted by user"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim->clear_record();
        sim->clear_faults();
        sim->set_speedup(1000.0);
        win().boxes.clear();
        c.arrange();
        type("COUN");
        EXPECT_TRUE(ended());
        EXPECT_EQ(fatal, c.errors.empty() ? 0 : 1);
        EXPECT_EQ(errors(), c.errors);
        const Lines got = sim->received();
        // Whatever the case, the "IO1;" that opened the shutter must be followed later by "IO0;".
        const auto open = std::find(got.begin(), got.end(), "IO1;");
        ASSERT_NE(open, got.end());
        EXPECT_NE(std::find(open, got.end(), "IO0;"), got.end());
        EXPECT_FALSE(sim->model().shutter_open());
        EXPECT_EQ(field_text(48), "Shutter: closed");
        // "Q;" goes out only in the halted case.
        EXPECT_EQ(has(got, "Q;"), c.name == std::string("halted while counting"));
    }
    // Near the direct beam nothing is opened.
    sim->clear_record();
    // 2theta 2 lies too close to the direct beam, so COUN refuses and "IO1;" is never sent.
    EXPECT_TRUE(type("GOTO 2 1 0 0").empty());
    EXPECT_EQ(type("COUN"), Lines{" **** TOO CLOSE TO DIRECT BEAM TO OPEN SHUTTER! ****"});
    EXPECT_FALSE(has(sim->received(), "IO1;"));
    EXPECT_EQ(sim->violations(), Lines{});
}

const auto BOTH = ::testing::Combine(::testing::Values(SMC9000, SMC9300), ::testing::Values(TERMIOS, ASIO));
INSTANTIATE_TEST_SUITE_P(BothControllersBothBackEnds, SmcCommands, BOTH, param_name);

}  // namespace
