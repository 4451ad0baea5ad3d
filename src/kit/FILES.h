// Console output, messages and the two logs.  Every line meant for the
// operator goes through these routines; texts are passed without padding
// (trailing blanks are removed before anything is written).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace kelvor {

// How a text longer than the console's 80 columns is shown there.  `fixed`:
// as the routine has it (WRITE_OUT_LONG and WARNING cut it at columns 80,
// 160 and 240, MESSAGE shows it in one line).  `words`: in lines of at most
// 80 columns broken between words (word_lines), for the program's own notes
// that name files, replies or numbers, so that none is cut in two.  The
// install log has the text whole either way.
enum class Wrap { fixed, words };

void WRITE_OUT(std::string_view text);        // console + experiment log (80 columns)
void WRITE_OUT_CR(int n);                     // n blank lines
void WRITE_OUT_LONG(std::string_view ltext, Wrap wrap = Wrap::fixed);   // lines of 80 columns at most
void WRITE_TERM(std::string_view text);       // console only
void MESSAGE(std::string_view text, Wrap wrap = Wrap::fixed);           // console + both logs
void WARNING(std::string_view wtext, Wrap wrap = Wrap::fixed);          // highlighted header and text, both logs
void ERRORLOG(std::string_view etext);        // both logs, error box, IFATAL = 1, macro ends
void LOGGED_WARNING(std::string_view wtext);  // header and text in both logs, not on the console
void INSTLOG(std::string_view text);          // install log entry (blank line, stamp, text)
void USERLOG(std::string_view text);          // experiment log line

// --- directories, the save file and the file choosers

// The program directory (profile, install log, save file) and the last
// experiment from the save file "oldparm.sav".  IERR 0 read from the save
// file, 2 defaults used ("KELVOR_TEMP" in the program directory), 1 no
// program directory (reported; the program ends).
void SET_DIRECTORY(int32_t& IERR);
// Takes the program directory from the command line in place of the
// executable's folder; an empty text restores the executable's folder.
void set_system_dir_override(std::string_view dir);

void WRITE_SAVEFILE();                 // ROOT_NAME and WORKING_DIR into "oldparm.sav"
void SET_DATFILE();                    // SET DATF: choose the reflection data file
void OPEN_LISTFILE(int32_t& ISTAT);    // DC L: choose and open the list file; ISTAT 1 open
// The list file OPEN_LISTFILE left open, read by list-based data collection,
// which closes it with close_list_file() when it has finished.
std::ifstream& list_file();
void close_list_file();
// The choosers' memories (last names shown, last list file) back to their
// start values; the list file is closed.
void reset_file_choosers();

// "offsets.sav" in the program directory: the profile's offsets as they
// were when the motors last stood parked.  Loading it fills
// STOPCOM.PARKED_OFFSETS (known only when the file reads whole); saving it
// writes the offsets now in force.
void load_parked_offsets();
void save_parked_offsets();

// Paths of the two logs as they are now.
std::string install_log_path();
std::string experiment_log_path();

}  // namespace kelvor
