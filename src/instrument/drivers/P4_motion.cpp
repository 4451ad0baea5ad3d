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
// Whole turns by which the interface's own count of each circle stands
// above where the program has it (the count = where + 360 x turns).
std::array<double, 5> g_turns{};
std::array<bool, 5> g_count_known{};
std::array<double, 5> g_reported{};
bool g_report_current = false;   // no move started since the last answered query
double g_loaded_s = 0.0;
double g_moving_s = 0.0;
int64_t g_started_ms = 0;   // when the longest of the moves under way started (serial_now_ms)
bool g_unanswered = false;
[[maybe_unused]] const bool motion_registered = register_reset(reset);

bool circle(int m) { return m >= 1 && m <= 4; }

// What a target's field (F8.3) carries.
constexpr double FIELD_LOW = -999.0;
constexpr double FIELD_HIGH = 9999.0;
constexpr double TURN = 360.0;

double count_of(size_t i) { return g_where[i] + TURN * g_turns[i]; }

// A position reported within a turn: the count keeps the whole turns
// nearest where it stood.
void keep_count_near(size_t i, double value) {
    g_turns[i] = std::round((count_of(i) - value) / TURN);
    g_where[i] = value;
}

// The count is COUNT while the program has the circle at VALUE.
void count_is(size_t i, double value, double count) {
    g_turns[i] = std::round((count - value) / TURN);
    g_where[i] = value;
    g_count_known[i] = true;
}

}  // namespace

double where(int m) { return circle(m) ? g_where[static_cast<size_t>(m)] : 0.0; }

double target_value(int m, double target) {
    if (!circle(m) || !std::isfinite(target)) return target;
    double v = target + TURN * g_turns[static_cast<size_t>(m)];
    // A count wound beyond what the field carries is brought back by whole
    // turns: that move takes the long way round, and is reckoned so.
    while (v > FIELD_HIGH) v -= TURN;
    while (v < FIELD_LOW) v += TURN;
    return v;
}

void loaded(int m, double target) {
    if (!circle(m) || !std::isfinite(target)) return;
    const size_t i = static_cast<size_t>(m);
    const double to = target_value(m, target);
    // The travel the interface makes: from its own count to the value sent.
    g_loaded_s = std::max(g_loaded_s, travel_seconds(m, to - count_of(i)));
    g_turns[i] = std::round((to - target) / TURN);
    g_where[i] = target;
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
    g_report_current = false;
}

void defined(int m, double value, double whole) {
    if (!circle(m) || !std::isfinite(value) || !std::isfinite(whole)) return;
    count_is(static_cast<size_t>(m), value, whole + (value - std::floor(value)));
}

void seen(int m, double value) {
    if (circle(m) && std::isfinite(value)) keep_count_near(static_cast<size_t>(m), value);
}

void reported(int m, double value) {
    if (!circle(m) || !std::isfinite(value)) return;
    g_reported[static_cast<size_t>(m)] = value;
    g_report_current = true;
}

bool count_known(int m) { return circle(m) && g_count_known[static_cast<size_t>(m)]; }

bool report_current(int m, double& value) {
    if (!circle(m) || !g_report_current) return false;
    value = g_reported[static_cast<size_t>(m)];
    return true;
}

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
    g_turns.fill(0.0);
    g_count_known.fill(false);
    g_reported.fill(0.0);
    g_report_current = false;
    g_loaded_s = 0.0;
    g_moving_s = 0.0;
    g_started_ms = 0;
    g_unanswered = false;
}

}  // namespace kelvor::p4_motion
