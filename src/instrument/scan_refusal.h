// Scans an interface does not run: the reason goes to the console as a
// warning and the caller gets a non-zero IERR, so that a scan never comes
// back as zero counts that look measured.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state/real_views.h"

namespace kelvor {

// The interface cannot run the scan at all (too many points, an axis it does
// not scan): the warning WHY and IERR 4.
inline constexpr int32_t SCAN_NOT_RUN = 4;
void refuse_scan(const std::string& why, int32_t& IERR);

// The setting where the scan would start or end is not reachable: IERR holds
// the limit code (1 outside the limits, 2 against the sample environment,
// 3 a circle is fixed), and "Scan refused: its WHERE ..." with the setting
// (program angles) is warned.
void refuse_scan_at(std::string_view where, RealsCref<4> setting, int32_t IERR);

// The limit test of the setting after the last step: true (with the warning
// and IERR set) when the scan may not run.
bool scan_end_refused(RealsCref<4> end_setting, int32_t& IERR);

}  // namespace kelvor
