#include "instrument/drivers/P4_motion.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "instrument/drivers/held_reply.h"
#include "state/reset.h"

namespace kelvor::p4_motion {

namespace {

std::array<double, 5> g_where{};   // 1-based: circles 1 to 4
double g_loaded_s = 0.0;
double g_moving_s = 0.0;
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
    g_moving_s = std::max(g_moving_s, g_loaded_s);
    g_loaded_s = 0.0;
}

void defined(int m, double value) {
    if (circle(m) && std::isfinite(value)) g_where[static_cast<size_t>(m)] = value;
}

void seen(int m, double value) { defined(m, value); }

void at_rest() { g_moving_s = 0.0; }

double seconds_in_motion() { return g_moving_s; }

void reset() {
    g_where.fill(0.0);
    g_loaded_s = 0.0;
    g_moving_s = 0.0;
}

}  // namespace kelvor::p4_motion
