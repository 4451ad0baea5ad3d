// SET: the settings the operator changes while working, one option word
// after SET and a dialogue on the following lines (pending-input code 24).
//
// Options built so far: MATFILE (choose or create the experiment) and
// DATFILE (choose the reflection data file).  The other options (TITLE,
// WAVE, CENTRE, DEVICE, DATA, LOG, FIT) come with their own dialogues; until
// then they are answered " OPTION NOT RECOGNISED".
#pragma once

namespace kelvor {

void RUN_SET();
// Forgets the option under way, so the next line is a new command.
void reset_set_dialogue();

}  // namespace kelvor
