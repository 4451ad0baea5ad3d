#include "instrument/drivers/P4_motion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "instrument/controller/serial_wait.h"
#include "instrument/drivers/held_reply.h"
#include "state/reset.h"

namespace kelvor::p4_motion {

namespace {

std::array<double, 5> g_where{};   // 1-based: circles 1 to 4
double g_loaded_s = 0.0;
double g_moving_s = 0.0;
int64_t g_started_ms = 0;   // when the longest of the moves under way started (serial_now_ms)
bool g_unanswered = false;
[[maybe_unused]] const bool motion_registered = register_reset(reset);

bool circle(int m) { return m >= 1 && m <= 4; }

}  // namespace

double where(int m) { return circle(m) ? g_where[static_cast<size_t>(m)] : 0.0; }

void loaded(int m, double target) {
    if (!circle(m) || !std::isfinite(target)) return;
    g_loaded_s = std::max(g_loaded_s, travel_seconds(m, target - g_where[static_cast<size_t>(m)]));
    g_where[static_cast<size_t>(m)] = target;
}

void started() {
    // A move that outlasts the one under way is the one to wait for.
    const int64_t now = serial_now_ms();
    const double left = g_moving_s - seconds_since_start();
    if (g_loaded_s > left) {
        g_moving_s = g_loaded_s;
        g_started_ms = now;
    }
    g_loaded_s = 0.0;
    g_unanswered = false;
}

void defined(int m, double value) {
    if (circle(m) && std::isfinite(value)) g_where[static_cast<size_t>(m)] = value;
}

void seen(int m, double value) { defined(m, value); }

void at_rest() {
    g_moving_s = 0.0;
    g_unanswered = false;
}

void query_unanswered() { g_unanswered = true; }

bool unanswered() { return g_unanswered; }

double seconds_in_motion() { return g_moving_s; }

double seconds_since_start() {
    if (g_moving_s <= 0.0) return 0.0;
    return static_cast<double>(serial_now_ms() - g_started_ms) / 1000.0;
}

void reset() {
    g_where.fill(0.0);
    g_loaded_s = 0.0;
    g_moving_s = 0.0;
    g_started_ms = 0;
    g_unanswered = false;
}

}  // namespace kelvor::p4_motion
