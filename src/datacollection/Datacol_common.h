// Pieces the collection commands and the scan of one reflection share:
// reading the answers, the psi settings of a reflection, the sequence numbers
// of a data file appended to, what a stop reports, and a few console lines.
#pragma once

#include <cstdint>
#include <string>

#include "state/array1.h"

namespace kelvor {

// The three questions' common prompts.
inline constexpr const char* PROMPT_CONTINUE = "Continue with these parameters <Y/N>?";
inline constexpr const char* PROMPT_ERROR = "Error on input, try again:";

// A collection that would keep nothing asks first: the line, the question
// (No by default), and the line when it is not started.
inline constexpr const char* NO_DATA_FILE_LINE =
    " No data file is chosen (SET DATF chooses one): the data would not be saved.";
inline constexpr const char* PROMPT_NO_DATA_FILE = "Collect without saving the data <Y/N><N>?";
inline constexpr const char* NOT_STARTED_LINE = " No data collected: choose a data file with SET DATF";

// The answer line as a yes/no: the first character of its first value is Y
// or y.  False in READABLE when the line cannot be read.
bool answer_is_yes(bool& readable);

// FH := 0 0 0, then up to three values read from the answer line.  False
// when the line cannot be read.
bool read_answer_indices(Arr1<float, 3>& FH);

// The psi settings of every reflection: one at psi 0 with the psi switch off,
// otherwise the integer part of SCAN(2) settings, SCAN(9) apart, centred on
// psi 0 (the first at -((count - 1) / 2) * SCAN(9)).
struct psi_settings {
    int32_t count = 1;
    float first = 0.0f;
    float step = 0.0f;
    // The psi of setting J (1 to count).
    float value(int32_t j) const { return first + static_cast<float>(j - 1) * step; }
    // The setting whose psi is PSI as a record holds it (4 decimals), 0 when
    // none is.
    int32_t setting_of(float psi) const;
};
psi_settings psi_settings_of_scan();

// Whether two psi values are the same setting's: a record holds psi to 4
// decimals.
bool same_psi(float a, float b);
// Whether two psi series have the same settings.
bool same_series(const psi_settings& a, const psi_settings& b);

// Refuses (with a line saying why, true returned) a psi series of fewer than
// one setting.
bool refuse_psi_series();

// The path of the data file chosen (SET DATF); empty when none is.
std::string data_file_path();

// When a data file is chosen and already holds records, ISEQ becomes one
// more than the highest sequence number in it (unless it is higher already),
// so that the records appended to the file never repeat a number.
void continue_data_file_numbering();

// "    :   h   k   l   Not collected"
std::string not_collected_line(int32_t h, int32_t k, int32_t l);

// While it lives a data collection runs: the last reflection written is
// forgotten at its start, and when the collection ends on an error (a halt
// included) the report of the stop names that reflection and the next one,
// the reflection in FH.
class collection_stop_watch {
public:
    explicit collection_stop_watch(bool measuring);
    ~collection_stop_watch();
    collection_stop_watch(const collection_stop_watch&) = delete;
    collection_stop_watch& operator=(const collection_stop_watch&) = delete;

private:
    bool measuring_;
};

// A reflection's record (or, without a data file, its line) is written.
void note_reflection_written(int32_t seq, const int32_t hkl[3]);

// 10 blanks and the 60 characters of the title.
std::string title_line();

}  // namespace kelvor
