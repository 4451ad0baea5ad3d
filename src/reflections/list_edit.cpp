// DEL, USE, OMIT and EQUI: deleting entries and setting their use flags.
#include <array>
#include <cstdlib>
#include <string>

#include "reflections/MATFILE.h"
#include "reflections/REFLECTION_LIST.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/list_input.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

// The numbers typed on one line: up to NLST integers, the rest ignored;
// unset places are 0, which ends the list.
struct TypedNumbers {
    std::array<int32_t, NLST> n{};
    bool readable = true;
};

TypedNumbers read_numbers(std::string_view text) {
    TypedNumbers t;
    t.readable = list_read_array(text, t.n).ok();
    return t;
}

// Entries named by the typed numbers: a positive number names one entry; a
// negative -n after a positive m names m+1..n; a 0 ends the list.  Every
// number up to the first 0 is looked at, each entry is named once however
// often it is typed, and numbers outside 1..NREFLN name nothing.  A negative
// number that does not follow a positive one would make a range reaching
// below the list: the line is refused (false).
bool named_entries(const TypedNumbers& t, std::array<bool, NLST + 1>& named) {
    named.fill(false);
    const int64_t count = LISTCOM.NREFLN;
    int64_t prev = 0;
    for (int32_t v : t.n) {
        if (v == 0) break;
        if (v > 0) {
            if (v <= count) named[v] = true;
        } else {
            if (prev <= 0) return false;
            const int64_t hi = -static_cast<int64_t>(v);
            for (int64_t s = prev + 1; s <= hi && s <= count; ++s) named[s] = true;
        }
        prev = v;
    }
    return true;
}

void delete_entry(int s) {
    auto& L = LISTCOM;
    for (int j = s; j < L.NREFLN; ++j) {
        for (int k = 1; k <= 3; ++k) L.IHLST(k, j) = L.IHLST(k, j + 1);
        for (int k = 1; k <= 4; ++k) L.ANGLST(k, j) = L.ANGLST(k, j + 1);
        L.IREF(j) = L.IREF(j + 1);
        L.IUSE(j) = L.IUSE(j + 1);
        L.LSTCOUNT(j) = L.LSTCOUNT(j + 1);
    }
    --L.NREFLN;
}

// USE and OMIT differ only in the flag, the code and the prompt.
void set_flags(int code, int32_t flag, const char* prompt) {
    auto& F = FLOWCOM;
    if (first_five_blank(F.STRINGIN)) {
        F.PENDING_CMD = F.PENDING_CMD == 0 ? code : 0;
    } else {
        const auto refuse = [&](const char* error_prompt) {
            SET_PROMPT(error_prompt);
            F.PENDING_CMD = code;
        };
        const TypedNumbers t = read_numbers(F.STRINGIN);
        if (!t.readable) return refuse("Error reading your input - try again:");
        for (int32_t v : t.n)
            if (std::llabs(static_cast<long long>(v)) > LISTCOM.NREFLN)
                return refuse("Input exceeds max list number - try again:");
        if (t.n[0] <= 0) return refuse("First input number invalid - try again:");
        std::array<bool, NLST + 1> named;
        if (!named_entries(t, named)) return refuse("Error reading your input - try again:");
        for (int i = 1; i <= LISTCOM.NREFLN && i <= NLST; ++i)
            if (named[i]) LISTCOM.IUSE(i) = flag;
        WRITE_MATFILE();
    }
    if (F.PENDING_CMD == code)
        SET_PROMPT(prompt);
    else
        DISPLAY_LIST();
}

// EQUI's question step, 1..4 for 1, 2, 4 and 8 settings, kept between calls.
int equi_step = 0;
[[maybe_unused]] const bool equi_registered = register_reset([] { equi_step = 0; });
constexpr int EQUI_SETTINGS[5] = {0, 1, 2, 4, 8};

void equi_question() {
    SET_PROMPT("USE REFLECTIONS WITH " + std::to_string(EQUI_SETTINGS[equi_step]) +
               " EQUIVALENTS CENTERED (Y/N)? ");
}

}  // namespace

void DELETE_LIST() {
    auto& F = FLOWCOM;
    if (first_five_blank(F.STRINGIN)) {
        if (F.PENDING_CMD == 0) {
            F.PENDING_CMD = pending::DEL;
            SET_PROMPT("DEL: Enter List Nos>");
        } else {
            F.PENDING_CMD = 0;
        }
        return;
    }
    const TypedNumbers t = read_numbers(F.STRINGIN);
    std::array<bool, NLST + 1> named;
    if (!t.readable || (t.n[0] > 0 && !named_entries(t, named))) {
        F.PENDING_CMD = 0;
        return;
    }
    if (t.n[0] <= 0) return;  // the dialogue stays open
    // Highest first, so the lower numbers still name the entries typed.
    for (int s = std::min(LISTCOM.NREFLN, NLST); s >= 1; --s)
        if (named[s]) delete_entry(s);
    F.PENDING_CMD = 0;
    WRITE_MATFILE();
    DISPLAY_LIST();
}

void USE_LIST() { set_flags(pending::USE, 1, "USE: Enter List Nos>"); }

void OMIT_LIST() { set_flags(pending::OMIT, 0, "OMIT: Enter List Nos>"); }

void RUN_EQUI() {
    auto& F = FLOWCOM;
    if (F.PENDING_CMD != pending::EQUI || equi_step < 1 || equi_step > 4) {
        F.PENDING_CMD = pending::EQUI;
        equi_step = 1;
        WRITE_OUT_CR(1);
        equi_question();
        return;
    }
    std::string answer;
    const ListReadResult r = list_read(F.STRINGIN, {&answer});
    // An unreadable or empty answer leaves the question standing.
    if (r.error || r.taken < 1 || answer.empty()) {
        equi_question();
        return;
    }
    const int32_t flag = (answer[0] == 'N' || answer[0] == 'n') ? 0 : 1;
    const int settings = EQUI_SETTINGS[equi_step];
    for (int i = 1; i <= LISTCOM.NREFLN && i <= NLST; ++i)
        if (LISTCOM.IREF(i) == settings) LISTCOM.IUSE(i) = flag;
    if (equi_step == 4) {
        equi_step = 0;
        F.PENDING_CMD = 0;
        DISPLAY_LIST();
    } else {
        ++equi_step;
        equi_question();
    }
}

}  // namespace kelvor
