// Against the simulators on both serial back ends: EXIT after the line is
// lost says the instrument was not made safe and ends with a status the
// shell sees; the start shows the shutter it closed; a count ended by an
// error says so and what became of the shutter; after a scan the status
// fields show where the circles stand; a search range too short for a scan
// is refused before anything moves; a drive the controller goes away in
// leaves the panel with the positions unknown, not moving; after a halt in a
// scan the panel shows the circles read after the stop, or "?".
#include <algorithm>
#include <array>
#include <cmath>

#include "faults_fixture.h"
#include "instrument/Interface.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

class Stops : public ::testing::TestWithParam<Rig> {
protected:
    Stops() : rig(GetParam()) {}
    bool has(const Lines& l, const std::string& s) const { return std::find(l.begin(), l.end(), s) != l.end(); }
    double sim_angle(int m) { return rig.sim_angle(m); }

    FaultRig rig;
};

std::string name(const ::testing::TestParamInfo<Rig>& p) { return rig_name(p.param); }

}  // namespace

TEST_P(Stops, ExitAfterTheLineIsLost) {
    rig.win().file_choices.push_back({"crystal", rig.env.dir()});
    rig.win().yes_no_answers.push_back(platform::ANSWER_YES);
    rig.win().start_mode = 1;
    // The start shows the shutter it closed; once the shutter has been
    // opened again, the line goes.
    std::string shutter_field;
    bool gone = false;
    rig.win().halt_when = [&] {
        if (FILECOM.MATFILE_OPEN == 1 && shutter_field.empty()) shutter_field = rig.win().field_texts[widget_id(1, 48)];
        if (!gone && rig.sim->model().shutter_open()) {
            rig.sim->hang_up();
            gone = true;
        }
        return false;
    };
    for (const char* l : {"CPOS", "GOTO 20 10 30 40", "OPSH", "EXIT"}) rig.win().type_line(l);
    EXPECT_EQ(kelvor_main(rig.opts), EXIT_INSTRUMENT_NOT_SAFE);

    EXPECT_EQ(shutter_field, "Shutter: closed");
    const Lines c = rig.win().console_texts();
    EXPECT_TRUE(gone);
    EXPECT_TRUE(has(c, "Parking the diffractometer"));
    // The STADI4's close may still be written before the line drops: it
    // was then sent, and nothing confirmed it.
    const bool sent = rig.family_is("STADI4") && has(c, " The shutter close was sent but not confirmed: it may be open");
    EXPECT_TRUE(sent || has(c, " The shutter could not be closed: it may be open")) << ::testing::PrintToString(c);
    EXPECT_TRUE(has(c, " The diffractometer could not be parked"));
    for (const auto& b : rig.win().boxes) EXPECT_NE(b.text, " Normal program termination");
    EXPECT_EQ(rig.win().boxes.back().text, " Program ended without the diffractometer made safe");
}

TEST_P(Stops, CountEndedByAnErrorSaysSoAndClosesTheShutter) {
    rig.start_instrument();
    // The count's reply garbled for good, after the shutter has opened.
    const std::string count = rig.smc() ? "?CNT;" : rig.family_is("STADI4") ? "XX" : "D";
    type_line_clearing_fatal(rig.win(), "GOTO 20 10 30 40", rig.fatal);
    ASSERT_EQ(rig.fatal, 0);
    rig.sim->inject(sim::Fault::garble(count, -1));
    const Lines out = type_line_clearing_fatal(rig.win(), "COUN", rig.fatal);
    EXPECT_EQ(rig.fatal, 1);
    const auto stop = std::find(out.begin(), out.end(), " COUN stopped");
    ASSERT_NE(stop, out.end()) << ::testing::PrintToString(out);
    ASSERT_NE(stop + 1, out.end());
    EXPECT_EQ(*(stop + 1), " The shutter is closed");
    EXPECT_FALSE(rig.sim->model().shutter_open());
    // The error itself stands in its box.
    EXPECT_FALSE(error_box_texts(rig.win()).empty());
}

TEST_P(Stops, PanelShowsTheCirclesAfterAFailedCentring) {
    rig.start_instrument();
    type_line_clearing_fatal(rig.win(), "GOTO 20 0 30 40", rig.fatal);
    ASSERT_EQ(rig.fatal, 0);
    // No reflection behind the counter: the centring's scans find nothing
    // and leave the circles away from where it began.
    const Lines out = type_line_clearing_fatal(rig.win(), "CNTR", rig.fatal);
    ASSERT_EQ(rig.fatal, 0) << ::testing::PrintToString(out);
    // The SMC centring scans before it gives up; the STADI4 and P4 ones give
    // up on the flat background before they move.
    double moved = 0.0;
    for (int m = 1; m <= 4; ++m) moved += std::fabs(rig.sim_angle(m) - std::array<double, 4>{20, 0, 30, 40}[m - 1]);
    if (rig.smc()) {
        EXPECT_GT(moved, 0.1);
    }
    EXPECT_EQ(rig.win().field_texts[widget_id(1, 40)], "Waiting at:");
    for (int m = 1; m <= 4; ++m) EXPECT_NEAR(rig.win().field_values[widget_id(1, 40 + m)], rig.sim_angle(m), 0.01) << m;
}

TEST_P(Stops, PanelAfterADriveTheControllerWentAwayIn) {
    rig.start_instrument();
    type_line_clearing_fatal(rig.win(), "GOTO 20 10 30 40", rig.fatal);
    ASSERT_EQ(rig.fatal, 0);
    // The controller goes away once it has been told to move.
    rig.sim->model().clear_log();
    bool gone = false;
    rig.win().halt_when = [&] {
        const std::vector<std::string> ops = rig.sim->model().log();
        if (!gone && std::any_of(ops.begin(), ops.end(), [](const std::string& op) { return op.rfind("move", 0) == 0; })) {
            rig.sim->hang_up();
            gone = true;
        }
        return false;
    };
    const Lines out = type_line_clearing_fatal(rig.win(), "GOTO 25 5 35 45", rig.fatal);
    EXPECT_TRUE(gone);
    EXPECT_EQ(rig.fatal, 1) << ::testing::PrintToString(out);
    // The circles were sent off and nothing read them back since: the
    // panel claims no position for them, neither the one read before the
    // drive nor its target.
    EXPECT_EQ(rig.win().field_texts[widget_id(1, 40)], "Position unknown:");
    for (int m = 1; m <= 4; ++m) EXPECT_EQ(rig.win().field_texts[widget_id(1, 40 + m)], "?") << m;
}

TEST_P(Stops, SearchRangeTooShortForAScanIsRefused) {
    rig.start_instrument();
    rig.sim->model().clear_log();
    Lines out;
    for (const char* l : {"SRCH", "4 4", "18 18", "30 30", "-40 -36 0.5", "0.25 10"})
        out = type_line_clearing_fatal(rig.win(), l, rig.fatal);
    EXPECT_TRUE(has(out, " phi range  -40.00 to  -36.00: fewer than 10 steps of 0.50, no search"))
        << ::testing::PrintToString(out);
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_NE(FLOWCOM.PROMPT, "Proceed with Search (Y/N):");
    // Nothing moved and the shutter stayed shut.
    for (const std::string& op : rig.sim->model().log()) {
        EXPECT_NE(op.rfind("move", 0), 0u) << op;
        EXPECT_NE(op, "shutter open");
    }
}

INSTANTIATE_TEST_SUITE_P(Families, Stops,
                         ::testing::Values(Rig{"SMC9300", TERMIOS}, Rig{"SMC9300", ASIO}, Rig{"STADI4", TERMIOS},
                                           Rig{"STADI4", ASIO}, Rig{"P4", TERMIOS}, Rig{"P4", ASIO},
                                           Rig{"SMC9000", TERMIOS}, Rig{"SMC9000", ASIO}),
                         name);

namespace {

struct PanelRow {
    Rig rig;
    bool silent;   // every reply lost from the halt on
};

class PanelAfterAHaltInAScan : public ::testing::TestWithParam<PanelRow> {
protected:
    PanelAfterAHaltInAScan() : rig(GetParam().rig) {}
    double sim_angle(int m) { return rig.sim_angle(m); }
    FaultRig rig;
};

}  // namespace

// A halt in the middle of a phi profile (from 4 to 12 about phi 8): the
// panel shows where the circles stand after the stop, not the setting read
// before the scan; with every reply lost from the halt on, it claims none.
TEST_P(PanelAfterAHaltInAScan, ShowsTheCirclesReadAfterTheStop) {
    const bool silent = GetParam().silent;
    rig.start_instrument();
    type_line_clearing_fatal(rig.win(), "GOTO 20 10 30 8", rig.fatal);
    ASSERT_EQ(rig.fatal, 0);
    // About two seconds of real time for the whole scan.
    rig.sim->set_speedup(20.0);
    rig.win().halt_when = [&] {
        if (sim_angle(4) < 9.0) return false;
        if (silent) rig.sim->inject(sim::Fault::silence(rig.smc() ? "?" : "", -1));
        return true;
    };
    Lines out;
    for (const char* l : {"PROF", "4", "41", "0.2", "1"}) out = type_line_clearing_fatal(rig.win(), l, rig.fatal);
    ASSERT_EQ(rig.win().halt_when, nullptr) << ::testing::PrintToString(out);
    EXPECT_EQ(rig.fatal, 1);
    if (silent) {
        EXPECT_EQ(rig.win().field_texts[widget_id(1, 40)], "Position unknown:");
        for (int m = 1; m <= 4; ++m) EXPECT_EQ(rig.win().field_texts[widget_id(1, 40 + m)], "?") << m;
        return;
    }
    EXPECT_EQ(rig.win().field_texts[widget_id(1, 40)], "Waiting at:");
    EXPECT_GE(sim_angle(4), 9.0 - 1e-6);
    for (int m = 1; m <= 4; ++m) EXPECT_NEAR(rig.win().field_values[widget_id(1, 40 + m)], sim_angle(m), 0.01) << m;
}

INSTANTIATE_TEST_SUITE_P(Families, PanelAfterAHaltInAScan,
                         ::testing::Values(PanelRow{{"STADI4", TERMIOS}, false}, PanelRow{{"STADI4", ASIO}, true},
                                           PanelRow{{"P4", TERMIOS}, false}, PanelRow{{"P4", ASIO}, true},
                                           PanelRow{{"SMC9300", ASIO}, false}, PanelRow{{"SMC9300", TERMIOS}, true},
                                           PanelRow{{"SMC9000", ASIO}, false}, PanelRow{{"SMC9000", TERMIOS}, true}),
                         [](const ::testing::TestParamInfo<PanelRow>& p) {
                             return rig_name(p.param.rig) + (p.param.silent ? "_replies_lost" : "_sound");
                         });
