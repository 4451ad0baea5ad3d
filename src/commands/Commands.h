// Operator commands: the handlers the dispatcher calls for the command words
// of the operator, with their pending-input codes.
//
// Handlers take no arguments.  They read FLOWCOM.STRINGIN (the argument text
// of the command word, or the whole answer line while their code is pending)
// and FLOWCOM.PENDING_CMD; a handler called while PENDING_CMD does not hold
// its own code starts its dialogue afresh.
#pragma once

#include <cstdint>

#include "state/real_views.h"

namespace kelvor {

// --- cell, orientation matrix, angles and transformations -----------------
//
//   code  word  handler
//    17   CELL  GETCELL      new cell; UB := its B matrix
//    18   OM    ENTOM        new UB typed row by row
//    38   UBIM  UBIMPORT     UB typed, then turned by a preset transformation
//    48   UBEX  UBEXPORT     UB shown turned back by a preset (nothing changed)
//    20   COM   RUN_CALCOM   UB from two list reflections
//     1   CALC  ANGCAL       setting angles of a reflection
//    21   TRAN  RUN_TRANS    transformation of cell, UB and list indices

void GETCELL();
void ENTOM();
void UBIMPORT();
void UBEXPORT();
void RUN_CALCOM();
void ANGCAL();
void RUN_TRANS();

// The orientation matrix of list entries N1 and N2 (valid entry numbers)
// indexed by the columns of IH (IH(i,k) = IH[(k-1)*3 + (i-1)]).  ANGOBS and
// ANGCALC: the angle between the two reflections observed and calculated
// from B, degrees.  IERR 0 and UBNEW set, or 1 with the reason written.
void CALCOM(int32_t N1, int32_t N2, const int32_t IH[6], float& ANGOBS, float& ANGCALC, int32_t& IERR,
            Mat3Ref UBNEW);

// --- motors, counting and the list -------------------------------------------
//
//   code  word  handler
//     2   MOT   MOTORU       one motor to a target
//    55   FIX   RUN_FIX      a motor fixed or freed; the fixed motors listed
//    36   GOTO  GOTO_ANGLES  the four circles to a typed setting
//     -   COUN  COUNTER      five seconds' count at the present setting
//    22   FILT  FILTER       a filter number passed to the controller
//    23   HALF  HALF_SLITS   a half-slit position passed to the controller
//    25   VIEW  RUN_VIEW     the crystal's viewing positions for the telescope
//     4   DVLS  DRIVE_LIST   the circles to a list entry's angles
//     3   LDMT  MTINIT       a motor told its present position
//    15   INDX  GETIDX       the indices at a typed setting

void MOTORU();
void RUN_FIX();
void GOTO_ANGLES();
void COUNTER();
void FILTER();
void HALF_SLITS();
void RUN_VIEW();
void DRIVE_LIST();
void MTINIT();
void GETIDX();

// VIEW's own dialogue state back to its start (a dropped dialogue).
void reset_view_dialogue();

// --- notes and the plot text -------------------------------------------------
//
//    28   NOTE  RUN_NOTE     free text into the experiment log until EXIT
//    99   TEST  TEST         character size of the scan plot's text

void RUN_NOTE();
void TEST();

// --- cell and matrix from the list: indexing and the refinements of the cell
//
//    31   INDC  INDXC          orientation matrix from a trial cell: the
//                              tolerances, the search, then keep or restore
//    16   CLSQ  RUN_LSVEC      cell and matrix refined in a crystal system
//                              chosen as argument or from the menu
//    19   TLSQ  RUN_TTHREFINE  cell refined to the 2theta values in a crystal
//                              system chosen from the menu

void INDXC();
void RUN_LSVEC();
void RUN_TTHREFINE();

// --- searches, step-and-dwell, photographs and demonstrations ---------------
//
//    41   SRCH  RUN_SEARCH   grid peak search: its parameters, plan and run
//    43   CONE  RUN_CONE     cone search for a second reflection
//    45   STEP  RUN_STEP     one motor stepped, dwelling at each position
//    46   PHOT  PHOTO_SCAN   rotation photograph at the photo position
//    47   CALP  INPUT_PHOTO  2theta and chi from the spacing of film spots
//    27   DEMO  RUN_DEMO     demonstration cycles

void RUN_SEARCH();
void RUN_CONE();
void RUN_STEP();
void PHOTO_SCAN();
void INPUT_PHOTO();
void RUN_DEMO();

// --- profile and reciprocal-space scans, re-centring of the list -------------
//
//    26   PROF  PROFST       profile scan about the present position
//    37   SCAN  RUN_SCANHKL  line scan in reciprocal space
//    54   RMAP  RUN_RMAP     grid map in reciprocal space
//    30   REF   RUN_REFINE   every list entry in use centred again
// Their answers are kept for the next use; the resets only end a dialogue.

void PROFST();
void RUN_SCANHKL();
void RUN_RMAP();
void RUN_REFINE();
void reset_prof_dialogue();
void reset_rspace_dialogues();
void reset_refine_dialogue();

}  // namespace kelvor
