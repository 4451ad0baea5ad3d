// The layout grid of the main window: every place and size is given in
// units of 32 by 24 pixels.
#pragma once

namespace kelvor::platform::qt {

inline constexpr int GRID_COL = 32;
inline constexpr int GRID_ROW = 24;

}  // namespace kelvor::platform::qt
