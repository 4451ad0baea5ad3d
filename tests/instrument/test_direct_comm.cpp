// DCOM through the dispatcher, with a peer on a pseudo-terminal: what is
// sent of each typed line, what a read shows, the end of the terminal, a
// serial error that leaves it open, and the run modes.
#include <gtest/gtest.h>

#include "instrument/controller/Comm.h"
#include "instrument/Drive_shutter.h"
#include "shell/KLVR_DISP.h"
#include "sim/pty_kit.h"
#include "state/all.h"
#include "support/test_env.h"

using namespace kelvor;
using Lines = std::vector<std::string>;

namespace {

// The prompt DCOM leaves while it waits for text; the tests compare against it to tell whether the
// terminal is still open after each line.
const std::string PROMPT = "INPUT STRING TO BE TRANSMITTED>";

class DirectComm : public ::testing::Test {
protected:
    // Members are built in declaration order, so pty exists before com maps COM1 to its slave
    // path; moving com above pty would read an unbuilt pair.
    DirectComm() : com(1, pty.slave_path()) {
        PORTCOM_t& P = PORTCOM;
        P.COMM_METHOD = 1;
        P.COM_PORT = 1;
        P.COM_BAUD = 9600;
        P.COM_DATABITS = 8;
        P.IN_TERMINATOR = 3;
        P.OUT_TERMINATOR = 1;
        P.READ_TIMEOUT = test::TEST_READ_TIMEOUT_MS;
        CTRLCOM.INTERFACE_TYPE = 7;
        RUNCOM.RUN_MODE = 1;
        OPEN_COMMPORT();
        EXPECT_EQ(FLOWCOM.IFATAL, 0);
        // Drops whatever setup wrote to the console, so the first shown() in a test returns only
        // that test's lines.
        shown();
    }
    ~DirectComm() override { CLOSE_COMMPORT(); }

    // Types one line, requires the window to report it as a line event, and then runs one
    // dispatcher pass over it; the exit flag the dispatcher sets is not checked.
    void event(const std::string& line) {
        env.win().type_line(line);
        EXPECT_EQ(env.win().wait_event(), platform::CB_LINE);
        int32_t exitflag = 0;
        KLVR_DISP(exitflag);
    }
    // Returns only the console lines added since the last call and moves the mark past them: with
    // 3 lines seen and 5 now, it returns the last 2 and seen_ becomes 5.
    Lines shown() {
        Lines all = env.win().console_texts();
        Lines out(all.begin() + static_cast<long>(seen_), all.end());
        seen_ = all.size();
        return out;
    }

    test::Env env;
    sim::PtyPair pty;
    sim::ComPortOverride com;

private:
    // How many console lines earlier shown() calls have already returned.
    size_t seen_ = 0;
};

TEST_F(DirectComm, TypedLinesAreSentUpToFiveBlanks) {
    sim::ScriptedPeer peer(pty, "\r", [](const std::string&) { return sim::silence(); });
    event("DCOM  and text that is not sent");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 6);
    EXPECT_EQ(env.win().prompt, PROMPT);
    struct Case {
        std::string typed, sent;   // sent empty: nothing goes out and nothing is shown
    };
    // A run of five blanks ends the text, so "A     B" sends "A" and "     X" sends nothing, while
    // the two blanks of "A  B" are kept.
    const Case cases[] = {{"PP", "PP"}, {"A  B", "A  B"}, {"A     B", "A"}, {"Exit", "Exit"}, {"", ""}, {"     X", ""}};
    size_t lines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        event(c.typed);
        if (c.sent.empty()) {
            EXPECT_TRUE(shown().empty());
        } else {
            // The count is right-aligned, with an extra blank below ten characters: "PP" gives "
            // The  2 characters in alph are:      PP".
            EXPECT_EQ(shown(), Lines{"  The " + std::string(c.sent.size() < 10 ? " " : "") +
                                     std::to_string(c.sent.size()) + " characters in alph are:      " + c.sent});
            ASSERT_TRUE(peer.wait_for_lines(++lines, 2000));
            EXPECT_EQ(peer.lines().back(), c.sent);
        }
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 6);
        EXPECT_EQ(env.win().prompt, PROMPT);
    }
    // Four of the six cases send a line; the empty line and the one that starts with five blanks
    // send none.
    EXPECT_EQ(peer.lines().size(), 4u);
}

TEST_F(DirectComm, AReadShowsTheLineAndNamesItsControlCharacters) {
    // The reply holds a carriage return (13) at position 2 and the byte 1 at position 4, which the
    // read names by their 1-based positions.
    sim::ScriptedPeer peer(pty, "\r", {sim::answer("X\rY\x01", "\r\n")});
    event("DCOM");
    event("?S;");
    ASSERT_TRUE(peer.wait_for_lines(1, 2000));
    shown();
    event("readme");
    EXPECT_EQ(shown(), (Lines{"  Returned text of     4 characters:X\rY\x01", "  Character no.   2 is Acsii  13",
                              "  Character no.   4 is Acsii   1"}));
}

TEST_F(DirectComm, ASerialErrorIsShownClearedAndTheTerminalStaysOpen) {
    sim::ScriptedPeer peer(pty, "\r", {sim::silence(), sim::hang_up()});
    event("DCOM");
    event("READ");   // nothing comes: five empty reads, a warning, no error
    EXPECT_EQ(shown(), (Lines{" **********WARNING**********",
                              "****ERROR IN READSTRING: No bytes returned: Assumed port timed out",
                              "No characters in buffer"}));
    EXPECT_TRUE(env.win().boxes.empty());
    event("?S;");
    ASSERT_TRUE(peer.wait_for_lines(1, 2000));
    event("PING");   // the line hangs up
    event("READ");
    const Lines s = shown();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back(), " Ifatal set to 1");
    // The console reports the fatal flag as set, yet it is 0 again afterwards: the error is shown
    // and cleared, and the prompt stays.
    EXPECT_EQ(FLOWCOM.IFATAL, 0);
    ASSERT_FALSE(env.win().boxes.empty());
    EXPECT_EQ(env.win().boxes[0].text, "The serial line to the controller on COM1 (" + pty.slave_path() +
                                           ") was lost: the port hung up or its device failed");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 6);
    EXPECT_EQ(env.win().prompt, PROMPT);
}

TEST_F(DirectComm, ExitInTheFirstFourCharactersEndsIt) {
    // Both lines start with "exit" in their first four characters, in either case, so each one
    // ends the terminal.
    for (const char* typed : {"exit now", "EXITING"}) {
        event("DCOM");
        event(typed);
        EXPECT_EQ(FLOWCOM.PENDING_CMD, 0) << typed;
        EXPECT_NE(env.win().prompt, PROMPT) << typed;
    }
    event("QQQQ");   // a command again
    EXPECT_EQ(shown().back(), "Unknown command");
}

TEST_F(DirectComm, SentTextMakesThePositionsAndTheShutterUnknown) {
    sim::ScriptedPeer peer(pty, "\r", {sim::silence()});
    // Every motor's position is marked known first, so the test can see which event clears the
    // flags.
    for (int m = 1; m <= NMOTORS_MAX; ++m) POSCOM.IFLAG(m) = 1;
    SHUTCOM.SHUTTER_STATE = 0;
    event("DCOM");
    event("read");   // nothing sent: the records hold
    EXPECT_EQ(POSCOM.IFLAG(1), 1);
    // This text is sent to the controller, so every motor's position and the shutter state become
    // unknown.
    event("IO1;");
    for (int m = 1; m <= NMOTORS_MAX; ++m) EXPECT_EQ(POSCOM.IFLAG(m), 0) << m;
    EXPECT_EQ(SHUTCOM.SHUTTER_STATE, SHUTTER_UNKNOWN);
}

TEST_F(DirectComm, RunsInSupervisorModeAndNotInDummyMode) {
    sim::ScriptedPeer peer(pty, "\r", [](const std::string&) { return sim::silence(); });
    // RUN_MODE -1 lets DCOM run; RUN_MODE 0 below leaves no pending DCOM command.
    RUNCOM.RUN_MODE = -1;
    event("DCOM");
    event("PP");
    EXPECT_TRUE(peer.wait_for_lines(1, 2000));
    event("exit");
    RUNCOM.RUN_MODE = 0;
    event("DCOM");
    EXPECT_EQ(FLOWCOM.PENDING_CMD, 0);
    EXPECT_TRUE(shown().size() == 1);   // only the supervisor-mode line of PP
}

}  // namespace
