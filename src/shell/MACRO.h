// Macro files: prepared command lines (and the answers to their questions)
// run as if they were typed.  MACR chooses and opens the file; the
// dispatcher then takes its lines from GET_MACRO while MACROCOM.MACRO_ACTIVE
// is 1.
#pragma once

#include <string>

namespace kelvor {

void RUN_MACRO();                 // handler of MACR; ignores the text after the word
void GET_MACRO(std::string& line);  // next macro line, 80 columns; blank at the end of the file

}  // namespace kelvor
