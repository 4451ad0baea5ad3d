/*
 * Keeps two registries of function pointers, one of resets and one of installers, and puts the
 * program back to its start. reset_program first gives every global record its default value and
 * closes both log files, then runs each registered reset and then each installer, each list in
 * registration order. Both registries are function-local statics, so they are built at their first
 * use, even when that use is a registration made during the static initialization of another file.
 */
#include "state/all.h"
#include "state/log_files.h"

#include <vector>

namespace kelvor {

namespace {

// Registered resets, kept in the order they were registered.
std::vector<void (*)()>& resets() {
    static std::vector<void (*)()> r;
    return r;
}

std::vector<void (*)()>& installers() {
    static std::vector<void (*)()> r;
    return r;
}

}  // namespace

// Returns true so that a caller can bind the call to a namespace-scope const bool, which makes the
// registration run during static initialization.
bool register_reset(void (*reset)()) {
    resets().push_back(reset);
    return true;
}

bool register_installer(void (*install)()) {
    installers().push_back(install);
    return true;
}

void reset_program() {
    reset_all_state();
    // By index: a state kept inside a function registers its reset at its
    // first use, which may be a reset of this loop.
    for (size_t i = 0; i < resets().size(); ++i) resets()[i]();
    // Installers run after every reset, because the resets empty the link tables that the
    // installers fill again.
    for (size_t i = 0; i < installers().size(); ++i) installers()[i]();
}

// Each assignment replaces a record with a value-initialized one, so its members take their
// default member initializers, for example the blank axis names of MNAMCOM rather than zeros.
void reset_all_state() {
    FLOWCOM = FLOWCOM_t{};
    RUNCOM = RUNCOM_t{};
    MACROCOM = MACROCOM_t{};
    LOGCOM = LOGCOM_t{};
    FILECOM = FILECOM_t{};
    WIDCOM = WIDCOM_t{};
    GRIDCOM = GRIDCOM_t{};
    PLOTCOM = PLOTCOM_t{};
    CHARCOM = CHARCOM_t{};
    IDENTCOM = IDENTCOM_t{};
    LISTCOM = LISTCOM_t{};
    UBCOM = UBCOM_t{};
    WAVECOM = WAVECOM_t{};
    ANGCOM = ANGCOM_t{};
    CENTCOM = CENTCOM_t{};
    TRANCOM = TRANCOM_t{};
    MOTCOM = MOTCOM_t{};
    PARKCOM = PARKCOM_t{};
    MNAMCOM = MNAMCOM_t{};
    SCANCOM = SCANCOM_t{};
    GONCOM = GONCOM_t{};
    CTRLCOM = CTRLCOM_t{};
    MONOCOM = MONOCOM_t{};
    POSCOM = POSCOM_t{};
    DEVCOM = DEVCOM_t{};
    PORTCOM = PORTCOM_t{};
    DRIVECOM = DRIVECOM_t{};
    SHUTCOM = SHUTCOM_t{};
    STOPCOM = STOPCOM_t{};
    PHOTOCOM = PHOTOCOM_t{};
    SEARCH_PARMS = SEARCH_PARMS_t{};
    DCCOM = DCCOM_t{};
    SYMCOM = SYMCOM_t{};
    LAUECOM = LAUECOM_t{};
    LSQCOM = LSQCOM_t{};
    IPOINTCOM = IPOINTCOM_t{};
    FITCOM = FITCOM_t{};
    SHOWDATA_GLOBALS = SHOWDATA_GLOBALS_t{};
    // After the close, the next entry written to either log opens its file again.
    log_files.install.close();
    log_files.experiment.close();
}

}  // namespace kelvor
