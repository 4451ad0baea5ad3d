/*
 * Serves wall time, monotonic milliseconds and sleeps from the system clocks unless a test has
 * installed replacement functions, which each call checks first. A registered pump turns a plain
 * sleep into short slices that call it.
 */
#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace kelvor::platform {

namespace {
std::function<WallTime()> g_wall;
std::function<int64_t()> g_mono;
std::function<void(int64_t)> g_sleep;
std::function<void()> g_pump;
constexpr int64_t PUMP_EVERY_MS = 15;
}  // namespace

WallTime wall_now() {
    if (g_wall) return g_wall();
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    WallTime w;
    w.year = tm.tm_year + 1900;
    w.month = tm.tm_mon + 1;
    w.day = tm.tm_mday;
    w.hour = tm.tm_hour;
    w.minute = tm.tm_min;
    w.second = tm.tm_sec;
    // Milliseconds are taken from the same time point as the seconds above, as the remainder of
    // its epoch count.
    w.millisecond = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return w;
}

int64_t monotonic_ms() {
    if (g_mono) return g_mono();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void sleep_ms(int64_t ms) {
    // Non-positive delays return at once, before any replacement sleeper sees them.
    if (ms <= 0) return;
    if (g_sleep) {
        g_sleep(ms);
        return;
    }
    if (!g_pump) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Pump first, then sleep the rest of the delay or PUMP_EVERY_MS, whichever is less; a 40 ms
    // sleep pumps at about 0, 15, 30 and 40 ms.
    for (;;) {
        g_pump();
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            end - now, std::chrono::milliseconds(PUMP_EVERY_MS)));
    }
}

void set_sleep_pump(std::function<void()> pump) { g_pump = std::move(pump); }

void set_wall_clock(std::function<WallTime()> f) { g_wall = std::move(f); }

void set_monotonic_clock(std::function<int64_t()> f, std::function<void(int64_t)> sleeper) {
    g_mono = std::move(f);
    g_sleep = std::move(sleeper);
}

}  // namespace kelvor::platform
