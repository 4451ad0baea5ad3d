// The built kelvor on the terminal, with its input from a pipe: the start,
// commands, a dialogue, a macro, EXIT, and the ways a start can fail.  The
// clock cannot be fixed in another process, so dates and times are masked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "sim/pty_kit.h"
#include "support/spawn.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

struct RunResult {
    int status = -1;   // exit status, or -1 when it did not end normally
    std::string out, err;
};

// Runs the built program with `args` after the binary path and feeds it `input` on standard input.
// It then collects standard output and standard error until both reach end-of-file or a 60-second
// deadline passes, and reaps the child. When the pipes or the start fail, it returns a default
// RunResult, so the status is -1 and both texts are empty.
RunResult run_kelvor(const std::vector<std::string>& args, const std::string& input) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    std::vector<std::string> argv{KELVOR_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = kelvor::test::spawn_program(argv, {in[0], out[1], err[1]}, {in[1], out[0], err[0]});
    if (pid < 0) {
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        ADD_FAILURE() << "kelvor could not be started";
        return {};
    }
    // The parent closes the child's ends of the three pipes. If it kept `out[1]` or `err[1]` open,
    // those pipes would never reach end-of-file, and the loop below would run until the deadline.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // The script is far smaller than a pipe's buffer.
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE();
    // Closing the write end is how the run ends its input: after the script's last line the
    // program reads end-of-file. EndOfInputIsTheCloseRequestAndTheNextStartOffersTheExperiment
    // depends on this.
    close(in[1]);

    RunResult r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool out_open = true, err_open = true;
    // Both streams are drained together, so a program that fills one pipe's buffer while the test
    // waits on the other cannot stall the run.
    while (out_open || err_open) {
        struct pollfd p[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        // The 500 ms timeout returns control regularly, so the deadline is checked even while the
        // program prints nothing.
        if (poll(p, 2, 500) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP is handled like POLLIN because the read then returns 0, which marks the
            // stream closed. A stream already closed stays in the poll set, and its repeated
            // 0-byte reads only set the flag again.
            if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            const ssize_t n = read(p[i].fd, buf, sizeof buf);
            // A read of 0 (end-of-file) or below 0 (error) both end that stream.
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            } else {
                (i == 0 ? out_open : err_open) = false;
            }
        }
        // The deadline is checked after every round. The program is killed only when it has not
        // closed both streams within 60 seconds, and the partial output goes into the failure
        // message.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "kelvor did not end; its output so far:\n" << r.out << "\n-- and its errors:\n" << r.err;
            break;
        }
    }
    close(out[0]);
    close(err[0]);
    int ws = 0;
    // `waitpid` also reaps a killed child. After SIGKILL, WIFEXITED is false, so the status
    // becomes -1 and never matches an expected exit code.
    waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return r;
}

// Dates and times replaced: "14-DEC-26:09:34:" becomes "DD-MON-YY:hh:mm:".
std::string mask(const std::string& line) {
    // The pattern matches the stamp that starts each prompt: two digits, three capitals, two
    // digits, then two two-digit fields each followed by a colon. Making it static compiles it
    // once for all calls.
    static const std::regex stamp(R"(\d\d-[A-Z]{3}-\d\d:\d\d:\d\d:)");
    return std::regex_replace(line, stamp, "DD-MON-YY:hh:mm:");
}

// Splits on '\n' and masks each line. A final newline adds no empty last line, but an empty line
// inside the text is kept. For example, "a\n\nb\n" gives {"a", "", "b"}, and "a\nb" gives {"a",
// "b"}.
Lines split_masked(const std::string& text) {
    Lines out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(mask(text.substr(pos, nl - pos)));
        pos = nl + 1;
    }
    return out;
}

Lines masked_file(const fs::path& p) {
    Lines out;
    for (const std::string& l : kelvor::test::read_lines(p)) out.push_back(mask(l));
    return out;
}

// Every expected line occurs, in this order (other lines may stand between).
void expect_in_order(const Lines& lines, const Lines& expected, const char* what) {
    // `at` is the index just past the previous match, so each expected line is searched only after
    // it. A line expected twice must therefore occur twice. Only the first miss is reported.
    size_t at = 0;
    for (const std::string& e : expected) {
        auto it = std::find(lines.begin() + static_cast<long>(at), lines.end(), e);
        if (it == lines.end()) {
            ADD_FAILURE() << what << ": missing, or out of order: '" << e << "'";
            return;
        }
        at = static_cast<size_t>(it - lines.begin()) + 1;
    }
}

// Counts whole-line matches only; a line that merely contains `text` does not count.
size_t count(const Lines& lines, const std::string& text) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

// The install log's entries: each an empty line, a stamp and the text.
// Standard error with each box's continuation lines (indented by three
// blanks) joined again to the line they continue.
std::string boxes_joined(std::string err) {
    // Each newline followed by three blanks becomes one blank. The search resumes at the inserted
    // blank, so joins never overlap. For example, "A\n   B\n   C" becomes "A B C". Any indentation
    // beyond three blanks stays in the joined text.
    for (size_t p = err.find("\n   "); p != std::string::npos; p = err.find("\n   ", p)) err.replace(p, 4, " ");
    return err;
}

// Reads the log in groups of three lines. It checks that each group's first line is empty and its
// second is a stamp with two blanks before the time, and keeps the third. A trailing partial group
// is skipped by the loop and reported by the size check. An empty log yields no entries.
Lines install_entries(const fs::path& dir) {
    const Lines l = kelvor::test::read_lines(dir / "kelvor.log");
    Lines out;
    static const std::regex stamp(R"(\d\d-[A-Z]{3}-\d\d  :\d\d:\d\d:\d\d)");
    for (size_t i = 0; i + 2 < l.size(); i += 3) {
        EXPECT_EQ(l[i], "");
        EXPECT_TRUE(std::regex_match(l[i + 1], stamp)) << l[i + 1];
        out.push_back(l[i + 2]);
    }
    EXPECT_EQ(l.size() % 3, 0u);
    return out;
}

// The system directory is the last argument. StartUpEndings relies on this to find each case's
// install log.
std::vector<std::string> dummy_args(const fs::path& dir) {
    return {"--console", "--mode", "dummy", "--system-dir", dir.string()};
}

// The leading blank belongs to the text, so the console's "KELVOR: " + TERMINATION shows two
// blanks after the colon.
const std::string TERMINATION = " Normal program termination";

// COM1 of the profile is a pseudo-terminal in every run: supervisor mode
// opens it.
class ProgramRun : public ::testing::Test {
protected:
    // Each test gets its own copy of the fixture profile. The constructor body runs after all
    // members are built, so `tmp` already exists here.
    ProgramRun() { fs::copy_file(fs::path(KELVOR_FIXTURES_DIR) / "shell" / "DIFPROF.DAT", dir() / "DIFPROF.DAT"); }
    const fs::path& dir() const { return tmp.path(); }
    kelvor::test::TempDir tmp;
    kelvor::sim::PtyPair pty;
    // `com` is declared after `pty`, so the pseudo-terminal exists before its slave path is read,
    // and the override is destroyed before the pseudo-terminal.
    kelvor::sim::ComPortOverride com{1, pty.slave_path()};
};

}  // namespace

TEST_F(ProgramRun, DummyModeSessionWithDialogueMacroAndExit) {
    // The macro's empty middle line is echoed as the bare MACRO> prompt and makes the program wait
    // for a typed line, which the script supplies as "go on".
    std::ofstream(dir() / "m.txt") << "list\n\npow\n";
    const std::string script =
        "crystal\n"   // the experiment file's browser
        "Y\n"         // create it
        "HELP\n"
        "xyzq\n"
        "AUTO\n"
        "INH\n"
        "1 0 0\n"
        "\n"          // ends the INH dialogue
        "MACR\n"
        "m.txt\n"     // the macro file's browser
        "go on\n"     // Return after the macro's blank line
        "EXIT\n";
    const RunResult r = run_kelvor(dummy_args(dir()), script);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    const Lines out = split_masked(r.out);
    const std::string indent(20, ' ');
    // The first six lines are checked exactly, not just in order: the banner must open the output
    // with nothing before it.
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(Lines(out.begin(), out.begin() + 6),
              (Lines{" ", " ", indent + "KELVOR2014 Diffractometer Control Program",
                     indent + "      BASE VERSION OF 9Rariz2024", " ", " "}));
    // Prompts are compared after masking, so P and M carry the mask's text in place of the stamp.
    const std::string P = "DD-MON-YY:hh:mm:DMKELVOR>";
    const std::string M = "DD-MON-YY:hh:mm:MACRO>";
    expect_in_order(out,
                    {"VERSION FOR Test diffractometer", "Using VIRTUAL Diffractometer.",
                     "No operations on actual machine hardware will be permitted", "SUCCESSFULLY OPENED MAT FILE:",
                     P + "HELP", " The Following commands are available:", "   DELT   DC T   RMAP   FIX",
                     P + "xyzq", "Unknown command", P + "AUTO", "The command AUTO has been discontinued", P + "INH",
                     "INH: Enter h,k,l>1 0 0", "INH: Enter h,k,l>", P + "MACR", M + "list", M, P + "go on",
                     M + "pow", "The command POW  has been discontinued", P + "EXIT",
                     "KELVOR: " + TERMINATION},
                    "console");
    // Only "xyzq" may be unknown. Had "1 0 0" been read as a command instead of as INH's answer,
    // there would be two.
    EXPECT_EQ(count(out, "Unknown command"), 1u);   // "1 0 0" was INH's answer
    EXPECT_EQ(out.back(), "KELVOR: " + TERMINATION);

    // The install log holds exactly these five entries and nothing from the session itself.
    EXPECT_EQ(install_entries(dir()),
              (Lines{"Starting Program Version of 9Rariz2024", "VERSION FOR Test diffractometer",
                     "Using VIRTUAL Diffractometer.", "No operations on actual machine hardware will be permitted",
                     TERMINATION}));

    // The experiment log follows the console except for the start-up lines and the typed "go on",
    // which the console echoes but the log leaves out.
    const Lines log = masked_file(dir() / "crystal.LOG");
    expect_in_order(log,
                    {"SUCCESSFULLY OPENED MAT FILE:", P + "HELP", " The Following commands are available:", P + "xyzq",
                     "Unknown command", P + "AUTO", "The command AUTO has been discontinued", P + "INH",
                     "INH: Enter h,k,l>1 0 0", "INH: Enter h,k,l>", P + "MACR", M + "list", M, M + "pow",
                     "The command POW  has been discontinued", P + "EXIT"},
                    "experiment log");
    EXPECT_EQ(count(log, "Using VIRTUAL Diffractometer."), 0u);   // start-up lines: console and install log
    for (const std::string& l : log) EXPECT_EQ(l.find("go on"), std::string::npos) << "read during the pause";
    EXPECT_FALSE(fs::exists(dir() / "KELVOR_TEMP.LOG"));
    // The save file holds the experiment name, then the directory with a trailing '/'.
    EXPECT_EQ(kelvor::test::read_lines(dir() / "oldparm.sav"), (Lines{"crystal", dir().string() + "/"}));
}

TEST_F(ProgramRun, EndOfInputIsTheCloseRequestAndTheNextStartOffersTheExperiment) {
    // The input ends after HELP, so end-of-file arrives while the program waits at its next
    // prompt.
    const RunResult first = run_kelvor(dummy_args(dir()), "crystal\nY\nHELP\n");
    EXPECT_EQ(first.status, 0);
    const Lines out = split_masked(first.out);
    ASSERT_GE(out.size(), 3u);
    // The question starts on a line of its own, under the prompt it came at.
    EXPECT_EQ(out[out.size() - 3], "DD-MON-YY:hh:mm:DMKELVOR>");
    EXPECT_EQ(out[out.size() - 2], "KELVOR: DO YOU WISH TO QUIT KELVOR? [Y/N] ");
    EXPECT_EQ(out.back(), "KELVOR: " + TERMINATION);
    EXPECT_EQ(install_entries(dir()).back(), TERMINATION);

    // The save file brings the same experiment back; no question this time.
    const RunResult second = run_kelvor(dummy_args(dir()), "crystal\nEXIT\n");
    EXPECT_EQ(second.status, 0);
    const Lines out2 = split_masked(second.out);
    expect_in_order(out2, {"  offered: crystal.mat", "SUCCESSFULLY OPENED MAT FILE:", "DD-MON-YY:hh:mm:DMKELVOR>EXIT"},
                    "second start");
    // The create question is searched in the raw output, so even a partial line would count.
    EXPECT_EQ(second.out.find("Do you wish to create"), std::string::npos);
}

TEST_F(ProgramRun, StartUpEndings) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string in_out, in_err;   // texts that must appear
        bool terminated;              // " Normal program termination" logged
    };
    // `bare` is a subdirectory of the profile's directory, so only the profile's absence
    // distinguishes this case from a normal start.
    const fs::path bare = dir() / "bare";   // a program directory without a profile
    fs::create_directory(bare);
    // Every case shares `dir()` except "no profile" and "no program directory". A case with no
    // `--mode` reaches the start dialog, where "C" cancels. That start ends with status 0, but no
    // termination is logged.
    const Case cases[] = {
        {"cancelled start dialog", {"--console", "--system-dir", dir().string()}, "C\n", 0, "Run mode:", "", false},
        {"no profile", dummy_args(bare), "", 1, "BASE VERSION OF",
         "KELVOR ERROR: ERROR OPENING DIFFRACTOMETER PROFILE FILE " + bare.string() +
             "/DIFPROF.DAT (the program directory is given with --system-dir DIR)",
         false},
        {"no program directory", dummy_args(dir() / "missing"), "", 1, " *****ERROR FINDING SYSTEM DIRECTORY NAME", "",
         false},
        // A choice that must be made, with nobody left to make it, ends the
        // program instead of asking for ever.
        // It is no normal end: nothing says so.
        {"input ended before an experiment was chosen", dummy_args(dir()), "", 1, " No experiment file was chosen",
         "", false},
        {"supervisor mode",
         {"--console", "--mode", "supervisor", "--system-dir", dir().string()},
         "crystal\nY\nHELP\nEXIT\n",
         0,
         "SUPERV>EXIT",
         "",
         true},
    };
    // Each case starts with no install log in `dir()`, so the termination count below belongs to
    // that case alone.
    for (const Case& c : cases) {
        fs::remove(dir() / "kelvor.log");
        const RunResult r = run_kelvor(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.what;
        // `find("")` returns 0, so an empty `in_out` or `in_err` checks nothing.
        EXPECT_NE(r.out.find(c.in_out), std::string::npos) << c.what << "\n" << r.out;
        // A long error text may be wrapped over indented continuation lines, so standard error is
        // joined before searching for the whole message.
        EXPECT_NE(boxes_joined(r.err).find(c.in_err), std::string::npos) << c.what << "\n" << r.err;
        // Nothing is saved while no experiment is open.
        EXPECT_EQ(r.out.find("WRITE_MATFILE FAILED"), std::string::npos) << c.what << "\n" << r.out;
        // The install log is read from the directory the case passed last, which is why
        // `dummy_args` ends with it.
        const Lines log = kelvor::test::read_lines((c.args.back() == dir().string() ? dir() : fs::path(c.args.back())) /
                                                   "kelvor.log");
        EXPECT_EQ(count(log, TERMINATION), c.terminated ? 1u : 0u) << c.what;
        // A failed start must not claim a normal end anywhere on the console.
        if (c.status != 0) {
            EXPECT_EQ(r.out.find(TERMINATION), std::string::npos) << c.what << "\n" << r.out;
        }
    }
}

// HELP and CELL are echoed at the SUPERV> prompt, but HELP's list is never printed. The one line
// expected to be unknown is "WXYZ".
TEST_F(ProgramRun, SupervisorModeIgnoresEveryWordButExit) {
    const RunResult r = run_kelvor({"--console", "--mode", "supervisor", "--system-dir", dir().string()},
                             "crystal\nY\nHELP\nCELL\nWXYZ\nEXIT\n");
    EXPECT_EQ(r.status, 0);
    const Lines out = split_masked(r.out);
    const std::string P = "DD-MON-YY:hh:mm:SUPERV>";
    expect_in_order(out,
                    {"SUPERVISOR MODE", "Only direct communcation with diffractometer using DCOM  will be permitted",
                     P + "HELP", P + "CELL", P + "WXYZ", "Unknown command", P + "EXIT", "KELVOR: " + TERMINATION},
                    "console");
    EXPECT_EQ(count(out, " The Following commands are available:"), 0u);
    // Leaving supervisor mode must not park the diffractometer.
    EXPECT_EQ(count(out, "Parking the diffractometer"), 0u);
}

TEST_F(ProgramRun, SupervisorModeExchangesDirectCommunicationLinesWithTheController) {
    // The peer on the pseudo-terminal's other end answers only the line "PP" and stays silent
    // otherwise. "read" and "exit" are words of the DCOM dialogue, not lines to transmit.
    kelvor::sim::ScriptedPeer peer(pty, "\r", [](const std::string& line) {
        return line == "PP" ? kelvor::sim::answer("OK PP") : kelvor::sim::silence();
    });
    const RunResult r = run_kelvor({"--console", "--mode", "supervisor", "--system-dir", dir().string()},
                                   "crystal\nY\nDCOM\nPP\nread\nexit\nEXIT\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const Lines out = split_masked(r.out);
    const std::string P = "DD-MON-YY:hh:mm:SUPERV>";
    const std::string T = "INPUT STRING TO BE TRANSMITTED>";
    // "PP" is reported as 2 characters and the reply "OK PP" as 5, matching the two strings'
    // lengths.
    expect_in_order(out,
                    {"     *****OPENING COMMUNICATIONS ON COM1:....please wait.....", "  Opened COM1:", P + "DCOM",
                     T + "PP", "  The  2 characters in alph are:      PP", T + "read",
                     "  Returned text of     5 characters:OK PP", T + "exit", P + "EXIT", "KELVOR: " + TERMINATION},
                    "console");
    // Only "PP" reached the controller: "read" fetched the reply, and "exit" left DCOM without
    // sending anything.
    EXPECT_EQ(peer.lines(), Lines{"PP"});
}

TEST_F(ProgramRun, ExampleProfileStartsAndAnswersHelp) {
    // The example profile replaces the fixture for this test only, hence `overwrite_existing`.
    fs::copy_file(fs::path(KELVOR_SOURCE_DIR) / "src" / "resources" / "DIFPROF.DAT", dir() / "DIFPROF.DAT",
                  fs::copy_options::overwrite_existing);
    const RunResult r = run_kelvor(dummy_args(dir()), "example\nY\nHELP\nEXIT\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The "*****" marker would start both profile messages and warnings, so its absence covers
    // both.
    EXPECT_EQ(r.out.find("*****"), std::string::npos) << r.out;   // no profile message, no warning
    EXPECT_NE(r.out.find(" The Following commands are available:"), std::string::npos);
}

// A profile line that cannot be read ends the start: its error stands once
// on the terminal, as the error box's line, and in both logs.
TEST_F(ProgramRun, AProfileErrorIsShownOnceAndLogged) {
    std::ifstream example(fs::path(KELVOR_SOURCE_DIR) / "src" / "resources" / "DIFPROF.DAT");
    std::ofstream profile(dir() / "DIFPROF.DAT", std::ios::trunc);
    // `rfind(prefix, 0) == 0` is a prefix test. Only lines starting with "GONCON" are swapped for
    // the unreadable value "1x3.0", and every other line is copied unchanged.
    for (std::string line; std::getline(example, line);)
        profile << (line.rfind("GONCON", 0) == 0 ? "GONCON     1x3.0     290.0" : line) << "\n";
    // The profile is closed before the run, so its buffered lines are on disk when the program
    // reads it.
    profile.close();
    // Empty input is enough, because the start ends at the profile before any question is asked.
    const RunResult r = run_kelvor(dummy_args(dir()), "");
    EXPECT_NE(r.status, 0);
    const std::string box = "KELVOR ERROR: ";
    const size_t at = r.err.find(box);
    ASSERT_NE(at, std::string::npos) << r.err;
    // The box's line within 80 columns, its continuations indented; the
    // logs hold the text whole.
    std::istringstream shown(r.err.substr(at));
    std::string first, line;
    std::getline(shown, first);
    EXPECT_LE(first.size(), 80u) << first;
    std::string text = first.substr(box.size());
    // Continuation lines begin with three blanks. Each one is appended after one blank in place of
    // its indentation, which rebuilds the text as the logs hold it.
    while (std::getline(shown, line) && line.rfind("   ", 0) == 0) {
        EXPECT_LE(line.size(), 80u) << line;
        text += " " + line.substr(3);
    }
    ASSERT_FALSE(text.empty());
    // The box's first line must not appear again after the box, so the error is shown only once.
    EXPECT_EQ(r.err.find(first, at + first.size()), std::string::npos) << r.err;
    // The first 40 characters are enough to catch the text on the console, even if only part of it
    // was printed there.
    EXPECT_EQ(r.out.find(text.substr(0, 40)), std::string::npos) << r.out;   // not on the console, even in part
    // No experiment was opened, so the experiment log is the temporary one, and it receives the
    // error too.
    expect_in_order(install_entries(dir()), {" **********ERROR**********", text}, "install log");
    expect_in_order(kelvor::test::read_lines(dir() / "KELVOR_TEMP.LOG"), {" **********ERROR**********", text},
                    "experiment log");
}

TEST_F(ProgramRun, LoadIntAsksForTheFileAndOffersToTryAgainOnTheTerminal) {
    const std::string fixture = std::string(KELVOR_FIXTURES_DIR) + "/centering/centred.int";
    // "missing.int" fails to open, "Y" accepts the offer to try again, and the fixture's full path
    // then succeeds.
    const RunResult r =
        run_kelvor(dummy_args(dir()), "crystal\nY\nLOAD INT\nmissing.int\nY\n" + fixture + "\nLIST\nEXIT\n");
    EXPECT_EQ(r.status, 0);
    const Lines out = split_masked(r.out);
    expect_in_order(out,
                    {"DD-MON-YY:hh:mm:DMKELVOR>LOAD INT", "SUCCESSFULLY OPENED INT FILE: centred.int",
                     "   20 REFLECTIONS READ FROM INT FILE", " And added  3 reflections to the reflection list"},
                    "console");
    // The file dialog appears on the terminal as a question carrying its title and filter list.
    EXPECT_NE(r.out.find("KELVOR: Open Int File (*.int|Int File|*.*|All Files)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Error opening file: Do you want to try again?"), std::string::npos) << r.out;
}

namespace {

// The typed lines of the README's walk-through, as the README writes them:
// the fenced block between its markers, a comment after " #", "(Return)"
// for an empty line and "(Return xN)" for N of them.
std::string readme_walk_through() {
    // A missing README gives an empty script, which the test's first assertion reports.
    std::ifstream f(fs::path(KELVOR_SOURCE_DIR) / "README.md");
    std::string line, script;
    bool in_block = false, seen = false;
    static const std::regex returns(R"(\(Return(?: x(\d+))?\))");
    while (std::getline(f, line)) {
        // Only the first marker matters; fenced blocks before it are ignored, and reading stops at
        // the end marker.
        if (line == "<!-- walk-through -->") {
            seen = true;
            continue;
        }
        if (!seen) continue;
        if (line == "<!-- end of walk-through -->") break;
        // Every fence line toggles `in_block`, so lines between two fenced blocks inside the
        // markers are skipped.
        if (line.rfind("```", 0) == 0) {
            in_block = !in_block;
            continue;
        }
        if (!in_block) continue;
        // Everything from the first " #" on is dropped, together with the blanks before it. A
        // typed line therefore cannot itself contain " #".
        if (const size_t hash = line.find(" #"); hash != std::string::npos) line.erase(hash);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::smatch m;
        if (std::regex_match(line, m, returns)) {
            // `regex_match` needs the whole line. "(Return)" adds one newline and "(Return x3)"
            // adds three. Group 1 matches only when a count is written.
            script += std::string(m[1].matched ? std::stoul(m[1].str()) : 1u, '\n');
        } else {
            script += line + "\n";
        }
    }
    return script;
}

}  // namespace

// The README's first experiment, typed as it stands, on the example profile.
TEST_F(ProgramRun, ReadmeWalkThroughRunsAsWritten) {
    fs::copy_file(fs::path(KELVOR_SOURCE_DIR) / "src" / "resources" / "DIFPROF.DAT", dir() / "DIFPROF.DAT",
                  fs::copy_options::overwrite_existing);
    const std::string script = readme_walk_through();
    // Both checks stop the test before the run if the markers or fences were not found as
    // expected, rather than running a script that means nothing.
    ASSERT_NE(script.find("SET WAVE\n"), std::string::npos) << script;
    ASSERT_NE(script.rfind("EXIT\n"), std::string::npos) << script;
    const RunResult r = run_kelvor(dummy_args(dir()), script);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const Lines out = split_masked(r.out);
    const std::string P = "DD-MON-YY:hh:mm:DMKELVOR>";
    expect_in_order(out,
                    {"SUCCESSFULLY OPENED MAT FILE:", P + "SET WAVE", "   Current wavelength is 0.710730", P + "CELL",
                     " Cell      5.43100   5.43100   5.43100  90.000  90.000  90.000  160.1915", P + "CALC",
                     " Calculated Angles:   13.015    0.000   35.264   45.000", P + "INH", P + "LIST",
                     "  1   1.0   1.0   1.0   13.015    0.000   35.264   45.000    0    1        0",
                     "  2   2.0   2.0   0.0   21.331    0.000    0.000   45.000    0    1        0",
                     P + "SET DATF", "SUCCESSFULLY OPENED DATA FILE: silicon.rfl", P + "SET DATA",
                     "    1:  3.00 to  20.00 degrees two-theta", P + "DC T",
                     "   1:   1   1   1 13.01  0.00   35.26   45.00", "                              ****END OF DATA****",
                     P + "EXIT", "KELVOR: " + TERMINATION},
                    "console");
    // Every line typed was an answer or a command: none is unknown or unreadable.
    EXPECT_EQ(count(out, "Unknown command"), 0u) << r.out;
    EXPECT_EQ(r.out.find("Error on input"), std::string::npos) << r.out;
    // The experiment file and its log stand beside each other.
    EXPECT_TRUE(fs::exists(dir() / "silicon.mat"));
    EXPECT_FALSE(kelvor::test::read_lines(dir() / "silicon.LOG").empty());
    EXPECT_EQ(kelvor::test::read_lines(dir() / "oldparm.sav").at(0), "silicon");
}
