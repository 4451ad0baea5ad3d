// The terminal front end over pipes: prompt before each read, type-ahead,
// end of input as the close request, Ctrl-C as the halt icon, timer ticks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit/FILES.h"
#include "platform/terminal_window.h"
#include "support/pipes.h"
#include "support/test_env.h"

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

// The question that the end of the input brings at the prompt starts on a
// line of its own, within the terminal's 80 columns.
TEST(Terminal, QuestionAtTheEndOfInputStandsUnderThePrompt) {
    const std::string questions[] = {"DO YOU WISH TO QUIT KELVOR?",
                                     "DO YOU WISH TO QUIT KELVOR WITHOUT PARKING THE DIFFRACTOMETER?"};
    for (const std::string& q : questions) {
        Pipes p;
        TerminalWindow w(p.in[0], p.out[1], p.err[1]);
        p.end_input();
        w.set_prompt("16-DEC-26:09:55:KELVOR>");
        w.set_console_status(STATUS_ACTIVE);
        ASSERT_EQ(w.wait_event(), CB_CLOSE);
        EXPECT_EQ(w.yes_no_box(q, "KELVOR", true), ANSWER_YES);
        const std::string question = "KELVOR: " + q + " [Y/N] ";
        EXPECT_LE(question.size(), 80u);
        EXPECT_EQ(p.output(), "16-DEC-26:09:55:KELVOR>\n" + question + "\n");
    }
}

// A word longer than a line (a path) in a box's line stands whole on a
// line of its own, for the terminal to wrap: no blank is put into it.
TEST(Terminal, APathLongerThanALineStandsWhole) {
    const std::string path = "/home/operator/kelvor/experiments/2026-12/high-pressure/crystal_17/run_0042/frames/";
    ASSERT_GT(path.size(), 80u);
    Pipes p;
    TerminalWindow w(p.in[0], p.out[1], p.err[1]);
    w.error_box("Cannot open " + path + " for writing", "KELVOR");
    w.notice_box(path, "KELVOR");
    EXPECT_EQ(p.errors(), "KELVOR ERROR: Cannot open\n" + path + "\n   for writing\n");
    EXPECT_EQ(p.output(), "KELVOR:\n" + path + "\n");
}

// An error stands once on the screen: the error box's stand-in on the
// standard error, wherever that goes, and no console line.
TEST(Terminal, AnErrorIsShownOnceAsItsBoxLine) {
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "standard error on the console" : "standard error apart");
        Pipes p;
        kelvor::test::Env env;
        set_window(std::make_unique<TerminalWindow>(p.in[0], p.out[1], shared ? p.out[1] : p.err[1]));
        kelvor::ERRORLOG("Motor did not move");
        window().error_box("Program ended", "KELVOR");
        const std::string boxes = "KELVOR ERROR: Motor did not move\nKELVOR ERROR: Program ended\n";
        EXPECT_EQ(p.output(), shared ? boxes : "");
        if (!shared) {
            EXPECT_EQ(p.errors(), boxes);
        }
    }
}

// A box's line wider than the console is broken between words into lines
// of 80 columns at most, each continuation indented; the logs keep the
// error's text whole on one line.  A line that fits stays as it is.
TEST(Terminal, ABoxWiderThanTheConsoleIsBrokenBetweenWords) {
    const std::string lost =
        "The serial line to the controller on COM1 (/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0) "
        "was lost: the port hung up or its device failed";
    Pipes p;
    kelvor::test::Env env;
    set_window(std::make_unique<TerminalWindow>(p.in[0], p.out[1], p.err[1]));
    kelvor::ERRORLOG(lost);
    window().info_box(std::string(70, 'x'), "KELVOR");
    EXPECT_EQ(p.errors(),
              "KELVOR ERROR: The serial line to the controller on COM1\n"
              "   (/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0) was lost:\n"
              "   the port hung up or its device failed\n");
    EXPECT_EQ(p.output(), "KELVOR: " + std::string(70, 'x') + "\n");
    const std::vector<std::string> install = env.install_log(), experiment = env.experiment_log();
    EXPECT_NE(std::find(install.begin(), install.end(), lost), install.end());
    EXPECT_NE(std::find(experiment.begin(), experiment.end(), lost), experiment.end());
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

TEST(Terminal, FileChooserListsTheFolderFilesOfItsPatternThenTheOfferedName) {
    namespace fs = std::filesystem;
    const kelvor::test::TempDir tmp;
    const fs::path dir = tmp.path();
    fs::create_directories(dir / "sub.mat");
    for (const char* n : {"b.mat", "a.mat", ".hidden.mat", "notes.txt", "c.MAT"}) std::ofstream(dir / n) << "x\n";
    Pipes p;
    TerminalWindow w(p.in[0], p.out[1], p.err[1]);
    p.type("\n\n\n");
    p.end_input();
    EXPECT_EQ(w.file_browser("Choose", "*.mat|Kelvor", "old.mat", dir.string()).name, "old.mat");
    const std::string shown = p.output();
    // Only regular files that match, by name; the offered name after them.
    const size_t list = shown.find("  files (*.mat):  a.mat  b.mat\n");
    ASSERT_NE(list, std::string::npos) << shown;
    EXPECT_LT(list, shown.find("  offered: old.mat"));
    EXPECT_EQ(shown.find("notes.txt"), std::string::npos);
    EXPECT_EQ(shown.find("hidden"), std::string::npos);
    EXPECT_EQ(shown.find("sub.mat"), std::string::npos);
    // The first pattern of the filter is the chooser's; "*.*" takes any name with a dot.
    w.file_browser("Choose", "*.*|All Files|*.mat|Kelvor", "", dir.string());
    EXPECT_NE(p.output().find("  files (*.*):  a.mat  b.mat  c.MAT  notes.txt\n"), std::string::npos);
    w.file_browser("Choose", "*.lst|List File", "", dir.string());
    EXPECT_NE(p.output().find("  files (*.lst): none\n"), std::string::npos);
}

TEST(Terminal, FileChooserRowsOfManyNamesStayWithinTheScreen) {
    namespace fs = std::filesystem;
    const kelvor::test::TempDir tmp;
    const fs::path dir = tmp.path();
    for (int i = 0; i < 40; ++i) std::ofstream(dir / ("experiment_" + std::to_string(100 + i) + ".mat")) << "x\n";
    Pipes p;
    TerminalWindow w(p.in[0], p.out[1], p.err[1]);
    p.type("\n");
    p.end_input();
    w.file_browser("Choose", "*.mat|Kelvor", "", dir.string());
    const std::string shown = p.output();
    int names = 0;
    for (size_t b = 0, e; (e = shown.find('\n', b)) != std::string::npos; b = e + 1) {
        const std::string line = shown.substr(b, e - b);
        EXPECT_LE(line.size(), 79u) << line;
        for (size_t k = line.find("experiment_"); k != std::string::npos; k = line.find("experiment_", k + 1)) ++names;
    }
    EXPECT_EQ(names, 40);
}

TEST(Terminal, CloseRequestLeavesNobodyToAnswer) {
    // SIGTERM while the program asks (an experiment must be chosen): the
    // questions give up at once instead of being asked again for ever, and
    // none is even put (before, each was printed, though nobody could
    // answer it).  The logs can name the signal.
    Pipes p;
    TerminalWindow w(p.in[0], p.out[1], p.err[1]);
    p.type("typed after the request\n");
    EXPECT_FALSE(w.input_ended());
    EXPECT_EQ(w.end_cause(), "");
    raise(SIGTERM);
    EXPECT_TRUE(w.input_ended());
    EXPECT_EQ(w.end_cause(), "SIGTERM");
    EXPECT_EQ(w.file_browser("Choose", "*.mat|Kelvor", "", "/work/exp").name, "");
    EXPECT_NE(w.yes_no_box("Create?", "KELVOR"), ANSWER_YES);
    EXPECT_EQ(w.yes_no_box("DO YOU WISH TO QUIT KELVOR?", "KELVOR", true), ANSWER_YES);
    EXPECT_EQ(w.start_dialog(), 99);
    const std::string shown = p.output();
    for (const char* q : {"Choose", "Create?", "DO YOU WISH", "Run mode"})
        EXPECT_EQ(shown.find(q), std::string::npos) << q << " in " << shown;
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

namespace {

// The slave side of a pseudo-terminal in its usual cooked mode, as an
// operator's terminal is: Ctrl-D on an empty line makes one read return
// nothing, and the terminal reads on afterwards.
struct Tty {
    int master = -1, slave = -1;
    std::string term;
    bool had_term = false;
    Tty() {
        EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        fcntl(master, F_SETFL, O_NONBLOCK);
        if (const char* t = std::getenv("TERM")) {
            had_term = true;
            term = t;
        }
        unsetenv("TERM");   // no status lines: only the console's own output
    }
    ~Tty() {
        if (had_term) setenv("TERM", term.c_str(), 1);
        close(master);
        close(slave);
    }
    void type(const std::string& s) { ASSERT_EQ(write(master, s.data(), s.size()), (ssize_t)s.size()); }
    std::string shown() {
        std::string s;
        char buf[1024];
        ssize_t n;
        while ((n = read(master, buf, sizeof buf)) > 0) s.append(buf, n);
        return s;
    }
};

}  // namespace

TEST(Terminal, CtrlDOnATerminalAsksAndWaitsForTheAnswer) {
    Tty t;
    TerminalWindow w(t.slave, t.slave, t.slave);
    w.set_prompt("P>");
    w.set_console_status(STATUS_ACTIVE);
    t.type("\x04");
    EXPECT_EQ(w.wait_event(), CB_CLOSE);
    EXPECT_FALSE(w.input_ended());
    // The quit question reads the answer typed after it: No.
    t.type("n\n");
    EXPECT_NE(w.yes_no_box("DO YOU WISH TO QUIT KELVOR?", "KELVOR", true), ANSWER_YES);
    // The console goes on reading.
    t.type("HELP\n");
    ASSERT_EQ(w.wait_event(), CB_LINE);
    EXPECT_EQ(w.entered_line(), "HELP");
    // Ctrl-D again, and Ctrl-D at the quit question: Yes.
    t.type("\x04");
    EXPECT_EQ(w.wait_event(), CB_CLOSE);
    t.type("\x04");
    EXPECT_EQ(w.yes_no_box("DO YOU WISH TO QUIT KELVOR?", "KELVOR", true), ANSWER_YES);
    // Ctrl-D after some typing hands the text on; a second one ends that
    // line, as Return would.
    t.type("LIST\x04\x04");
    ASSERT_EQ(w.wait_event(), CB_LINE);
    EXPECT_EQ(w.entered_line(), "LIST");
}

TEST(Terminal, FileChooserReturnTakesTheOfferedNameAWordOrCtrlDCancels) {
    Tty t;
    TerminalWindow w(t.slave, t.slave, t.slave);
    t.type("\n");
    FileChoice c = w.file_browser("Choose", "*.mat|Kelvor", "old.mat", "/work/exp/");
    EXPECT_EQ(c.name, "old.mat");
    EXPECT_EQ(c.dir, "/work/exp");
    EXPECT_NE(t.shown().find("file name (Return takes the offered name, CANCEL or Ctrl-D cancels): "),
              std::string::npos);
    t.type("cancel\n");
    EXPECT_EQ(w.file_browser("Choose", "*.mat|Kelvor", "old.mat", "/work/exp/").name, "");
    t.type("\x04");
    EXPECT_EQ(w.file_browser("Choose", "*.mat|Kelvor", "old.mat", "/work/exp/").name, "");
    EXPECT_FALSE(w.input_ended());   // a terminal is read on after Ctrl-D
    t.type("\n");
    EXPECT_EQ(w.file_browser("Choose", "*.mat|Kelvor", "", "/work/exp/").name, "");   // nothing offered
    EXPECT_NE(t.shown().find("file name (Return, CANCEL or Ctrl-D cancels): "), std::string::npos);
    t.type("new.mat\n");
    EXPECT_EQ(w.file_browser("Choose", "*.mat|Kelvor", "old.mat", "/work/exp/").name, "new.mat");
}
