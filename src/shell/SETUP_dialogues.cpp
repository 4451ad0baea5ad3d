// SET TITLE, WAVE, CENTRE, FIT and LOG.
#include "shell/SETUP_dialogues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "reflections/MATFILE.h"
#include "kit/DISPLAY.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "kit/option_words.h"
#include "kit/text_util.h"
#include "state/datacol.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/LOGCOM.h"
#include "state/newdif.h"
#include "state/reset.h"

namespace kelvor {

namespace {

// Step of SET TITLE, kept between calls: 0 before the option line has been handled, 1 while the
// new title is awaited.
int title_step = 0;
// Step of SET WAVE: 1 while the wavelengths are awaited, 2 while the intensity ratio is awaited;
// the ratio is asked only when two wavelengths are set.
int wave_step = 0;
float wave_ratio_before = 0.0f;   // the ratio a new first wavelength cleared
int center_step = 0;
int fit_step = 0;
int log_step = 0;
// Registering with the reset list returns every dialogue to its first question and forgets the
// remembered ratio whenever a reset runs; reset_set_dialogues clears the same values and also
// resets SET DEVICE.
[[maybe_unused]] const bool steps_registered = register_reset([] {
    title_step = wave_step = center_step = fit_step = log_step = 0;
    wave_ratio_before = 0.0f;
});

// Each formatted Line goes out as one text line through WRITE_OUT; blank writes one empty line
// between blocks.
void out(const Line& l) { WRITE_OUT(l.str()); }
void blank() { WRITE_OUT_CR(1); }

// Reads the answer line into the targets; false when a value cannot be read.
bool read_answer(std::initializer_list<ListTarget> targets) { return list_read(FLOWCOM.STRINGIN, targets).ok(); }

// True when the typed values fit their fields of the experiment file (each
// a value, its width and decimals); otherwise they are refused with a
// message and the question stands.
bool storable(std::initializer_list<std::array<float, 3>> values) {
    // The first value that does not fit ends the loop, so only one refusal message is written
    // however many values fail.
    for (const auto& v : values)
        if (!fits_f(v[0], static_cast<int>(v[1]), static_cast<int>(v[2]))) {
            report_unstorable();
            return false;
        }
    return true;
}

// With the step back at 0, the next SET of this kind starts again from its first question.
void end_dialogue(int& step) {
    step = 0;
    FLOWCOM.PENDING_CMD = 0;
}

// Points of the final omega scan: a scan never holds more than the scan
// arrays do.
int32_t final_steps_cap() {
    // A limit outside 1..SCAN_DIM, such as 0 from a record never filled, falls back to SCAN_DIM.
    const int32_t m = SCANCOM.MAX_SCAN_POINTS;
    return (m >= 1 && m <= SCAN_DIM) ? m : SCAN_DIM;
}

}  // namespace

void reset_set_dialogues() {
    title_step = wave_step = center_step = fit_step = log_step = 0;
    wave_ratio_before = 0.0f;
    reset_set_device();
}

// --- SET TITLE

void SET_TITLE() {
    if (title_step == 0) {
        blank();
        DISPLAY_TITLE();
        SET_PROMPT("   Input new title or <RETURN> for no change: > ");
        title_step = 1;
        return;
    }
    // Only the first 60 characters are kept. An answer that first_five_blank finds blank, such as
    // Return, leaves the title and the display untouched.
    const std::string t = FLOWCOM.STRINGIN.substr(0, std::min<std::size_t>(FLOWCOM.STRINGIN.size(), 60));
    if (!first_five_blank(t)) {
        DCCOM.TITLE = trim_right(t);
        blank();
        DISPLAY_TITLE();
        blank();
    }
    end_dialogue(title_step);
}

// --- SET WAVE

namespace {

void finish_wave() {
    blank();
    DISPLAY_WAVE();
    blank();
    end_dialogue(wave_step);
}

}  // namespace

// Step 0 shows the wavelengths and asks; step 1 reads two wavelengths; step 2 reads the ratio. A
// call whose answer cannot be stored returns with the step unchanged, so the same prompt waits.
void SET_WAVE() {
    WAVECOM_t& W = WAVECOM;
    if (wave_step == 0) {
        blank();
        DISPLAY_WAVE();
        SET_PROMPT("   Type New Values for wavelengths <RETURN> for no change: > ");
        wave_step = 1;
        return;
    }
    if (wave_step == 1) {
        float a1 = 0.0f, a2 = 0.0f;
        // An unreadable answer ends the dialogue with nothing changed. A value too wide for F10.6
        // keeps step 1 and the question open.
        if (!read_answer({&a1, &a2})) return finish_wave();
        if (!storable({{a1, 10, 6}, {a2, 10, 6}})) return;
        // Saved before a new first wavelength zeroes WAVRATIO, so step 2 can give it back when
        // Return is typed.
        wave_ratio_before = W.WAVRATIO;
        // A positive first wavelength makes the setting single and clears the ratio; a positive
        // second one then makes it double. Example: "1.5406 1.5444" gives NWAVEL 2 with ratio 0,
        // while "0 1.5444" keeps WAVEL1 and the ratio and sets NWAVEL 2.
        if (a1 > 0.0f) {
            W.WAVEL1 = a1;
            W.NWAVEL = 1;
            W.WAVRATIO = 0.0f;
        }
        if (a2 > 0.0f) {
            W.NWAVEL = 2;
            W.WAVEL2 = a2;
        }
        // With one wavelength there is no ratio to ask, so the dialogue ends here.
        if (W.NWAVEL != 2) return finish_wave();
        SET_PROMPT("   Type New Value for Intensity ratio <RETURN> for no change: > ");
        wave_step = 2;
        return;
    }
    // The ratio is asked until there is one.  It changes only when a new
    // one is typed: Return, as the prompt says, keeps the ratio the dialogue
    // began with, also after new wavelengths were typed; so does an answer
    // that cannot be read, which ends the dialogue.
    float r = 0.0f;
    const bool readable = read_answer({&r});
    // Only ratios strictly between 0 and 1 are taken. Example: the dialogue began with 0.5, new
    // wavelengths cleared it, and Return gives r = 0, so WAVRATIO goes back to 0.5; a typed 1.2 is
    // likewise ignored.
    if (readable && r > 0.0f && r < 1.0f) {
        W.WAVRATIO = r;
    } else if (W.WAVRATIO <= 0.001f && wave_ratio_before > 0.001f && wave_ratio_before < 1.0f) {
        W.WAVRATIO = wave_ratio_before;
    }
    // If the dialogue began without a ratio and Return is typed, WAVRATIO stays 0 and wave_step
    // stays 2, so the same prompt waits for another answer.
    if (!readable || W.WAVRATIO > 0.001f) finish_wave();
}

// --- SET CENTRE

namespace {

// The same prompt serves the four questions of centring values, steps 1 to 4.
constexpr const char* CENTER_PROMPT = "Input new values, <RETURN> for no change:";
const std::string B5(5, ' ');
const std::string B10(10, ' ');

// The step is cleared before the settings are shown and then written to the experiment file, so
// each completed SET CENTRE saves every centring value.
void finish_center() {
    end_dialogue(center_step);
    DISPLAY_CENTER_PARMS();
    WRITE_MATFILE();
}

}  // namespace

// Each case shows the current values of one group and sets the step; the next call reads the
// answer for that group. An unreadable answer returns with the step unchanged, so the question is
// asked again.
void SET_CENTER() {
    CENTCOM_t& C = CENTCOM;
    switch (center_step) {
        case 0:
            blank();
            blank();
            WRITE_OUT(B5 + "Parameters for all centering scans:");
            out(Line(B10 + "Min Count Rate: ").i_wide(nint(C.CEN_MIN_RATE), 3).a(" cps, Required Max Count:")
                    .i_wide(nint(C.CEN_REQ_COUNTS), 4).a(" counts"));
            out(Line(B10 + "Max/Min Rate >").f_wide(C.CEN_MAXMIN_RATIO, 4, 1).a("  Max Time per step: ")
                    .i_wide(nint(C.CEN_MAX_TIME), 2).a(" secs,"));
            SET_PROMPT(CENTER_PROMPT);
            center_step = 1;
            return;
        case 1: {
            float rate = 0.0f, counts = 0.0f, ratio = 0.0f, time = 0.0f;
            if (!read_answer({&rate, &counts, &ratio, &time})) return;
            // Only the rate and the time are checked against the file widths; the counts and ratio
            // are held in range by the tests below.
            if (!storable({{rate, 8, 2}, {time, 8, 2}})) return;
            // Each value replaces its setting only inside its range, so a 0 from an empty field
            // keeps the old setting. Example: counts 5000 is ignored, because it must lie between
            // 1 and 1000.
            if (rate > 0.0f) C.CEN_MIN_RATE = rate;
            if (counts > 1.0f && counts < 1000.0f) C.CEN_REQ_COUNTS = counts;
            if (ratio > 1.0f && ratio < 10.0f) C.CEN_MAXMIN_RATIO = ratio;
            if (time > 1.0f) C.CEN_MAX_TIME = time;
            blank();
            out(Line(B10 + "Current Initial Omega Scan Width is = ").f_wide(C.CEN_OMEGA_WIDTH(1), 4, 2).a("+")
                    .f_wide(C.CEN_OMEGA_WIDTH(2), 4, 2).a("tan(theta)"));
            SET_PROMPT(CENTER_PROMPT);
            center_step = 2;
            return;
        }
        case 2: {
            float a = 0.0f, b = 0.0f;
            if (!read_answer({&a, &b})) return;
            if (a > 0.2f && a < 5.0f) C.CEN_OMEGA_WIDTH(1) = a;
            if (b > 0.0f && b < 2.0f) C.CEN_OMEGA_WIDTH(2) = b;
            blank();
            WRITE_OUT(B5 + "Parameters for Chi scans:");
            out(Line(B10 + "Width Coeff =").f_wide(C.CEN_CHI_WIDTH, 4, 2).a(" No. Steps Final Scan = ")
                    .i_wide(C.CEN_CHI_STEPS, 3));
            SET_PROMPT(CENTER_PROMPT);
            center_step = 3;
            return;
        }
        case 3: {
            float w = 0.0f, n = 0.0f;
            if (!read_answer({&w, &n})) return;
            if (w > 0.1f && w < 1.0f) C.CEN_CHI_WIDTH = w;
            if (n > 9.0f && n < 199.0f) C.CEN_CHI_STEPS = int_part(n);
            blank();
            WRITE_OUT(B5 + "Parameters for Final Omega scan:");
            out(Line(B10 + "Width =").f_wide(C.CEN_FINAL_WIDTH(1), 4, 2).a("+").f_wide(C.CEN_FINAL_WIDTH(2), 4, 2)
                    .a("tan(theta),").a("    No. Steps = ").i_wide(C.CEN_FINAL_STEPS, 3));
            SET_PROMPT(CENTER_PROMPT);
            center_step = 4;
            return;
        }
        case 4: {
            float a = 0.0f, b = 0.0f, n = 0.0f;
            if (!read_answer({&a, &b, &n})) return;
            if (!storable({{a, 10, 4}, {b, 10, 4}})) return;
            if (a > 0.0f) C.CEN_FINAL_WIDTH(1) = a;
            if (b > 0.0f) C.CEN_FINAL_WIDTH(2) = b;
            if (n > 0.0f) {
                const int32_t cap = final_steps_cap();
                // A step count at or above the cap is stored as the cap. Example: with a cap of
                // 200, typing 500 stores 200, while typing 40 stores int_part(40).
                C.CEN_FINAL_STEPS = n >= static_cast<float>(cap) ? cap : int_part(n);
            }
            blank();
            WRITE_OUT(B10 + "Final omega scan on peak centering by " +
                      (C.FIT_PARABOLA ? "PARABOLIC fit" : "PROFILE fit"));
            SET_PROMPT("Input 1 to toggle to other method: ");
            center_step = 5;
            return;
        }
        case 5: {
            float x = 0.0f;
            if (!read_answer({&x})) return;
            // Any positive answer switches the method; 0 or Return keeps it. Parabolic fitting
            // ends the dialogue here, without the slit and 2theta questions.
            if (x > 0.0f) C.FIT_PARABOLA = !C.FIT_PARABOLA;
            if (C.FIT_PARABOLA) return finish_center();
            blank();
            out(Line("   Slit settings: Motor 5 = ").f_wide(C.CEN_SLITS(1), 4, 2).a(" Motor 6 = ").f_wide(C.CEN_SLITS(2), 4, 2));
            SET_PROMPT("Input new values (<CR>=no change): ");
            center_step = 6;
            return;
        }
        case 6: {
            float s5 = 0.0f, s6 = 0.0f;
            if (!read_answer({&s5, &s6})) return;
            if (s5 > 0.1f && s5 < 10.0f) C.CEN_SLITS(1) = s5;
            if (s6 > 0.1f && s6 < 10.0f) C.CEN_SLITS(2) = s6;
            blank();
            SET_PROMPT("Scan 2theta?  (0=scan, 1=fixed): ");
            center_step = 7;
            return;
        }
        default: {
            // Read straight into the flag: an empty answer keeps it.
            int32_t skip = C.CEN_SKIP_2TH;
            if (!read_answer({&skip})) return;
            C.CEN_SKIP_2TH = skip;
            // Any value other than 1 is stored as 0, so the flag holds only 0 or 1.
            if (C.CEN_SKIP_2TH == 1) {
                WRITE_OUT("  2Theta/omega will NOT be scanned");
            } else {
                C.CEN_SKIP_2TH = 0;
                WRITE_OUT("  2Theta/omega will be scanned");
            }
            blank();
            finish_center();
            return;
        }
    }
}

// --- SET FIT

namespace {

void finish_fit() {
    end_dialogue(fit_step);
    DISPLAY_FIT();
    WRITE_MATFILE();
}

}  // namespace

// FIT_PARABOLA is tested on every call, so the dialogue ends at whatever step it reached once the
// method is parabolic. A blank line is written on each call before the step runs.
void SET_FIT() {
    CENTCOM_t& C = CENTCOM;
    blank();
    if (C.FIT_PARABOLA) {
        WRITE_OUT(B5 + "Final omega scans are not fit with a profile: change with SET CENT");
        end_dialogue(fit_step);
        return;
    }
    switch (fit_step) {
        case 0:
            out(Line(B10 + (C.FIT_ETA_REFINE == 0 ? "Eta value fixed at " : " Eta value refined from "))
                    .f(C.FIT_ETA, 6, 2));
            SET_PROMPT("Input new value for Eta (<CR>=no change): ");
            fit_step = 1;
            return;
        case 1: {
            float x = 0.0f;
            // taken counts the values read. Return takes none and keeps Eta, while a typed 0 sets
            // it to 0. Typed values are clamped to 0..1, so 1.7 is stored as 1.
            const ListReadResult r = list_read(FLOWCOM.STRINGIN, {&x});
            if (!r.ok()) return;
            if (r.taken > 0) C.FIT_ETA = std::clamp(x, 0.0f, 1.0f);
            SET_PROMPT("Input Eta refinement flag (1=refine, 0=fixed): ");
            fit_step = 2;
            return;
        }
        case 2: {
            float x = 0.0f;
            if (!read_answer({&x})) return;
            // Values below 1, including Return, fix Eta.
            C.FIT_ETA_REFINE = x >= 1.0f ? 1 : 0;
            if (WAVECOM.NWAVEL != 2) {
                WRITE_OUT(B10 + "Only one wavelength - no ratio can be refined");
                return finish_fit();
            }
            out(Line(B10 + (C.FIT_RATIO_REFINE == 0 ? "Iratio (alpha1/2) fixed at " : "Iratio (alpha1/2) refined from "))
                    .f(WAVECOM.WAVRATIO, 6, 4));
            SET_PROMPT("Input Iratio refinement flag (1=refine, 0=fixed): ");
            fit_step = 3;
            return;
        }
        case 3: {
            float x = 0.0f;
            if (!read_answer({&x})) return;
            if (x >= 1.0f) {
                C.FIT_RATIO_REFINE = 1;
                out(Line("Iratio will be refined for 2theta > ").f(C.FIT_RATIO_MIN2TH, 6, 1));
                SET_PROMPT("Input new value for min 2theta for Iratio refinement (<CR>=no change): ");
                fit_step = 4;
                return;
            }
            C.FIT_RATIO_REFINE = 0;
            // When the ratio is not refined, the minimum 2theta is set to 180, the top of its
            // range.
            C.FIT_RATIO_MIN2TH = 180.0f;
            return finish_fit();
        }
        default: {
            float x = 0.0f;
            if (!read_answer({&x})) return;
            // The sign is dropped, so -30 is stored as 30. Values above 180 are stored as 180, and
            // values of 0.1 or less, including Return, keep the old minimum.
            x = std::fabs(x);
            if (x > 180.0f)
                C.FIT_RATIO_MIN2TH = 180.0f;
            else if (x > 0.1f)
                C.FIT_RATIO_MIN2TH = x;
            return finish_fit();
        }
    }
}

// --- SET LOG

void SET_LOG() {
    LOGCOM_t& L = LOGCOM;
    // Both texts are three characters wide, so the prompts line up.
    const auto state = [](int32_t v) { return std::string(v == 1 ? "ON " : "OFF"); };
    if (log_step == 0) {
        blank();
        WRITE_OUT("INPUT 1 TO TURN LOGGING ON, 0 OFF");
        blank();
        SET_PROMPT("FINAL OMEGA PROFILES TO FILE IS NOW  " + state(L.LOG_OMSCANS) + ", INPUT? ");
        log_step = 1;
        return;
    }
    int32_t v = 0;
    // Only a typed 1 turns a flag on. Since v starts at 0, Return or any other number turns it
    // off.
    if (!read_answer({&v})) return;
    v = v == 1 ? 1 : 0;
    // The answer read at step k sets the flag that step k asked about and then asks the next one.
    // Step 4 sets LOG_ZREF and ends the dialogue.
    switch (log_step) {
        case 1:
            L.LOG_OMSCANS = v;
            SET_PROMPT("PROFILES FROM PROF TO PKPROF.DAT IS NOW  " + state(L.LOG_PKPROF) + ", INPUT? ");
            break;
        case 2:
            L.LOG_PKPROF = v;
            SET_PROMPT("COMM ECHO TO SCREEN IS NOW  " + state(L.LOG_COMM) + ", INPUT? ");
            break;
        case 3:
            L.LOG_COMM = v;
            SET_PROMPT("EXTRA ZREF LOG TO SCREEN IS NOW  " + state(L.LOG_ZREF) + ", INPUT? ");
            break;
        default:
            L.LOG_ZREF = v;
            end_dialogue(log_step);
            blank();
            DISPLAY_LOG();
            blank();
            return;
    }
    ++log_step;
}

}  // namespace kelvor
