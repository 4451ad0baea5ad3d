/*
 * Keeps the wide-vector choice in a function-local static set from the processor's AVX2 support;
 * reset restores that, and use_wide_vectors can only lower it.
 */
#include "orientation/wide_vectors.h"

#include "state/reset.h"

namespace kelvor {

namespace {

bool processor_has_them() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool& wide() {
    static bool on = processor_has_them();
    return on;
}

[[maybe_unused]] const bool wide_registered = register_reset([] { wide() = processor_has_them(); });

}  // namespace

bool wide_vectors() { return wide(); }

void use_wide_vectors(bool on) { wide() = on && processor_has_them(); }

}  // namespace kelvor
