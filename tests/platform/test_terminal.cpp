// The terminal front end over pipes: prompt before each read, type-ahead,
// end of input as the close request, Ctrl-C as the halt icon, timer ticks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/terminal_window.h"
#include "support/pipes.h"

using namespace kelvor::platform;

using kelvor::test::Pipes;

TEST(Terminal, LinesWithPromptAndEchoThenCloseAtEndOfInput) {
    Pipes p;
    TerminalWindow w(p.in[0], p.out[1], p.err[1]);
    p.type("HELP\n  ANGL 1 2\r\nlast");
    p.end_input();
    w.set_prompt("P>");
    w.set_console_status(STATUS_ACTIVE);
    ASSERT_EQ(w.wait_event(), CB_LINE);
    EXPECT_EQ(w.entered_line(), "HELP");
    w.set_console_status(STATUS_INACTIVE);
    w.append_line("answer");
    w.set_console_status(STATUS_ACTIVE);
    ASSERT_EQ(w.wait_event(), CB_LINE);
    EXPECT_EQ(w.entered_line(), "  ANGL 1 2");   // leading blanks kept, CR removed
    ASSERT_EQ(w.wait_event(), CB_LINE);
    EXPECT_EQ(w.entered_line(), "last");         // unterminated last line
    EXPECT_EQ(w.wait_event(), CB_CLOSE);
    EXPECT_EQ(w.wait_event(), CB_CLOSE);
    EXPECT_EQ(p.output(), "P>HELP\nanswer\nP>  ANGL 1 2\nP>last\n");
}

TEST(Terminal, QuestionsAfterEndOfInputAreNoExceptWhereYesIsAsked) {
    Pipes p;
    TerminalWindow w(p.in[0], p.out[1], p.err[1]);
    p.type("y\nn\n");
    p.end_input();
    EXPECT_EQ(w.yes_no_box("Create?", "KELVOR"), ANSWER_YES);
    EXPECT_NE(w.yes_no_box("Create?", "KELVOR"), ANSWER_YES);
    EXPECT_NE(w.yes_no_box("Create?", "KELVOR"), ANSWER_YES);
    EXPECT_EQ(w.yes_no_box("DO YOU WISH TO QUIT KELVOR?", "KELVOR", true), ANSWER_YES);
    w.error_box("Motor error", "KELVOR");
    EXPECT_EQ(p.errors(), "KELVOR ERROR: Motor error\n");
}

TEST(Terminal, CtrlCIsTheHaltIconOnlyWhileItIsActive) {
    Pipes p;
    TerminalWindow w(p.in[0], p.out[1], p.err[1]);
    w.set_timer(5, 990);
    raise(SIGINT);   // the program goes on: the handler only notes it
    w.set_halt_status(STATUS_ACTIVE);
    EXPECT_EQ(w.wait_event(), CB_HALT);
    EXPECT_EQ(w.wait_event(), 990);   // a halt is delivered once
    w.set_halt_status(STATUS_INACTIVE);
    raise(SIGINT);
    EXPECT_EQ(w.wait_event(), 990);
    w.set_timer(0, 0);
}

TEST(Terminal, TypeAheadWaitsUntilTheConsoleIsActive) {
    Pipes p;
    TerminalWindow w(p.in[0], p.out[1], p.err[1]);
    p.type("early\n");
    w.set_timer(5, 990);
    EXPECT_EQ(w.wait_event(), 990);   // console inactive: the line stays queued
    w.set_timer(0, 0);
    w.set_console_status(STATUS_ACTIVE);
    ASSERT_EQ(w.wait_event(), CB_LINE);
    EXPECT_EQ(w.entered_line(), "early");
}

TEST(Terminal, FileBrowserSplitsNameAndFolder) {
    Pipes p;
    TerminalWindow w(p.in[0], p.out[1], p.err[1]);
    p.type("sub/x.mat\n/abs/dir/y.mat\nnew.mat\n\n");
    p.end_input();
    FileChoice c = w.file_browser("Choose", "*.mat|Kelvor", "old.mat", "/work/exp/");
    EXPECT_EQ(c.name, "x.mat");
    EXPECT_EQ(c.dir, "/work/exp/sub");
    c = w.file_browser("Choose", "*.mat|Kelvor", "old.mat", "/work/exp");
    EXPECT_EQ(c.name, "y.mat");
    EXPECT_EQ(c.dir, "/abs/dir");
    c = w.file_browser("Choose", "*.mat|Kelvor", "", "/work/exp");
    EXPECT_EQ(c.name, "new.mat");
    EXPECT_EQ(c.dir, "/work/exp");
    c = w.file_browser("Choose", "*.mat|Kelvor", "", "/work/exp");
    EXPECT_EQ(c.name, "");   // blank cancels
}

TEST(Terminal, CloseRequestLeavesNobodyToAnswer) {
    // SIGTERM while the program asks (an experiment must be chosen): the
    // questions give up at once instead of being asked again for ever.
    Pipes p;
    TerminalWindow w(p.in[0], p.out[1], p.err[1]);
    p.type("typed after the request\n");
    EXPECT_FALSE(w.input_ended());
    raise(SIGTERM);
    EXPECT_TRUE(w.input_ended());
    EXPECT_EQ(w.file_browser("Choose", "*.mat|Kelvor", "", "/work/exp").name, "");
    EXPECT_NE(w.yes_no_box("Create?", "KELVOR"), ANSWER_YES);
    EXPECT_EQ(w.yes_no_box("DO YOU WISH TO QUIT KELVOR?", "KELVOR", true), ANSWER_YES);
    EXPECT_EQ(w.start_dialog(), 99);
    EXPECT_EQ(w.wait_event(), CB_CLOSE);
    // While the program waits for a motor the wait goes on ticking; the
    // request comes once it has ended.
    w.set_timer(5, 990);
    EXPECT_EQ(w.wait_event(), 990);
    w.set_timer(0, 0);
    EXPECT_EQ(w.wait_event(), CB_CLOSE);
}

TEST(Terminal, DialogFormChangesOnlyItsOwnControls) {
    Pipes p;
    TerminalWindow w(p.in[0], p.out[1], p.err[1]);
    DialogModel d(101);
    d.set_int(10, 3);
    d.set_enabled(11, false);
    int pressed = 0;
    d.on(20, [&pressed](DialogModel&, int) { ++pressed; });   // a button without a value
    p.type("77 5\n10 8\n11 9\n20\nOK\n");
    p.end_input();
    EXPECT_EQ(w.dialogs().show_modal(d), DIALOG_OK);
    EXPECT_EQ(d.controls().size(), 2u);   // no control 77 appeared
    EXPECT_EQ(d.get_int(10), 8);
    EXPECT_EQ(d.get_int(11), 0);          // disabled: unchanged
    EXPECT_EQ(pressed, 1);
}
