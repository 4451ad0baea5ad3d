// The program's icons, drawn in code: the program icon, the decorative
// second icon of the main window and the halt icon.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace kelvor::platform::qt {

// A four-circle goniometer: the chi ring, the phi axis and the beam.
QIcon program_icon();
QPixmap program_pixmap(int size);

// A diffraction pattern: spots on a lattice around the direct beam.
QIcon pattern_icon();
QPixmap pattern_pixmap(int size);

// A red octagon with a white square: stop the instrument.
QIcon halt_icon();

}  // namespace kelvor::platform::qt
