// kelvor_sim, the simulator started by hand: it names its pty in the line
// the program's KELVOR_COM<n> takes, answers there, and ends on SIGTERM.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "line_client.h"

namespace kelvor::test {
namespace {

// Runs the binary as a child with its stdout on a pipe. It takes the pty path from the export line
// for port 1 and speaks the SMC9000 protocol there. It then expects exit status 0 after SIGTERM.
TEST(KelvorSim, NamesItsPortAnswersThereAndEndsOnSigterm) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(KELVOR_SIM_BINARY, "kelvor_sim", "--profile", "DIFPROF_SMC9000.DAT", "--speedup", "100",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    FILE* from = ::fdopen(out[0], "r");
    std::string path;
    char buf[512];
    while (path.empty() && std::fgets(buf, sizeof buf, from)) {
        const std::string l = buf;
        // 19 is the length of "export KELVOR_COM1=", and the trailing newline is dropped.
        if (l.rfind("export KELVOR_COM1=", 0) == 0) path = l.substr(19, l.find('\n') - 19);
    }
    ASSERT_FALSE(path.empty());
    {
        // The client is closed at the end of this block, before the kill.
        LineClient line(path, "\r", "\r");
        EXPECT_EQ(line.ask("?S;"), "1:1;2:1;3:1;4:1;5:1;6:1;");
        // The acknowledge that the status reply expects.
        line.send("\x06");
        EXPECT_EQ(line.ask("?P1;"), "+0.0000deg;");
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::fclose(from);
}

}  // namespace
}  // namespace kelvor::test
