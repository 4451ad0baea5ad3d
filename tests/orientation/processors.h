// Tests of how many threads a calculation runs on: the calling thread held
// to some of the processors, and the threads of the process counted.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace kelvor::test {

// The calling thread held to the first N of the processors it may run on
// (as taskset, a container or a batch slot holds a program) while it
// lives.
class held_to_processors {
public:
    explicit held_to_processors(int n) {
        sched_getaffinity(0, sizeof all_, &all_);
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int c = 0; c < CPU_SETSIZE && n > 0; ++c)
            if (CPU_ISSET(c, &all_)) {
                CPU_SET(c, &some);
                --n;
            }
        held_ = sched_setaffinity(0, sizeof some, &some) == 0;
    }
    ~held_to_processors() { sched_setaffinity(0, sizeof all_, &all_); }
    bool held() const { return held_; }

private:
    cpu_set_t all_;
    bool held_ = false;
};

// The most threads of the process at once while F runs, as a thread of
// its own sees them (itself among them), looking every fifth of a
// millisecond and at least once.  It may miss a thread that lives for
// less than that, never count one that does not exist.
template <class F>
int most_threads_while(F f) {
    std::atomic<bool> done{false};
    std::atomic<int> most{0};
    std::thread watcher([&] {
        do {
            int n = 0;
            for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
                (void)task;
                ++n;
            }
            most = std::max(most.load(), n);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        } while (!done);
    });
    f();
    done = true;
    watcher.join();
    return most;
}

}  // namespace kelvor::test
