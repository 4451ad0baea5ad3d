// Console output, messages and the two logs.  Every line meant for the
// operator goes through these routines; texts are passed without padding
// (trailing blanks are removed before anything is written).
#pragma once

#include <string>
#include <string_view>

namespace kelvor {

void WRITE_OUT(std::string_view text);        // console + experiment log (80 columns)
void WRITE_OUT_CR(int n);                     // n blank lines
void WRITE_OUT_LONG(std::string_view ltext);  // cut into 80-character lines
void WRITE_TERM(std::string_view text);       // console only
void MESSAGE(std::string_view text);          // console + both logs
void WARNING(std::string_view wtext);         // highlighted header and text, both logs
void ERRORLOG(std::string_view etext);        // both logs, error box, IFATAL = 1, macro ends
void INSTLOG(std::string_view text);          // install log entry (blank line, stamp, text)
void USERLOG(std::string_view text);          // experiment log line

// Paths of the two logs as they are now.
std::string install_log_path();
std::string experiment_log_path();

}  // namespace kelvor
