// Whether the indexing search works on eight 4-byte reals at a time (AVX2
// on x86-64) or on four (SSE2, which every x86-64 processor has); both give
// the same results.
#pragma once

namespace kelvor {

bool wide_vectors();

// For tests: ON = false keeps to four at a time on any processor; true
// goes back to what the processor has, as the program's reset does.
void use_wide_vectors(bool on);

}  // namespace kelvor
