// The command table and the pending-input table.  A later handler plugs in
// by taking the place of nullptr in its rows.
#include "centering/CENTER.h"
#include "centering/LOAD.h"
#include "centering/Zref_dialogues.h"
#include "commands/Commands.h"
#include "instrument/controller/Comm.h"
#include "instrument/Drive.h"
#include "instrument/Drive_fixed.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Drive_step.h"
#include "instrument/Drive_wait.h"
#include "datacollection/Datacol.h"
#include "orientation/UBCALCS.h"
#include "orientation/Unitcell_lsq.h"
#include "reflections/LAUE.h"
#include "reflections/MATFILE.h"
#include "reflections/REFLECTION_LIST.h"
#include "shell/DISPLAY_show.h"
#include "kit/DISPLAY.h"
#include "shell/KLVR_DISP.h"
#include "shell/MACRO.h"
#include "shell/SETUP.h"
#include "state/kelvor.h"

namespace kelvor {

namespace {

using R = RunRule;
using G = PendingGroup;

// HELP receives MENU, the word list that words() copies from COMMANDS, so the help text lists the
// commands in the same order as the table rows.
void help() { HELP(MENU, NMENU); }

// DRIV: the four circles to the commanded setting; unreachable angles are
// reported.
void drive_to_cangl() {
    // DRIVEP writes its outcome into this local status, and the value is dropped on return. Any
    // report of an unreachable setting therefore comes from DRIVEP itself, not from this handler.
    int32_t status = 0;
    DRIVEP(1, status);
}

// ZERO: like the zero drive of the searches, but a setting of zeros that
// cannot be reached is reported rather than passed over in silence.
void zero_command() {
    // The commanded setting is overwritten before the drive. After ZERO, CANGL holds zeros, so a
    // later DRIV goes back to zero until something sets CANGL again.
    ANGCOM.CANGL.fill(0.0f);
    int32_t status = 0;
    DRIVEP(1, status);
}

// LSQ refines with its report shown, then saves the experiment in every case.
void run_lsq() {
    // The refinement runs first so that the experiment file written next holds the state LSQ
    // leaves behind.
    LSQ(0);
    WRITE_MATFILE();
}

// Row order is the menu order: MENU[i] is always COMMANDS[i].word. Words are padded to four
// characters, for example "OM  " and "DC I". A nullptr handler appears only with R::exit or
// R::discontinued. The RunRule decides in which run modes a row may run, for example R::mode1 or
// R::not_dummy for DCOM.
constexpr CommandRow COMMANDS[NMENU] = {
    {"HELP", help, R::always},
    {"EXIT", nullptr, R::exit},
    {"CELL", GETCELL, R::always},
    {"OM  ", ENTOM, R::always},
    {"COM ", RUN_CALCOM, R::always},
    {"CALC", ANGCAL, R::always},
    {"DRIV", drive_to_cangl, R::mode1},
    {"DC I", RUN_INTEGR, R::mode1},
    {"MOT ", MOTORU, R::mode1},
    {"SET ", RUN_SET, R::always},
    {"CNTR", CNTR_two_sided, R::mode1},
    {"INDX", GETIDX, R::always},
    {"DC S", RUN_INTALL, R::mode1},
    {"LDMT", MTINIT, R::mode1},
    {"OPSH", ONBEAM, R::mode1},
    {"CLSH", OFBEAM, R::mode1},
    {"DEL ", DELETE_LIST, R::always},
    {"INH ", INSERT_HKL, R::always},
    {"INA ", INSERT_ANGLES, R::always},
    {"REF ", RUN_REFINE, R::mode1},
    {"AUTO", nullptr, R::discontinued},
    {"LSQ ", run_lsq, R::always},
    {"LIST", DISPLAY_LIST, R::always},
    {"TRAN", RUN_TRANS, R::always},
    {"IND ", INSERT_HKL_ANGLES, R::always},
    {"SRCH", RUN_SEARCH, R::mode1},
    {"ZREF", RUN_ZREF, R::mode1},
    {"HALT", STPALL, R::mode1},
    {"PROF", PROFST, R::mode1},
    {"USE ", USE_LIST, R::always},
    {"INDL", INDEX_LIST, R::always},
    {"CONE", RUN_CONE, R::mode1},
    {"DC P", RUN_PSI, R::mode1},
    {"PRNT", nullptr, R::discontinued},
    {"CLSQ", RUN_LSVEC, R::always},
    {"CENT", CNTR_one_sided, R::mode1},
    {"ANGL", ANGLETABLE, R::always},
    {"DC L", RUN_INTLIST, R::mode1},
    {"SORT", SORT_LIST, R::always},
    {"BRAV", nullptr, R::discontinued},
    {"NOTE", RUN_NOTE, R::always},
    {"GRID", nullptr, R::discontinued},
    {"CALI", nullptr, R::discontinued},
    {"DVLS", DRIVE_LIST, R::mode1},
    {"POW ", nullptr, R::discontinued},
    {"ZERO", zero_command, R::mode1},
    {"VIEW", RUN_VIEW, R::mode1},
    {"SCAN", RUN_SCANHKL, R::mode1},
    {"INDC", INDXC, R::always},
    {"FACE", nullptr, R::discontinued},
    {"CPOS", READ_INTERFACE, R::mode1},
    {"PARK", PARK, R::mode1},
    {"PHOT", PHOTO_SCAN, R::mode1},
    {"CALP", INPUT_PHOTO, R::always},
    {"FILT", FILTER, R::filter},
    {"HALF", HALF_SLITS, R::half_slits},
    {"LOG ", nullptr, R::discontinued},
    {"TLSQ", RUN_TTHREFINE, R::always},
    {"COUN", COUNTER, R::mode1},
    {"DCOM", DIRECT_COMM, R::not_dummy},
    {"DEMO", RUN_DEMO, R::mode1},
    {"PROM", DISPLAY_UB, R::always},
    {"OMIT", OMIT_LIST, R::always},
    {"SHOW", SHOW, R::always},
    {"TEST", TEST, R::always},
    {"GOTO", GOTO_ANGLES, R::mode1},
    {"UBIM", UBIMPORT, R::always},
    {"FREF", SEARCH_REFERENCE, R::mode1},
    {"INL ", INSERT_LAUE, R::always},
    {"ZREM", RUN_ZREF_MULTI, R::mode1},
    {"CEN8", RUN_CEN8, R::mode1},
    {"PMAT", PRINT_MATRICES, R::always},
    {"STEP", RUN_STEP, R::mode1},
    {"UBEX", UBEXPORT, R::always},
    {"MACR", RUN_MACRO, R::always},
    {"LOAD", RUN_LOAD, R::always},
    {"EQUI", RUN_EQUI, R::always},
    {"DELT", DISPLAY_DELTAD, R::always},
    {"DC T", RUN_DCTEST, R::always},
    {"RMAP", RUN_RMAP, R::mode1},
    {"FIX ", RUN_FIX, R::mode1},
};

// Maps a waiting dialogue to the handler that takes the next input line. The group (A or B) is
// passed on with the row. The last field is the reset routine of a dialogue that keeps its own
// state, and nullptr where there is none. One handler may serve several entries: INDL and INDL_HKL
// both resume INDEX_LIST. CNTR resumes through CNTR_answer rather than the CNTR_two_sided entry
// point of the command table. Commands with no row here, such as HELP or ZERO, take no later line
// through this table.
constexpr PendingRow PENDING[] = {
    {pending::CALC, ANGCAL, G::A, nullptr},
    {pending::MOT, MOTORU, G::B, nullptr},
    {pending::LDMT, MTINIT, G::B, nullptr},
    {pending::DVLS, DRIVE_LIST, G::B, nullptr},
    {pending::CNTR, CNTR_answer, G::B, nullptr},   // the form of the first call is kept
    {pending::DCOM, DIRECT_COMM, G::B, nullptr},
    {pending::INH, INSERT_HKL, G::A, nullptr},
    {pending::INA, INSERT_ANGLES, G::A, nullptr},
    {pending::IND, INSERT_HKL_ANGLES, G::A, nullptr},
    {pending::DEL, DELETE_LIST, G::A, nullptr},
    {pending::USE, USE_LIST, G::A, nullptr},
    {pending::OMIT, OMIT_LIST, G::A, nullptr},
    {pending::INDL, INDEX_LIST, G::A, nullptr},
    {pending::INDL_HKL, INDEX_LIST, G::A, nullptr},
    {pending::INDX, GETIDX, G::A, nullptr},
    {pending::CLSQ, RUN_LSVEC, G::A, nullptr},
    {pending::CELL, GETCELL, G::A, nullptr},
    {pending::OM, ENTOM, G::A, nullptr},
    {pending::TLSQ, RUN_TTHREFINE, G::A, nullptr},
    {pending::COM, RUN_CALCOM, G::A, nullptr},
    {pending::TRAN, RUN_TRANS, G::A, nullptr},
    {pending::FILT, FILTER, G::B, nullptr},
    {pending::HALF, HALF_SLITS, G::B, nullptr},
    {pending::SET, RUN_SET, G::A, reset_set_dialogue},
    {pending::VIEW, RUN_VIEW, G::B, reset_view_dialogue},
    {pending::PROF, PROFST, G::B, reset_prof_dialogue},
    {pending::DEMO, RUN_DEMO, G::B, nullptr},
    {pending::NOTE, RUN_NOTE, G::A, nullptr},
    {pending::ZREF, RUN_ZREF, G::B, reset_zref_dialogue},
    {pending::REF, RUN_REFINE, G::B, reset_refine_dialogue},
    {pending::INDC, INDXC, G::A, nullptr},
    {pending::DC_S, RUN_INTALL, G::B, reset_intall_dialogue},
    {pending::DC_I, RUN_INTEGR, G::B, reset_integr_dialogue},
    {pending::DC_L, RUN_INTLIST, G::B, reset_intlist_dialogue},
    {pending::DC_P, RUN_PSI, G::B, reset_psi_dialogue},
    {pending::GOTO, GOTO_ANGLES, G::B, nullptr},
    {pending::SCAN, RUN_SCANHKL, G::B, reset_rspace_dialogues},
    {pending::UBIM, UBIMPORT, G::A, nullptr},
    {pending::FREF, SEARCH_REFERENCE, G::B, nullptr},
    {pending::INL, INSERT_LAUE, G::A, nullptr},
    {pending::SRCH, RUN_SEARCH, G::B, nullptr},
    {pending::ZREM, RUN_ZREF_MULTI, G::B, reset_zref_multi_dialogue},
    {pending::CONE, RUN_CONE, G::B, nullptr},
    {pending::CEN8, RUN_CEN8, G::B, reset_cen8_dialogue},
    {pending::STEP, RUN_STEP, G::B, nullptr},
    {pending::PHOT, PHOTO_SCAN, G::B, nullptr},
    {pending::CALP, INPUT_PHOTO, G::A, nullptr},
    {pending::UBEX, UBEXPORT, G::A, nullptr},
    {pending::SORT, SORT_LIST, G::A, nullptr},
    {pending::LOAD, RUN_LOAD, G::A, reset_load_dialogue},
    {pending::EQUI, RUN_EQUI, G::A, nullptr},
    {pending::DC_T, RUN_DCTEST, G::A, reset_dctest_dialogue},
    {pending::RMAP, RUN_RMAP, G::B, reset_rspace_dialogues},
    {pending::FIX, RUN_FIX, G::B, nullptr},
    {pending::TEST, TEST, G::A, nullptr},
};

// Copies each row's word in row order. Each string_view points at a string literal held in
// COMMANDS, so it stays valid for the whole program.
constexpr std::array<std::string_view, NMENU> words() {
    std::array<std::string_view, NMENU> w{};
    // NMENU is used as an int bound, and std::array indexes with size_t, so the index is cast.
    // COMMANDS has exactly NMENU rows because of its declared size. Rows left out of the
    // initializer would be value-initialized with an empty word.
    for (int i = 0; i < NMENU; ++i) w[static_cast<size_t>(i)] = COMMANDS[i].word;
    return w;
}

}  // namespace

// Defined outside the unnamed namespace so other units can reach it. It is built once, at static
// initialization, from the words in COMMANDS.
const std::array<std::string_view, NMENU> MENU = words();

// The span views the static table, so it stays valid for the program's lifetime and always has
// NMENU rows.
std::span<const CommandRow> command_table() { return COMMANDS; }
// The length of the span is however many rows PENDING lists. There is no fixed count here, so a
// new waiting dialogue only needs one more row.
std::span<const PendingRow> pending_table() { return PENDING; }

}  // namespace kelvor
