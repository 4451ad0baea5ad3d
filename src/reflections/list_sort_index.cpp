// SORT and INDL: reordering the list by one column, and replacing indices.
#include <algorithm>
#include <cmath>
#include <string>

#include "orientation/UBCALCS.h"
#include "reflections/MATFILE.h"
#include "reflections/REFLECTION_LIST.h"
#include "reflections/utility_sort.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "kit/text_util.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/pending.h"

namespace kelvor {

namespace {

// Each letter's position plus one is the key column that key_of reads: the first three letters
// pick the index rows, the next four pick angle rows 1..4, and the last picks the count.
constexpr std::string_view ITEM = "HKL2OCPI";

// The key column (1..8 as in ITEM) of each entry.
float key_of(int column, int i) {
    const auto& L = LISTCOM;
    if (column <= 3) return L.IHLST(column, i);
    if (column <= 7) return L.ANGLST(column - 3, i);
    // The count becomes a float only to serve as a sort key; reorder_list still moves the stored
    // integer count itself.
    return static_cast<float>(L.LSTCOUNT(i));
}

// Moves whole entries into the order of INDX, read backwards for IUP -1.
// Moving whole records rather than real columns keeps every intensity exact.
void reorder_list(const int32_t* indx, int n, int iup) {
    // The whole list is copied first because entries are read from their old places while the live
    // list is overwritten. Without the copy, an entry already overwritten could be read again.
    const LISTCOM_t old = LISTCOM;
    auto& L = LISTCOM;
    for (int i = 1; i <= n; ++i) {
        // With IUP -1 the index is read from its end. For example, indx {3,1,2} with n 3 gives
        // entries 2, 1, 3, which is descending order.
        const int p = iup == -1 ? indx[n - i] : indx[i - 1];
        for (int k = 1; k <= 3; ++k) L.IHLST(k, i) = old.IHLST(k, p);
        for (int k = 1; k <= 4; ++k) L.ANGLST(k, i) = old.ANGLST(k, p);
        L.IREF(i) = old.IREF(p);
        L.IUSE(i) = old.IUSE(p);
        L.LSTCOUNT(i) = old.LSTCOUNT(p);
    }
    // Slots past the last entry get IREF and IUSE cleared; their other columns are left as they
    // were.
    for (int i = n + 1; i <= NLST; ++i) {
        L.IREF(i) = 0;
        L.IUSE(i) = 0;
    }
}

// INDL 2 inverts UB for every entry; refuse it once, with one message,
// when there is no inverse rather than fill the list with nonsense.
bool ub_invertible() {
    float inv[9];
    float det = 0.0f;
    int32_t ierr = 0;
    MINV(UBCOM.UB.data(), inv, 3, 3, det, ierr);
    // Any inversion error, or a determinant that is zero or not finite, refuses the inverse; so
    // does any non-finite element of the inverse.
    if (ierr != 0 || !std::isfinite(det) || det == 0.0f) return false;
    for (float v : inv)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

// A blank line opens the dialogue or, if it is already open, closes it. Any other line sorts once
// and closes it, unless no key letter is found.
void SORT_LIST() {
    auto& F = FLOWCOM;
    if (first_five_blank(F.STRINGIN)) {
        if (F.PENDING_CMD == pending::SORT) {
            F.PENDING_CMD = 0;
        } else {
            SET_PROMPT("SORT: Enter Item to sort>");
            F.PENDING_CMD = pending::SORT;
        }
        return;
    }
    // Only the first '+' and the first '-' are blanked. A '-' anywhere in the line makes the order
    // descending.
    std::string text = pad_right(F.STRINGIN, 80);
    int iup = 1;
    if (const auto p = text.find('+'); p != std::string::npos) text[p] = ' ';
    if (const auto p = text.find('-'); p != std::string::npos) {
        iup = -1;
        text[p] = ' ';
    }
    // The key letter may stand before or after the sign.
    int column = 0;
    // The key is the first non-blank character found in ITEM; characters not in ITEM are skipped.
    // For example, "-p" gives column 7 descending and "o+" gives column 5 ascending.
    for (char c : text) {
        if (c == ' ') continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (const auto k = ITEM.find(c); k != std::string_view::npos) {
            column = static_cast<int>(k) + 1;
            break;
        }
    }
    if (column == 0) {
        std::string msg = " *****Input not recognised, valid inputs are + - with ";
        for (char c : ITEM) (msg += c) += ',';
        WRITE_OUT(msg);
        SET_PROMPT("SORT: Enter Item to sort>");
        F.PENDING_CMD = pending::SORT;
        return;
    }

    const int n = std::clamp(LISTCOM.NREFLN, 0, NLST);
    float key[NLST] = {};
    for (int i = 1; i <= n; ++i) key[i - 1] = key_of(column, i);
    int32_t indx[NLST];
    // IZERO 1 lets zero keys take part too, so indx is a permutation of 1..n with equal keys kept
    // in list order.
    SET_SORT(key, n, NLST, indx, 1);
    reorder_list(indx, n, iup);

    WRITE_MATFILE();
    DISPLAY_LIST();
    F.PENDING_CMD = 0;
}

// The command has three states: choosing (INDL), typing list number and hkl (INDL_HKL), and
// closed.
void INDEX_LIST() {
    auto& F = FLOWCOM;
    if (first_five_blank(F.STRINGIN)) {
        if (F.PENDING_CMD == 0) {
            F.PENDING_CMD = pending::INDL;
            WRITE_OUT(std::string("INDL choices: 1 = Manual Indexing,") + " 2 = Index by UB, 3 = Clear Indeces");
        } else {
            F.PENDING_CMD = 0;
        }
    } else if (F.PENDING_CMD == pending::INDL_HKL) {
        int32_t ino = 0, h = 0, k = 0, l = 0;
        const ListReadResult r = list_read(F.STRINGIN, {&ino, &h, &k, &l});
        namespace LF = matfile_list_field;
        // A list number of 0 is checked before the count of values, so it ends the dialogue even
        // when typed alone.
        if (!r.error && r.taken >= 1 && ino == 0) {
            F.PENDING_CMD = 0;  // a list number 0, alone or with indices, ends the dialogue
        } else if (!r.error && r.taken >= 4) {
            if (ino < 0 || ino > LISTCOM.NREFLN) {
                // A negative number names no entry either.
                WRITE_OUT(Line("ONLY ").i(LISTCOM.NREFLN, 3).a(" REFLECTIONS IN LIST").str());
            } else if (!fits_f(h, LF::HKL_W, LF::HKL_D) || !fits_f(k, LF::HKL_W, LF::HKL_D) ||
                       !fits_f(l, LF::HKL_W, LF::HKL_D)) {
                report_unstorable();
            } else {
                LISTCOM.IHLST(1, ino) = static_cast<float>(h);
                LISTCOM.IHLST(2, ino) = static_cast<float>(k);
                LISTCOM.IHLST(3, ino) = static_cast<float>(l);
            }
        }
    } else {
        int32_t ino = 0;
        const ListReadResult r = list_read(F.STRINGIN, {&ino});
        if (!r.error && r.taken >= 1) {
            const int n = std::clamp(LISTCOM.NREFLN, 0, NLST);
            // Only choice 1 keeps the dialogue open. Choices 2, 3 and any other number close it
            // after acting.
            F.PENDING_CMD = ino == 1 ? pending::INDL_HKL : 0;
            if (ino == 2) {
                if (ub_invertible()) {
                    // An entry whose indices the experiment file could not
                    // hold keeps its own.
                    bool refused = false;
                    // An entry whose computed indices cannot be stored keeps its old ones, and a
                    // single report follows the loop.
                    for (int i = 1; i <= n; ++i) {
                        float h[3];
                        HCALC(LISTCOM.ANGLST.col(i), h);
                        if (!list_entry_storable(h, LISTCOM.ANGLST.col(i), 0, 1, 0)) {
                            refused = true;
                            continue;
                        }
                        for (int c = 1; c <= 3; ++c) LISTCOM.IHLST(c, i) = h[c - 1];
                    }
                    if (refused) report_unstorable();
                } else {
                    WRITE_OUT(" Orientation matrix has no inverse - indices not changed");
                }
            } else if (ino == 3) {
                for (int i = 1; i <= n; ++i)
                    for (int c = 1; c <= 3; ++c) LISTCOM.IHLST(c, i) = 0.0f;
            }
        }
    }

    // While either state is pending, only the prompt changes. Edits made during INDL_HKL reach the
    // file and the display only when the dialogue ends.
    if (F.PENDING_CMD == pending::INDL) {
        SET_PROMPT("INDL: Enter Choice>");
    } else if (F.PENDING_CMD == pending::INDL_HKL) {
        SET_PROMPT("INDL: Enter List no & hkl>");
    } else {
        WRITE_MATFILE();
        DISPLAY_LIST();
    }
}

}  // namespace kelvor
