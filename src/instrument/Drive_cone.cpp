// The cone search for a second reflection.
#include <cmath>
#include <cstdint>

#include "instrument/Drive.h"
#include "instrument/Drive_positions.h"
#include "instrument/Drive_search.h"
#include "instrument/Drive_shutter.h"
#include "instrument/Interface.h"
#include "orientation/UBCALCS.h"
#include "kit/FILES.h"
#include "kit/fortran_format.h"
#include "kit/text_util.h"
#include "state/SHUTCOM.h"
#include "state/flowcontrol.h"
#include "state/kelvor.h"

namespace kelvor {

namespace {

constexpr float DEG = 57.29578f;  // degrees per radian
constexpr int32_t RING = 5;       // background rates the threshold is the mean of
constexpr float FIRST_COUNT = 1.0f, POINT_COUNT = 0.5f;  // seconds

// Leaving on an error: the shutter is closed unless the halt has closed it
// already (its stop records the shutter closed).
void close_on_error() {
    if (SHUTCOM.SHUTTER_STATE != 0) close_shutter_after_error();
}

// The running threshold: the mean over the last five quiet points of their
// rate plus NSIG standard deviations.
class Threshold {
public:
    // Every slot holds b, so level() gives b until quiet points replace the slots one by one.
    void seed(float b) {
        for (float& r : ring_) r = b;
        sum_ = static_cast<float>(RING) * b;
        k_ = 0;
    }
    float level() const { return sum_ / static_cast<float>(RING); }
    // Replaces the oldest rate and keeps the sum current; after five adds the seed no longer
    // counts.
    void add(float rate) {
        sum_ -= ring_[k_];
        ring_[k_] = rate;
        sum_ += ring_[k_];
        k_ = (k_ + 1) % RING;
    }

private:
    float ring_[RING] = {};
    float sum_ = 0.0f;
    int k_ = 0;
};

// q counts over t seconds with Poisson deviation sqrt(q); e.g. q 100, t 1, NSIG 3 gives (100 + 30)
// / 1 = 130 counts/sec.
float above_background(float q, float t, int32_t nsig) {
    return (q + static_cast<float>(nsig) * std::sqrt(q)) / t;
}

}  // namespace

// d is 2 sin(theta) over the wavelength, zero when the wavelength is not positive. C turns by CONE
// about the second axis and P by psi about the first. The target vector is d times the first row
// of C P R, with R from PSIMAT of the present setting.
void CONE_SEARCH(float CONE, float TTH, int32_t NSIG) {
    Arr1<float, 4> setting;
    RDALLMTR(setting);
    if (fatal()) return;
    Arr2<float, 3, 3> R;
    PSIMAT(setting, R);
    const float wavel = WAVECOM.WAVEL1;
    const float d = wavel > 0.0f ? 2.0f * std::sin(0.5f * TTH / DEG) / wavel : 0.0f;
    const float c = CONE / DEG;
    Arr2<float, 3, 3> C;
    C(1, 1) = std::cos(c), C(1, 2) = 0.0f, C(1, 3) = -std::sin(c);
    C(2, 1) = 0.0f, C(2, 2) = 1.0f, C(2, 3) = 0.0f;
    C(3, 1) = std::sin(c), C(3, 2) = 0.0f, C(3, 3) = std::cos(c);

    WRITE_OUT_CR(2);
    WRITE_OUT("               Starting cone search");
    WRITE_OUT("     Locations of Significant Intensity:");

    auto& CANGL = ANGCOM.CANGL;
    Threshold threshold;
    bool first = true;
    // 360 points one degree apart; one CALCA or DRIVEP cannot reach is skipped without a count.
    for (int32_t ipsi = 0; ipsi < 360; ++ipsi) {
        const float psi = static_cast<float>(ipsi) / DEG;
        Arr2<float, 3, 3> P;
        P(1, 1) = 1.0f, P(1, 2) = 0.0f, P(1, 3) = 0.0f;
        P(2, 1) = 0.0f, P(2, 2) = std::cos(psi), P(2, 3) = -std::sin(psi);
        P(3, 1) = 0.0f, P(3, 2) = std::sin(psi), P(3, 3) = std::cos(psi);
        Arr2<float, 3, 3> CP, HPHIT;
        LWMATMUL(C, P, CP);
        LWMATMUL(CP, R, HPHIT);
        Arr1<float, 3> RPRIME;
        for (int i = 1; i <= 3; ++i) RPRIME(i) = d * HPHIT(1, i);
        int32_t ierr = 0;
        CALCA(RPRIME, CANGL, ierr);
        if (ierr != 0) continue;
        DRIVEP(0, ierr);
        if (fatal()) {
            close_on_error();
            return;
        }
        if (ierr != 0) continue;
        WAIT();
        if (fatal()) {
            close_on_error();
            return;
        }
        float rate = 0.0f, t = 0.0f;
        // Only the first reached point opens the shutter and counts for one second to seed the
        // threshold. A seed of 0 reports every later point, since only points below the level feed
        // the ring.
        if (first) {
            first = false;
            ONBEAM();
            if (fatal()) {
                close_on_error();
                return;
            }
            XCOUNT(FIRST_COUNT, rate, t);
            if (fatal()) {
                close_on_error();
                return;
            }
            threshold.seed(t > 0.0f ? above_background(rate * t, t, NSIG) : 0.0f);
        }
        XCOUNT(POINT_COUNT, rate, t);
        if (fatal()) {
            close_on_error();
            return;
        }
        if (!(t > 0.0f)) continue;
        const float q = rate * t;
        rate = q / t;
        // Points at or above the level are reported and kept out of the ring, so a reflection does
        // not raise the threshold.
        if (rate >= threshold.level()) {
            Line line(" Angles: ");
            for (int k = 1; k <= 4; ++k) line.f(CANGL(k), 8, 2);
            WRITE_OUT(line.a("        counts/sec: ").i(int_part(rate), 8).str());
        } else {
            threshold.add(above_background(q, t, NSIG));
        }
    }
    // Ends with the shutter closed and the four circles driven to zero.
    OFBEAM();
    CANGL.fill(0.0f);
    int32_t ierr = 0;
    DRIVEP(0, ierr);
}

}  // namespace kelvor
