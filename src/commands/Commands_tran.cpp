// TRAN: a typed transformation of the axes applied, after its checks and the
// operator's confirmation, to the orientation matrix, the cell and the
// indices of the list.  Row i of T holds the new axis i in terms of the old
// ones, so new indices are T h and the new metric is T G T'.
#include <cmath>
#include <string>

#include "commands/Commands.h"
#include "commands/Commands_input.h"
#include "orientation/UBCALCS.h"
#include "orientation/Unitcell.h"
#include "kit/FILES.h"
#include "kit/Graphics.h"
#include "kit/fortran_format.h"
#include "kit/list_input.h"
#include "kit/text_util.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"
#include "state/pending.h"
#include "state/reset.h"

namespace kelvor {

namespace {

constexpr float DEGREES = 57.2958f;

// 1 typing rows, 2 confirming a left-handed system, 3 confirming the change.
int tran_step = 0;
int tran_row = 1;
float tran_t[9] = {};
[[maybe_unused]] const bool tran_registered = register_reset([] {
    tran_step = 0;
    tran_row = 1;
    for (float& x : tran_t) x = 0.0f;
});

void row_prompt() { SET_PROMPT("TRAN: Input Row " + std::to_string(tran_row) + " of matrix>"); }

void end_tran() {
    FLOWCOM.PENDING_CMD = 0;
    tran_step = 0;
}

float clamp_unit(float x) { return x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x); }

// The cell the transformation gives, from the present orientation matrix;
// then the question whether to apply it.
void show_transformed_cell() {
    const auto& UB = UBCOM.UB;
    if (!independent_columns(UB, SINGULAR_NORMALISED_DET)) {
        WRITE_OUT(" Invalid Orientation Matrix - Use COM");
        end_tran();
        return;
    }
    float ubt[9], gstar[9], g[9];
    transpose3(UB, ubt);
    LWMATMUL(ubt, UB, gstar);
    float det = 0.0f;
    int32_t ierr = 0;
    MINV(gstar, g, 3, 3, det, ierr);

    const Mat3Cref T(tran_t);
    float tt[9], tg[9], gp[9];
    transpose3(T, tt);
    LWMATMUL(T, g, tg);
    LWMATMUL(tg, tt, gp);
    const Mat3Cref G(gp);
    const float a = std::sqrt(G(1, 1)), b = std::sqrt(G(2, 2)), c = std::sqrt(G(3, 3));
    const float alpha = DEGREES * std::acos(clamp_unit(G(3, 2) / (b * c)));
    const float beta = DEGREES * std::acos(clamp_unit(G(3, 1) / (a * c)));
    const float gamma = DEGREES * std::acos(clamp_unit(G(1, 2) / (a * b)));
    WRITE_OUT(Line(" Transformed Lattice Values: ").f(a, 8, 4).f(b, 8, 4).f(c, 8, 4).f(alpha, 8, 2).f(beta, 8, 2)
                  .f(gamma, 8, 2).str());
    SET_PROMPT(" Do You Wish to Apply Transformation<Y,N>?  ");
}

void rows() {
    float row[3] = {0.0f, 0.0f, 0.0f};
    // A blank line holds no values: the same row is asked for again.
    const ListReadResult r = list_read(FLOWCOM.STRINGIN, {&row[0], &row[1], &row[2]});
    if (!r.ok() || r.taken < 3) {
        row_prompt();
        return;
    }
    if (std::fabs(row[0]) + std::fabs(row[1]) + std::fabs(row[2]) < 0.01f) {
        WRITE_OUT(" *****INVALID INPUT: TRY AGAIN");
        row_prompt();
        return;
    }
    const Mat3Ref T(tran_t);
    for (int j = 1; j <= 3; ++j) T(tran_row, j) = row[j - 1];
    if (++tran_row <= 3) {
        row_prompt();
        return;
    }

    WRITE_OUT_CR(1);
    float inv[9];
    float det = 0.0f;
    int32_t ierr = 0;
    MINV(tran_t, inv, 3, 3, det, ierr);
    WRITE_OUT(Line(" Modulus of Transformation:").f(det, 8, 2).str());
    if (ierr != 0 || !(std::fabs(det) > 0.1f)) {
        WRITE_OUT(" Transformation Matrix is Singular: Try Again.");
        WRITE_OUT_CR(1);
        end_tran();
        return;
    }
    if (det < 0.0f) {
        WRITE_OUT(" Transformation to a Left-handed System");
        tran_step = 2;
        SET_PROMPT("      Is That What You Really Wish (Y,<N>)?");
        return;
    }
    tran_step = 3;
    show_transformed_cell();
}

void left_handed_answer() {
    if (!is_yes(commands::answer_char(FLOWCOM.STRINGIN))) {
        end_tran();
        return;
    }
    tran_step = 3;
    show_transformed_cell();
}

void apply_answer() {
    const bool yes = is_yes(commands::answer_char(FLOWCOM.STRINGIN));
    end_tran();
    if (!yes) return;
    WRITE_OUT(" Transforming Cell and List Indices");
    TRANS(tran_t);
}

}  // namespace

void RUN_TRANS() {
    auto& F = FLOWCOM;
    if (F.PENDING_CMD != pending::TRAN) {
        F.PENDING_CMD = pending::TRAN;
        tran_step = 1;
        tran_row = 1;
        WRITE_OUT_CR(1);
        WRITE_OUT(" Cell Transformation, Type Matrix by Row:");
        WRITE_OUT_CR(1);
        row_prompt();
        return;
    }
    switch (tran_step) {
        case 1: rows(); break;
        case 2: left_handed_answer(); break;
        case 3: apply_answer(); break;
        default: end_tran(); break;
    }
}

}  // namespace kelvor
