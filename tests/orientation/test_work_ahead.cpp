// Work done on several threads ahead of a caller that takes it in order.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "orientation/wide_vectors.h"
#include "orientation/work_ahead.h"
#include "processors.h"
#include "state/reset.h"

namespace kelvor {
namespace {

// Each item's result is its own number squared, written where the caller
// looks for it (item modulo AHEAD); the caller checks it as it takes it.
struct squares {
    static constexpr size_t AHEAD = 12;
    std::vector<long> slot = std::vector<long>(AHEAD, -1);
    std::vector<size_t> taken;
    std::atomic<size_t> beyond{0};  // items worked before their place was free

    void work(size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) {
            if (slot[i % AHEAD] != -1) ++beyond;
            slot[i % AHEAD] = static_cast<long>(i * i);
        }
    }
    bool take(size_t i) {
        EXPECT_EQ(slot[i % AHEAD], static_cast<long>(i * i)) << i;
        slot[i % AHEAD] = -1;
        taken.push_back(i);
        return true;
    }
};

TEST(WorkAhead, TakesEveryItemInOrderWithinTheRoomAhead) {
    for (const unsigned threads : {1u, 2u, 5u})
        for (const size_t run : {1u, 3u, 4u}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, runs of " << run);
            work_ahead workers(threads);
            EXPECT_EQ(workers.threads(), threads);
            // Twice with the same threads: the second run starts clean.
            for (const size_t count : {size_t{1000}, size_t{37}}) {
                squares s;
                workers.run(count, run, squares::AHEAD,
                            [&](unsigned thread, size_t first, size_t last) {
                                EXPECT_LT(thread, threads);
                                s.work(first, last);
                            },
                            [&](size_t i) {
                                // A caller slower than the threads: they
                                // wait for room, the last short run too.
                                const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
                                while (std::chrono::steady_clock::now() < until) {
                                }
                                return s.take(i);
                            });
                ASSERT_EQ(s.taken.size(), count);
                for (size_t i = 0; i < count; ++i) EXPECT_EQ(s.taken[i], i);
                EXPECT_EQ(s.beyond.load(), 0u);
            }
        }
}

// Runs done at uneven speeds, the caller now behind and now ahead: a
// thread that takes up the short last run as soon as the caller's place
// lets it must wait until the run that shared its place is taken.
TEST(WorkAhead, TheShortLastRunWaitsForItsPlace) {
    const auto spin = [](int microseconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
        while (std::chrono::steady_clock::now() < until) {
        }
    };
    work_ahead workers(5);
    for (int round = 0; round < 300; ++round) {
        squares s;
        workers.run(
            37, 4, squares::AHEAD,
            [&](unsigned, size_t first, size_t last) {
                spin(static_cast<int>((first * 7 + static_cast<size_t>(round)) % 40));
                s.work(first, last);
            },
            [&](size_t i) {
                spin(static_cast<int>((i * 13 + static_cast<size_t>(round)) % 15));
                return s.take(i);
            });
        ASSERT_EQ(s.taken.size(), 37u) << round;
        ASSERT_EQ(s.beyond.load(), 0u) << round;
    }
}

TEST(WorkAhead, StopsWhenTheCallerHasEnoughAndLeavesNoWorkRunning) {
    work_ahead workers(4);
    std::atomic<int> running{0};
    std::vector<size_t> taken;
    workers.run(
        100000, 2, 64,
        [&](unsigned, size_t, size_t) {
            ++running;
            volatile long x = 0;
            for (int k = 0; k < 1000; ++k) x = x + k;
            --running;
        },
        [&](size_t i) {
            taken.push_back(i);
            return i < 40;
        });
    EXPECT_EQ(running.load(), 0);
    ASSERT_EQ(taken.size(), 41u);
    EXPECT_EQ(taken.back(), 40u);
}

TEST(WorkAhead, AFailingItemEndsTheRunWithItsException) {
    for (const unsigned threads : {1u, 3u}) {
        work_ahead workers(threads);
        std::vector<size_t> taken;
        EXPECT_THROW(workers.run(
                         500, 1, 16,
                         [&](unsigned, size_t first, size_t) {
                             if (first == 123) throw std::runtime_error("item 123");
                         },
                         [&](size_t i) {
                             taken.push_back(i);
                             return true;
                         }),
                     std::runtime_error);
        // Nothing at or after the failed item was taken, and the workers
        // serve a new run.
        EXPECT_LT(taken.size(), 124u);
        size_t count = 0;
        workers.run(10, 1, 4, [](unsigned, size_t, size_t) {}, [&](size_t) { return ++count > 0; });
        EXPECT_EQ(count, 10u);
    }
}

TEST(WorkAhead, AFailingTakeEndsTheRunOnceNoWorkIsRunning) {
    work_ahead workers(4);
    std::atomic<int> running{0}, late{0};
    std::atomic<bool> ended{false};
    EXPECT_THROW(workers.run(
                     100000, 2, 64,
                     [&](unsigned, size_t, size_t) {
                         ++running;
                         if (ended) ++late;
                         volatile long x = 0;
                         for (int k = 0; k < 1000; ++k) x = x + k;
                         --running;
                     },
                     [&](size_t i) {
                         if (i == 30) throw std::runtime_error("take 30");
                         return true;
                     }),
                 std::runtime_error);
    ended = true;
    EXPECT_EQ(running.load(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(late.load(), 0);
}

TEST(WorkAhead, ThreadsOfTheCalculationCanBeChosen) {
    use_calculation_threads(3);
    EXPECT_EQ(calculation_threads(), 3u);
    use_calculation_threads(0);
    EXPECT_GE(calculation_threads(), 1u);
    EXPECT_LE(calculation_threads(), 8u);
}

// The threads are those of the processors the program may run on, not
// those the machine has; a calculation too small to gain from helpers
// runs on its caller's thread, unless a test chose the threads.
TEST(WorkAhead, TheThreadsAreThoseOfTheProcessorsTheProgramMayRunOn) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const unsigned processors = static_cast<unsigned>(CPU_COUNT(&all));
    struct Case {
        int held;  // processors, 0: all
        unsigned threads, small, large;
    };
    const Case cases[] = {{1, 1, 1, 1}, {2, 2, 1, 2}, {0, std::min(processors, 8u), 1, std::min(processors, 8u)}};
    for (const Case& c : cases) {
        if (c.held > static_cast<int>(processors)) continue;
        SCOPED_TRACE(c.held);
        std::optional<test::held_to_processors> hold;
        if (c.held != 0) {
            hold.emplace(c.held);
            ASSERT_TRUE(hold->held());
        }
        EXPECT_EQ(calculation_threads(), c.threads);
        EXPECT_EQ(calculation_threads(999, 1000), c.small);
        EXPECT_EQ(calculation_threads(1000, 1000), c.large);
    }
    use_calculation_threads(3);
    EXPECT_EQ(calculation_threads(999, 1000), 3u);
    test::held_to_processors one(1);
    EXPECT_EQ(calculation_threads(), 3u);
    use_calculation_threads(0);
}

// Both are settings of the whole process: the program's reset puts them
// back, so that no test leaves them to the next.
TEST(WorkAhead, TheResetPutsTheThreadsAndTheWidthBack) {
    const unsigned threads = calculation_threads();
    const bool wide = wide_vectors();
    use_calculation_threads(threads + 3);
    use_wide_vectors(!wide);
    reset_program();
    EXPECT_EQ(calculation_threads(), threads);
    EXPECT_EQ(wide_vectors(), wide);
}

}  // namespace
}  // namespace kelvor
