// What confirms a shutter close, against the simulators on both serial back
// ends.  Only an answer to a request sent after the close does: where the
// shutter is read back, a read-back after it that says closed; where it
// cannot be (the STADI4), the close's own acknowledgement.  A reply that
// belongs to a request sent before the close (a query the halt cut short,
// held until the motors stopped; an open's acknowledgement that came too
// late) arrives after it and confirms nothing: the console says the close
// was sent and not confirmed, the panel shows the shutter unknown, and EXIT
// ends as not made safe.  The healthy controller of every family is the
// counter-case: closed, and EXIT ends safe.
#include <algorithm>

#include "faults_fixture.h"
#include "instrument/end_state.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

const std::string CLOSED = " The shutter is closed";

bool has(const Lines& l, const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); }

std::string line_after(const Lines& out, const std::string& text) {
    const auto at = std::find(out.begin(), out.end(), text);
    return at == out.end() || at + 1 == out.end() ? std::string() : *(at + 1);
}

// What goes wrong, and when.
enum class Strike {
    none,                // a healthy controller
    deaf_at_close,       // the controller takes no line from the close on (it is not carried out);
                         // the work under way still answers when it ends
    late_open_replies,   // STADI4: the opens' acknowledgements come only after the close, which is not taken
    mute_after_close,    // the close is carried out; nothing is answered from it on
};

struct Row {
    Rig rig;
    const char* command;   // COUN, GOTO (the shutter opened by OPSH before), PROF or DC S
    bool halt;             // Ctrl-C: in the count, or in the drive
    Strike strike;
};

std::string row_name(const ::testing::TestParamInfo<Row>& p) {
    static const char* const strikes[] = {"healthy", "deaf_at_close", "late_open_replies", "mute_after_close"};
    std::string command = p.param.command;
    command.erase(std::remove(command.begin(), command.end(), ' '), command.end());
    return rig_name(p.param.rig) + "_" + command + (p.param.halt ? "_halted_" : "_") +
           strikes[static_cast<int>(p.param.strike)];
}

class CloseConfirmation : public ::testing::TestWithParam<Row> {
protected:
    CloseConfirmation() : rig(GetParam().rig) {
        // A reply sent at once comes within two seconds also on a busy
        // machine; a lost one is given up after that (after one second where
        // the fault takes away every reply that matters anyway).
        if (!rig.smc()) rig.reply_wait.emplace(GetParam().strike == Strike::none ? 2000 : 1000);
    }
    std::string shutter_field() { return rig.win().field_texts[widget_id(1, 48)]; }
    Lines type(const std::string& line) { return type_line_clearing_fatal(rig.win(), line, rig.fatal); }

    FaultRig rig;
};

}  // namespace

TEST_P(CloseConfirmation, OnlyAnAnswerToARequestSentAfterTheCloseConfirmsIt) {
    const Row row = GetParam();
    const std::string command = row.command;
    const bool drive = command == "GOTO";
    rig.start_instrument();
    if (command == "DC S") rig.set_up_collection();
    type("GOTO 20 10 30 40");
    ASSERT_EQ(rig.fatal, 0);
    // Slits the centring can scan through (set by hand on the STADI4).
    POSCOM.STORED_POS(5) = POSCOM.STORED_POS(6) = 1.0f;
    if (drive) {
        type("OPSH");
        ASSERT_TRUE(rig.sim->model().shutter_open());
    }
    // Seconds of real time for each drive and for a count that is halted:
    // the halt comes in the middle of one.
    rig.sim->set_speedup(drive ? 1.0 : command == "COUN" && row.halt ? 0.1 : 100.0);
    rig.sim->clear_record();
    if (row.strike == Strike::late_open_replies) {
        rig.sim->inject(sim::Fault::held_back("OS000001", "OS000000", -1));
        rig.sim->inject(sim::Fault::deaf("OS000000"));
    }
    bool struck = row.strike == Strike::none || row.strike == Strike::late_open_replies;
    bool halted = !row.halt;
    bool released = false;
    rig.win().on_wait = [&] {
        if (!struck && rig.sim->model().shutter_open()) {
            rig.sim->inject(row.strike == Strike::deaf_at_close ? sim::Fault::deaf(rig.close_command())
                                                                : sim::Fault::mute(rig.close_command()));
            struck = true;
        }
        // Once the stop's close has gone out, the drive the halt cut short
        // ends: the interface sends the reply it held for it.
        if (drive && halted && !released && rig.sim->wait_received(rig.close_command(), 0)) {
            rig.sim->set_speedup(1000.0);
            released = true;
        }
    };
    rig.win().halt_when = [&] {
        if (halted || !rig.sim->model().shutter_open()) return false;
        const bool waiting = drive ? rig.sim->wait_received(rig.drive_command(), 0) &&
                                         rig.sim->wait_received(rig.reply_command(), 0)
                                   : rig.sim->wait_received(rig.scan_command(), 0);
        if (!waiting) return false;
        halted = true;
        return true;
    };
    Lines out;
    if (command == "DC S") {
        out = rig.collect();
    } else if (command == "PROF") {
        for (const char* l : {"PROF", "2", "20", "0.1", "10"}) {
            const Lines o = type(l);
            out.insert(out.end(), o.begin(), o.end());
        }
    } else {
        out = type(drive ? "GOTO 20 10 -60 -40" : command);
    }
    ASSERT_TRUE(struck && halted) << ::testing::PrintToString(out);
    const std::string field = shutter_field();
    rig.sim->set_speedup(1000.0);
    rig.fatal = 0;
    const Lines exit = type("EXIT");
    const EndVerdict end = judge_end(EndWay::exit);

    if (row.strike == Strike::none) {
        EXPECT_FALSE(has(out, SENT_NOT_CONFIRMED)) << ::testing::PrintToString(out);
        // A halted command that opened the shutter says what became of it.
        if (!drive) {
            EXPECT_EQ(line_after(out, " " + command + " stopped"), CLOSED) << ::testing::PrintToString(out);
        }
        EXPECT_EQ(field, "Shutter: closed");
        EXPECT_FALSE(end.unsafe) << ::testing::PrintToString(end.lines);
        EXPECT_TRUE(eventually([&] { return !rig.sim->model().shutter_open(); }));
        return;
    }
    // The line that says what stopped, then the shutter's.
    const auto stopped = std::find_if(out.begin(), out.end(), [&](const std::string& l) {
        return l == " " + command + " stopped" || l.rfind(" Data collection stopped", 0) == 0;
    });
    ASSERT_NE(stopped, out.end()) << ::testing::PrintToString(out);
    ASSERT_NE(stopped + 1, out.end());
    EXPECT_EQ(*(stopped + 1), SENT_NOT_CONFIRMED) << ::testing::PrintToString(out);
    EXPECT_TRUE(has(out, SENT_NOT_CONFIRMED)) << ::testing::PrintToString(out);
    EXPECT_FALSE(has(out, CLOSED)) << ::testing::PrintToString(out);
    EXPECT_EQ(field, "Shutter: unknown");
    // EXIT sends the close again, and nothing confirms it either.
    EXPECT_TRUE(end.unsafe);
    ASSERT_FALSE(end.lines.empty());
    EXPECT_EQ(end.lines.front(), SENT_NOT_CONFIRMED) << ::testing::PrintToString(end.lines);
    if (row.strike != Strike::mute_after_close) {
        // The close was never carried out: the shutter stands open.
        EXPECT_TRUE(rig.sim->model().shutter_open());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Families, CloseConfirmation,
    ::testing::Values(
        // A status word the halt cut short, held until the drive ended,
        // comes after the stop's close.
        Row{{"P4", TERMIOS}, "GOTO", true, Strike::deaf_at_close},
        Row{{"P4", ASIO}, "GOTO", true, Strike::deaf_at_close},
        // The opens' acknowledgements come after the close.
        Row{{"STADI4", TERMIOS}, "COUN", false, Strike::late_open_replies},
        Row{{"STADI4", ASIO}, "COUN", false, Strike::late_open_replies},
        // An interface that stops taking lines at the close, in a count,
        // in a profile and in a collection, halted or not.
        Row{{"P4", TERMIOS}, "COUN", false, Strike::deaf_at_close},
        Row{{"P4", ASIO}, "PROF", true, Strike::deaf_at_close},
        Row{{"P4", TERMIOS}, "DC S", true, Strike::deaf_at_close},
        // The close carried out, nothing answered after it.
        Row{{"P4", ASIO}, "COUN", false, Strike::mute_after_close},
        // Healthy controllers: closed, and EXIT ends safe.
        Row{{"P4", ASIO}, "COUN", true, Strike::none}, Row{{"STADI4", TERMIOS}, "COUN", true, Strike::none},
        Row{{"SMC9300", ASIO}, "COUN", true, Strike::none}, Row{{"SMC9000", TERMIOS}, "COUN", true, Strike::none},
        Row{{"P4", TERMIOS}, "GOTO", true, Strike::none}),
    row_name);
