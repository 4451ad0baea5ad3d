/*
 * Wraps a crystal as the counter's rate function, reading motors 1 to 5 as tth, omega, chi, phi
 * and slit 5.
 */
#include "sim/crystal_counter.h"

namespace kelvor::sim {

RateFunction crystal_rate(const Crystal& crystal) {
    return [&crystal](const CounterView& v) {
        const auto& m = v.motors;
        return crystal.rate(Motors{m[0], m[1], m[2], m[3], m[4]}, v.shutter_open);
    };
}

}  // namespace kelvor::sim
