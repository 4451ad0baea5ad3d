// Starting the built program from a test, whose process has threads (the
// simulators', gtest's, Asio's): between fork() and exec only calls that are
// safe after fork may be made, and a child that allocates there can hang for
// ever on a lock another thread held.  posix_spawn does the whole start
// safely; everything it needs is built here, before it.
#pragma once

#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace kelvor::test {

// Where the child's standard input, output and error come from.
struct ChildStdio {
    int in = -1, out = -1, err = -1;
};

// The environment as it stands, with the variables named in UNSET removed
// and the NAME=value entries of SET in place of those of the same name.
inline std::vector<std::string> environment_with(const std::vector<std::string>& set,
                                                 const std::vector<std::string>& unset = {}) {
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e, name = name_of(entry);
        bool drop = false;
        for (const std::string& u : unset) drop = drop || u == name;
        for (const std::string& s : set) drop = drop || name_of(s) == name;
        if (!drop) env.push_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

// Starts ARGS[0] with ARGS and STDIO; CLOSE are descriptors the child must
// not keep (the parent's ends of its pipes).  ENV, when given, is the whole
// environment.  Returns the child's pid, or -1.
inline pid_t spawn_program(const std::vector<std::string>& args, const ChildStdio& stdio,
                           const std::vector<int>& close = {}, const std::vector<std::string>* env = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (env) {
        for (const std::string& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int targets[3] = {0, 1, 2};
    const int sources[3] = {stdio.in, stdio.out, stdio.err};
    for (int i = 0; i < 3; ++i)
        if (sources[i] >= 0) posix_spawn_file_actions_adddup2(&actions, sources[i], targets[i]);
    std::vector<int> closed;
    auto close_once = [&](int fd) {
        if (fd <= 2) return;
        for (int c : closed)
            if (c == fd) return;
        closed.push_back(fd);
        posix_spawn_file_actions_addclose(&actions, fd);
    };
    for (int fd : sources) close_once(fd);
    for (int fd : close) close_once(fd);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

}  // namespace kelvor::test
