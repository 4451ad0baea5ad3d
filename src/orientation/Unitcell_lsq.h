// Least-squares refinement of the orientation matrix from the reflections
// of the list that are flagged for use.
#pragma once

#include <cstdint>

#include "state/real_views.h"

namespace kelvor {

// UB := the unweighted least-squares matrix that takes the rounded indices of
// the used list entries to their observed reciprocal vectors; then CELL and B
// from it, the experiment file saved, and with four or more reflections the
// standard uncertainties in ESDCELL.  IQUIET 0 writes the residual table, the
// matrix, the cell and the uncertainties; any other value writes only the
// failure lines.  A fit that cannot give a matrix (too few reflections,
// co-planar indices or observed vectors) changes and saves nothing.
void LSQ(int32_t IQUIET);

// Nearest integer, halves away from zero, kept as a real so that no index
// read from a file can overflow an integer conversion.
float nearest_index(float x);

}  // namespace kelvor
