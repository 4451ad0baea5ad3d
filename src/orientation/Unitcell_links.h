// The displays that the refinements and the indexing call, and their save of
// the experiment.  The displays live in a later unit of the shell, which
// installs them at start; until then a call does nothing.  The cell display
// shares the link of OMTOB.
#pragma once

#include "orientation/Unitcell.h"
#include "reflections/MATFILE.h"

namespace kelvor {

struct refine_links_t {
    void (*display_ub)() = nullptr;        // DISPLAY_UB
    void (*display_cell_esd)() = nullptr;  // DISPLAY_CELL_ESD
};
extern refine_links_t refine_links;

inline void show_ub() {
    if (refine_links.display_ub) refine_links.display_ub();
}
inline void show_cell() {
    if (unitcell_links.display_cell) unitcell_links.display_cell();
}
inline void show_cell_esd() {
    if (refine_links.display_cell_esd) refine_links.display_cell_esd();
}
inline void save_experiment() {
    if (unitcell_links.write_matfile) unitcell_links.write_matfile();
}

}  // namespace kelvor
