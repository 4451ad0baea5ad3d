// SET: the settings the operator changes while working, one option word
// after SET and a dialogue on the following lines (pending-input code 24):
// TITLE, WAVE, CENTRE (or CENTER), DEVICE, DATA, MATFILE, DATFILE, LOG and
// FIT.  The experiment file is rewritten whenever a SET command ends.
#pragma once

namespace kelvor {

void RUN_SET();
// Forgets the option under way and puts every dialogue back to its first
// question, so the next line is a new command.
void reset_set_dialogue();

}  // namespace kelvor
