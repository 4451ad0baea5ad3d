// Items of work done on a few threads ahead of the caller, who takes their
// results one after the other in their order: the order of what follows
// from them stays that of doing them one by one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvor {

// How many threads a long calculation works on: one for each processor
// the calling thread may run on, at most eight.
unsigned calculation_threads();
// The same for a calculation of WORK, where less than WORTH leaves
// helpers nothing to gain against the cost of starting and waking them:
// then the caller's thread alone.  A count chosen for tests holds
// whatever the work.
unsigned calculation_threads(size_t work, size_t worth);

// For tests: N threads (1: the caller's alone); 0 goes back to the
// processors'.  The program's reset goes back to them too.
void use_calculation_threads(unsigned n);

class work_ahead {
public:
    // THREADS in all, the caller's among them.
    explicit work_ahead(unsigned threads);
    ~work_ahead();
    work_ahead(const work_ahead&) = delete;
    work_ahead& operator=(const work_ahead&) = delete;

    unsigned threads() const { return static_cast<unsigned>(helpers_.size()) + 1; }

    // Works the items 0 to COUNT - 1 in runs of up to RUN consecutive ones,
    // each run by WORK(thread, first, last) on one of the threads (0 is the
    // caller's), never more than AHEAD items beyond the first not yet
    // taken; calls TAKE(item) for each item in order on the caller's thread
    // once its run is done, and stops after a TAKE that returns false.
    // When it returns, no WORK is running.  An exception from WORK or TAKE
    // comes out of run, after the others have stopped.
    using work_fn = std::function<void(unsigned, size_t, size_t)>;
    using take_fn = std::function<bool(size_t)>;
    void run(size_t count, size_t run, size_t ahead, const work_fn& work, const take_fn& take);

    // Works the items 0 to COUNT - 1 in runs of up to RUN as run does,
    // with nothing to take, and returns once all are done.
    void for_each(size_t count, size_t run, const work_fn& work);

private:
    void help(unsigned thread);
    // Under the lock: the first item of a run a thread may work now, or
    // COUNT when none.
    size_t claimable() const;
    void finish_run(size_t first, std::exception_ptr failure);
    // Under LOCK, which it lets go meanwhile: the next run claimed and
    // worked on THREAD.
    void work_next(unsigned thread, std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> helpers_;
    bool quit_ = false;
    bool active_ = false;
    bool stop_ = false;
    size_t count_ = 0, run_ = 1, ahead_ = 1;
    size_t next_ = 0;   // the first item no thread has claimed
    size_t taken_ = 0;  // items the caller has taken
    unsigned busy_ = 0; // helpers working
    std::vector<size_t> finished_;  // by run, modulo their number: the run's number + 1 once done
    std::exception_ptr failure_;
    const work_fn* work_ = nullptr;
};

}  // namespace kelvor
