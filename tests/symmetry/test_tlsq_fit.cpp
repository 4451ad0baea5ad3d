// TLSQ against an independent fit: each crystal system's cell recovered from
// 2theta values made from it, and with noise the cell, its standard
// uncertainties, the volume and its uncertainty as a direct least-squares fit
// of the cell gives them.
#include <cmath>
#include <filesystem>

#include "tlsq_fixture.h"

namespace kelvor::test {
namespace {

#include "tlsq_golden.inc"

class TlsqFit : public TlsqTest {
protected:
    void load(const TlsqCase& c) {
        fresh();
        WAVECOM.WAVEL1 = kTlsqWavel;
        for (int m = 0; m < c.n; ++m) add(c.r[m].h, c.r[m].k, c.r[m].l, c.r[m].tth);
    }
};

TEST_F(TlsqFit, EachSystemRecoversItsCellAndAgreesWithTheIndependentFit) {
    for (const TlsqCase& c : kTlsqCases) {
        SCOPED_TRACE(c.name);
        load(c);
        UBCOM.CELL.fill(3.0f);
        UBCOM.ESDCELL.fill(0.5f);
        UBCOM.UB(2, 3) = 0.25f;
        const UBCOM_t before = UBCOM;
        const LISTCOM_t list_before = LISTCOM;

        const auto out = line(" " + std::to_string(c.system));

        const tlsq_work_t& W = tlsq_work;
        ASSERT_EQ(W.NOBS, c.n);
        const bool noisy = std::string(c.name).find("noisy") != std::string::npos;
        for (int k = 1; k <= 6; ++k) {
            // Exact 2theta values, held as 4-byte reals, give the known cell
            // back; noisy ones a cell within a few uncertainties of it.
            const double off = W.CELL(k) - c.known[k - 1];
            if (noisy)
                EXPECT_LT(std::fabs(off), 5.0 * c.esd[k - 1] + (k <= 3 ? 1.0e-9 : 1.0e-5))
                    << "parameter " << k << " against the known cell";
            else
                EXPECT_LT(std::fabs(off), k <= 3 ? 2.0e-6 * c.known[k - 1] : 1.0e-4) << "parameter " << k;
        }
        for (int k = 1; k <= 3; ++k) EXPECT_NEAR(W.CELL(k), c.fit[k - 1], 1.0e-7 * c.fit[k - 1]) << "edge " << k;
        for (int k = 4; k <= 6; ++k) EXPECT_NEAR(W.CELL(k), c.fit[k - 1], 2.0e-5) << "angle " << k;
        EXPECT_NEAR(W.VOLUME, c.volume, 1.0e-7 * c.volume);

        if (noisy) {
            // The calculated Q takes the right angles held fixed through two
            // degree factors (a cosine near -1e-8, not 0), which moves the
            // variance of fit by some 1e-5 against the independent fit.
            for (int k = 1; k <= 6; ++k) {
                if (c.esd[k - 1] < 1.0e-9)
                    EXPECT_EQ(W.ERROR(k), 0.0) << "fixed angle " << k;
                else
                    EXPECT_NEAR(W.ERROR(k), c.esd[k - 1], 1.0e-4 * c.esd[k - 1]) << "uncertainty " << k;
            }
            EXPECT_NEAR(W.SIGVOL, c.sigvol, 1.0e-4 * c.sigvol);
        } else {
            // Exact data leave only the rounding of the 4-byte 2theta values.
            for (int k = 1; k <= 3; ++k) EXPECT_LT(W.ERROR(k), 1.0e-5 * c.known[k - 1]) << k;
            for (int k = 4; k <= 6; ++k) EXPECT_LT(W.ERROR(k), 1.0e-3) << k;
        }

        // Tied edges stay tied.
        if (c.system >= 4) {
            EXPECT_NEAR(W.CELL(2), W.CELL(1), 1.0e-12 * W.CELL(1));
            EXPECT_NEAR(W.ERROR(2), W.ERROR(1), 1.0e-9 * W.ERROR(1));
        }
        if (c.system == 6) {
            EXPECT_NEAR(W.CELL(3), W.CELL(1), 1.0e-12 * W.CELL(1));
            EXPECT_NEAR(W.ERROR(3), W.ERROR(1), 1.0e-9 * W.ERROR(1));
        }

        // The report ends with the cell line and the sigma line as printed.
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out[out.size() - 2].substr(0, 38),
                  Line(" Cell   ").f(W.CELL(1), 10, 5).f(W.CELL(2), 10, 5).f(W.CELL(3), 10, 5).str());
        EXPECT_EQ(out.back().substr(0, 8), " Sigmas ");
        EXPECT_EQ(out.back().size(), 72u);

        // Only printed: the shared cell, matrix and list are as they were,
        // and no experiment file was written.
        EXPECT_TRUE(UBCOM.CELL == before.CELL && UBCOM.ESDCELL == before.ESDCELL && UBCOM.UB == before.UB);
        EXPECT_TRUE(LISTCOM.IHLST == list_before.IHLST && LISTCOM.ANGLST == list_before.ANGLST);
        EXPECT_FALSE(std::filesystem::exists(env.tmp().path() / "test.mat"));
    }
}

}  // namespace
}  // namespace kelvor::test
