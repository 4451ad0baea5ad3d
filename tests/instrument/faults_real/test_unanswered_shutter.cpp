// The shutter as the program tells it when the controller does not answer
// its opening or its closing, against the simulators on both serial back
// ends.  The STADI4 cannot read its shutter back: an open that got no answer
// may have been carried out, so the close is sent after it, and a close
// counts as done only when the interface answered that close ("IR08");
// otherwise the console says it was sent and not confirmed, the panel shows
// the shutter unknown and EXIT ends as not made safe.  The P4 and SMC, which
// read the shutter back, are the counter-cases.  A count whose close line
// hangs up says so before the prompt, also on an SMC whose shutter cannot
// be read back (its close gets no answer of its own).
#include <algorithm>

#include "faults_fixture.h"
#include "sim/smc_sim.h"

using namespace kelvor;
using namespace kelvor::test;

namespace {

const std::string CLOSED = " The shutter is closed";
const std::string MAY_BE_OPEN = "it may be open";

bool has(const Lines& l, const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); }

// The line after the first one equal to TEXT, empty when there is none.
std::string line_after(const Lines& out, const std::string& text) {
    const auto at = std::find(out.begin(), out.end(), text);
    return at == out.end() || at + 1 == out.end() ? std::string() : *(at + 1);
}

std::string shutter_field(FaultRig& rig) { return rig.win().field_texts[widget_id(1, 48)]; }

// --- a STADI4 that answers nothing from the shutter's opening on ---------

struct OpenRow {
    const char* command;   // COUN or CNTR
    bool halt;             // Ctrl-C while the open waits for its answer
    int32_t method;
};

class Stadi4UnansweredOpen : public ::testing::TestWithParam<OpenRow> {
protected:
    Stadi4UnansweredOpen() : rig({"STADI4", GetParam().method}) {}
    FaultRig rig;
};

std::string open_row_name(const ::testing::TestParamInfo<OpenRow>& p) {
    return std::string(p.param.command) + (p.param.halt ? "_halted" : "") +
           (p.param.method == TERMIOS ? "_termios" : "_asio");
}

}  // namespace

// The interface carries out every command and answers none from the open
// on.  The command ends saying the close it sent was not confirmed, the
// panel says the shutter is unknown, and EXIT ends as not made safe.
TEST_P(Stadi4UnansweredOpen, TheCloseIsSentAndNotCalledDone) {
    const OpenRow row = GetParam();
    rig.win().file_choices.push_back({"crystal", rig.env.dir()});
    rig.win().yes_no_answers.push_back(platform::ANSWER_YES);
    rig.win().start_mode = 1;
    // The open goes unanswered; once it has come, so does everything else.
    rig.sim->inject(sim::Fault::silence("OS000001", -1));
    bool silenced = false;
    rig.win().halt_when = [&] {
        if (silenced || !rig.sim->wait_received("OS000001", 0)) return false;
        rig.sim->inject(sim::Fault::silence("", -1));
        silenced = true;
        return row.halt;
    };
    std::string field_after_command;
    const std::string stopped = std::string(" ") + row.command + " stopped";
    rig.win().on_line = [&](const std::string& l) {
        if (l == "Parking the diffractometer") field_after_command = shutter_field(rig);
    };
    // CPOS takes the error of a start that found the slits away from their
    // park position.
    for (const char* l : {"CPOS", "GOTO 20 10 30 40", row.command, "EXIT"}) rig.win().type_line(l);
    EXPECT_EQ(kelvor_main(rig.opts), EXIT_INSTRUMENT_NOT_SAFE);

    const Lines c = rig.win().console_texts();
    ASSERT_TRUE(silenced) << ::testing::PrintToString(c);
    EXPECT_EQ(line_after(c, stopped), SENT_NOT_CONFIRMED) << ::testing::PrintToString(c);
    EXPECT_FALSE(has(c, CLOSED)) << ::testing::PrintToString(c);
    EXPECT_EQ(field_after_command, "Shutter: unknown");
    for (const auto& b : rig.win().boxes) EXPECT_NE(b.text, " Normal program termination");
    EXPECT_EQ(rig.win().boxes.back().text, " Program ended without the diffractometer made safe");
    // The close went out after the open, and the interface, silent, obeyed.
    const Lines got = rig.sim->received();
    const auto open = std::find(got.begin(), got.end(), "OS000001");
    ASSERT_NE(open, got.end());
    EXPECT_NE(std::find(open, got.end(), "OS000000"), got.end()) << ::testing::PrintToString(got);
    EXPECT_TRUE(eventually([&] { return !rig.sim->model().shutter_open(); }));
}

INSTANTIATE_TEST_SUITE_P(Stadi4, Stadi4UnansweredOpen,
                         ::testing::Values(OpenRow{"COUN", false, TERMIOS}, OpenRow{"COUN", false, ASIO},
                                           OpenRow{"CNTR", false, ASIO}, OpenRow{"CNTR", false, TERMIOS},
                                           OpenRow{"COUN", true, TERMIOS}, OpenRow{"COUN", true, ASIO},
                                           OpenRow{"CNTR", true, ASIO}, OpenRow{"CNTR", true, TERMIOS}),
                         open_row_name);

namespace {

// --- Ctrl-C while a count runs, a fault on the stop's close line -----------

enum class CloseFault { none, hang_up, silence };

struct HaltRow {
    Rig rig;
    const char* command;
    CloseFault fault;
};

class HaltInACount : public ::testing::TestWithParam<HaltRow> {
protected:
    HaltInACount() : rig(GetParam().rig) {
        // A reply sent at once comes within two seconds also on a busy
        // machine; a lost one is given up after that.
        if (!rig.smc()) rig.reply_wait.emplace(2000);
    }
    FaultRig rig;
};

std::string halt_row_name(const ::testing::TestParamInfo<HaltRow>& p) {
    const char* fault = p.param.fault == CloseFault::none ? "sound" : p.param.fault == CloseFault::hang_up ? "hang_up" : "silence";
    return rig_name(p.param.rig) + "_" + p.param.command + "_" + fault;
}

}  // namespace

// The halt comes while the shutter is open and the counter counts.  A close
// the controller confirmed is called closed; one whose line hung up, or that
// nothing answered, is not, and the panel does not say closed either.
TEST_P(HaltInACount, TheShutterIsCalledClosedOnlyWhenTheCloseWasConfirmed) {
    const HaltRow row = GetParam();
    rig.start_instrument();
    type_line_clearing_fatal(rig.win(), "GOTO 20 10 30 40", rig.fatal);
    ASSERT_EQ(rig.fatal, 0);
    // Slits the centring can scan through (set by hand on the STADI4).
    POSCOM.STORED_POS(5) = POSCOM.STORED_POS(6) = 1.0f;
    // A count lasts seconds of real time: the halt comes in the middle.
    rig.sim->set_speedup(0.1);
    rig.sim->clear_record();
    rig.win().halt_when = [&] {
        if (!rig.sim->model().shutter_open() || !rig.sim->wait_received(rig.scan_command(), 0)) return false;
        if (row.fault == CloseFault::hang_up) rig.sim->inject(sim::Fault::hang_up(rig.close_command()));
        if (row.fault == CloseFault::silence) rig.sim->inject(sim::Fault::silence(rig.close_command()));
        return true;
    };
    const Lines out = type_line_clearing_fatal(rig.win(), row.command, rig.fatal);
    EXPECT_EQ(rig.fatal, 1);
    ASSERT_TRUE(has(error_box_texts(rig.win()), "Diffractometer halted by user")) << ::testing::PrintToString(out);
    const std::string said = line_after(out, std::string(" ") + row.command + " stopped");
    EXPECT_TRUE(rig.sim->wait_received(rig.close_command(), 5000)) << ::testing::PrintToString(rig.sim->received());
    if (row.fault == CloseFault::none) {
        EXPECT_EQ(said, CLOSED) << ::testing::PrintToString(out);
        EXPECT_EQ(shutter_field(rig), "Shutter: closed");
        EXPECT_TRUE(eventually([&] { return !rig.sim->model().shutter_open(); }));
        return;
    }
    if (rig.family_is("STADI4")) {
        EXPECT_EQ(said, SENT_NOT_CONFIRMED) << ::testing::PrintToString(out);
        EXPECT_EQ(shutter_field(rig), "Shutter: unknown");
    } else {
        EXPECT_TRUE(said.ends_with(MAY_BE_OPEN)) << ::testing::PrintToString(out);
        EXPECT_NE(shutter_field(rig), "Shutter: closed");
    }
    // A hang-up in place of the close leaves the shutter open.
    if (row.fault == CloseFault::hang_up) {
        EXPECT_TRUE(eventually([&] {
            const std::vector<std::string> ops = rig.sim->model().log();
            return std::find(ops.begin(), ops.end(), "hang-up") != ops.end();
        }));
        EXPECT_TRUE(rig.sim->model().shutter_open());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Families, HaltInACount,
    ::testing::Values(HaltRow{{"STADI4", TERMIOS}, "COUN", CloseFault::none},
                      HaltRow{{"STADI4", ASIO}, "COUN", CloseFault::none},
                      HaltRow{{"STADI4", TERMIOS}, "COUN", CloseFault::hang_up},
                      HaltRow{{"STADI4", ASIO}, "COUN", CloseFault::hang_up},
                      HaltRow{{"STADI4", TERMIOS}, "COUN", CloseFault::silence},
                      HaltRow{{"STADI4", ASIO}, "COUN", CloseFault::silence},
                      HaltRow{{"STADI4", TERMIOS}, "CNTR", CloseFault::hang_up},
                      HaltRow{{"STADI4", ASIO}, "CNTR", CloseFault::hang_up},
                      HaltRow{{"P4", TERMIOS}, "COUN", CloseFault::none},
                      HaltRow{{"P4", ASIO}, "COUN", CloseFault::hang_up},
                      HaltRow{{"SMC9300", ASIO}, "COUN", CloseFault::none},
                      HaltRow{{"SMC9300", TERMIOS}, "COUN", CloseFault::hang_up},
                      HaltRow{{"SMC9000", TERMIOS}, "COUN", CloseFault::hang_up}),
    halt_row_name);

namespace {

// --- a count whose close line hangs up ----------------------------------

struct CountRow {
    Rig rig;
    bool unreadable;   // the SMC's profile says its shutter cannot be read back
};

class CountCloseHangsUp : public ::testing::TestWithParam<CountRow> {
protected:
    CountCloseHangsUp() : rig(GetParam().rig) {}
    FaultRig rig;
};

std::string count_row_name(const ::testing::TestParamInfo<CountRow>& p) {
    return rig_name(p.param.rig) + (p.param.unreadable ? "_unreadable" : "");
}

}  // namespace

// The count has ended and the line hangs up on its close, which is never
// carried out.  The command says so before the prompt comes back, also
// where the close gets no answer of its own (the SMC's), and the panel does
// not say closed.
TEST_P(CountCloseHangsUp, TheCommandSaysSoAtOnce) {
    if (GetParam().unreadable) rig.make_shutter_unreadable({.speedup = 1000.0, .seed = 3, .noise_free = true});
    rig.start_instrument();
    ASSERT_EQ(MOTCOM.SHUTTER_READABLE, GetParam().unreadable || rig.family_is("STADI4") ? 0 : 1);
    type_line_clearing_fatal(rig.win(), "GOTO 20 10 30 40", rig.fatal);
    ASSERT_EQ(rig.fatal, 0);
    const std::string close = rig.close_command();
    rig.sim->inject(sim::Fault::hang_up(close));
    const Lines out = type_line_clearing_fatal(rig.win(), "COUN", rig.fatal);
    EXPECT_EQ(rig.fatal, 1);
    const std::string said = line_after(out, " COUN stopped");
    if (MOTCOM.SHUTTER_READABLE == 0)
        EXPECT_EQ(said, SENT_NOT_CONFIRMED) << ::testing::PrintToString(out);
    else
        EXPECT_TRUE(said.ends_with(MAY_BE_OPEN)) << ::testing::PrintToString(out);
    EXPECT_NE(shutter_field(rig), "Shutter: closed");
    EXPECT_TRUE(rig.sim->model().shutter_open());
}

INSTANTIATE_TEST_SUITE_P(Families, CountCloseHangsUp,
                         ::testing::Values(CountRow{{"SMC9300", TERMIOS}, true}, CountRow{{"SMC9300", ASIO}, true},
                                           CountRow{{"SMC9000", ASIO}, true}, CountRow{{"STADI4", TERMIOS}, false},
                                           CountRow{{"STADI4", ASIO}, false}, CountRow{{"P4", TERMIOS}, false},
                                           CountRow{{"SMC9300", ASIO}, false}),
                         count_row_name);
