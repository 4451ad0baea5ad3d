#include "orientation/work_ahead.h"

#include <sched.h>

#include <algorithm>
#include <atomic>

#include "state/reset.h"

namespace kelvor {

namespace {

constexpr unsigned MOST_THREADS = 8;
std::atomic<unsigned> chosen_threads{0};
[[maybe_unused]] const bool chosen_registered = register_reset([] { chosen_threads.store(0); });

// The processors the calling thread may run on (its affinity, which
// taskset, a container or a batch slot may hold to fewer than the machine
// has), or the machine's when it cannot be read.
unsigned usable_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return std::thread::hardware_concurrency();
    return static_cast<unsigned>(CPU_COUNT(&set));
}

}  // namespace

unsigned calculation_threads() {
    const unsigned chosen = chosen_threads.load();
    if (chosen != 0) return chosen;
    return std::clamp(usable_processors(), 1u, MOST_THREADS);
}

unsigned calculation_threads(size_t work, size_t worth) {
    const unsigned chosen = chosen_threads.load();
    if (chosen != 0) return chosen;
    return work < worth ? 1 : calculation_threads();
}

void use_calculation_threads(unsigned n) { chosen_threads.store(n); }

work_ahead::work_ahead(unsigned threads) {
    for (unsigned t = 1; t < threads; ++t) helpers_.emplace_back([this, t] { help(t); });
}

work_ahead::~work_ahead() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

size_t work_ahead::claimable() const {
    if (!active_ || stop_ || next_ >= count_) return count_;
    // The run's place among those held is free once the caller has taken
    // the whole run as many places before it (a short last run too).
    return next_ + run_ <= taken_ + ahead_ ? next_ : count_;
}

void work_ahead::finish_run(size_t first, std::exception_ptr failure) {
    // Under the lock.
    finished_[(first / run_) % finished_.size()] = first / run_ + 1;
    if (failure && !failure_) failure_ = failure;
    if (failure) stop_ = true;
}

void work_ahead::work_next(unsigned thread, std::unique_lock<std::mutex>& lock) {
    const size_t first = next_;
    const size_t last = std::min(first + run_, count_);
    next_ = last;
    const work_fn& work = *work_;
    lock.unlock();
    std::exception_ptr failure;
    try {
        work(thread, first, last);
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    finish_run(first, failure);
}

void work_ahead::help(unsigned thread) {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return quit_ || claimable() < count_; });
        if (quit_) return;
        ++busy_;
        work_next(thread, lock);
        --busy_;
        done_.notify_all();
    }
}

void work_ahead::run(size_t count, size_t run, size_t ahead, const work_fn& work, const take_fn& take) {
    run = std::max<size_t>(run, 1);
    ahead = std::max(ahead / run, size_t{1}) * run;
    {
        const std::lock_guard lock(mutex_);
        count_ = count;
        run_ = run;
        ahead_ = ahead;
        next_ = 0;
        taken_ = 0;
        stop_ = false;
        failure_ = nullptr;
        finished_.assign(ahead / run, 0);
        work_ = &work;
        active_ = true;
    }
    wake_.notify_all();

    std::unique_lock lock(mutex_);
    // Without TAKE, the caller only sees each run done.
    const size_t step = take ? 1 : run;
    for (size_t item = 0; item < count && !failure_; item += step) {
        const size_t number = item / run;
        while (finished_[number % finished_.size()] != number + 1 && !failure_) {
            // Rather than wait, the caller works a run itself.
            if (claimable() < count_) {
                work_next(0, lock);
            } else {
                done_.wait(lock);
            }
        }
        if (failure_) break;
        if (!take) continue;
        lock.unlock();
        bool go_on = false;
        try {
            go_on = take(item);
        } catch (...) {
            lock.lock();
            failure_ = std::current_exception();
            break;
        }
        lock.lock();
        taken_ = item + 1;
        if (!go_on) {
            stop_ = true;
            break;
        }
        // A run's worth of room more: the helpers may go on.
        if (taken_ % run_ == 0 && claimable() < count_) wake_.notify_all();
    }
    stop_ = true;
    done_.wait(lock, [&] { return busy_ == 0; });
    active_ = false;
    work_ = nullptr;
    if (failure_) {
        const std::exception_ptr failure = failure_;
        failure_ = nullptr;
        lock.unlock();
        std::rethrow_exception(failure);
    }
}

void work_ahead::for_each(size_t count, size_t run, const work_fn& work) {
    run = std::max<size_t>(run, 1);
    this->run(count, run, (count + run - 1) / run * run, work, take_fn{});
}

}  // namespace kelvor
