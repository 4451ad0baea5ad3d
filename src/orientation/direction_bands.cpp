#include "orientation/direction_bands.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvor {

namespace {

constexpr double PI = 3.14159265358979323846;
// Directions in a band, and in a bin of longitude, on the average.  The
// bands are as high as the circles cross them about as much as the bins
// they look at cost.
constexpr double PER_BAND_ROOT = 6.0;  // bands: sqrt(count) / this
constexpr uint32_t PER_BIN = 6;
// Allowance on the longitudes worked out for a band, radians: many times
// the error of arc_cosine and of the rounding of the directions.
constexpr double LONGITUDE_SLACK = 1.0e-6;
// Allowance on the cosines tested, for the directions held as 4-byte reals.
constexpr float COSINE_SLACK = 1.0e-6f;

// Arc cosine within 2.2e-8 radians (Abramowitz and Stegun 4.4.46), at a
// fraction of the library's cost.
double arc_cosine(double x) {
    const double a = std::min(std::fabs(x), 1.0);
    double p = -0.0012624911;
    p = p * a + 0.0066700901;
    p = p * a - 0.0170881256;
    p = p * a + 0.0308918810;
    p = p * a - 0.0501743046;
    p = p * a + 0.0889789874;
    p = p * a - 0.2145988016;
    p = p * a + 1.5707963050;
    const double r = std::sqrt(1.0 - a) * p;
    return x < 0.0 ? PI - r : r;
}

}  // namespace

direction_bands::direction_bands(const std::vector<std::array<double, 3>>& dirs) {
    struct entry {
        uint32_t band;
        double lon;
        uint32_t index;
    };
    std::vector<entry> entries;
    std::vector<uint32_t> axial;
    for (uint32_t i = 0; i < dirs.size(); ++i) {
        const auto& d = dirs[i];
        if (!(std::isfinite(d[0]) && std::isfinite(d[1]) && std::isfinite(d[2]))) continue;
        if ((d[0] == 0.0 && d[1] == 0.0) || !(1.0 - d[2] * d[2] > 0.0)) {
            axial.push_back(i);
            continue;
        }
        entries.push_back({0, std::atan2(d[1], d[0]), i});
    }
    const uint32_t nbands = static_cast<uint32_t>(
        std::clamp(std::lround(std::sqrt(static_cast<double>(entries.size())) / PER_BAND_ROOT), 1L, 4096L));
    dz_ = 2.0 / nbands;
    for (entry& e : entries) {
        const double z = dirs[e.index][2];
        e.band = static_cast<uint32_t>(std::clamp(std::floor((z + 1.0) / dz_), 0.0, nbands - 1.0));
    }
    std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) {
        return a.band != b.band ? a.band < b.band : (a.lon != b.lon ? a.lon < b.lon : a.index < b.index);
    });

    bands_.assign(nbands, band{0.0, 0.0, 0.0, 0.0, 0, 0});
    size_t i = 0;
    for (uint32_t k = 0; k < nbands; ++k) {
        band& b = bands_[k];
        const size_t first = i;
        while (i < entries.size() && entries[i].band == k) ++i;
        if (i == first) continue;
        b.z_lo = 1.0;
        b.z_hi = -1.0;
        for (size_t j = first; j < i; ++j) {
            b.z_lo = std::min(b.z_lo, dirs[entries[j].index][2]);
            b.z_hi = std::max(b.z_hi, dirs[entries[j].index][2]);
        }
        b.rho_lo = std::sqrt(std::max(0.0, 1.0 - b.z_lo * b.z_lo));
        b.rho_hi = std::sqrt(std::max(0.0, 1.0 - b.z_hi * b.z_hi));
        b.first_bin = static_cast<uint32_t>(bin_start_.size());
        b.bins = std::max<uint32_t>(1, static_cast<uint32_t>(i - first) / PER_BIN);
        // bin_start_ for each bin of the band, then one past its last direction.
        const double per_radian = b.bins / (2.0 * PI);
        size_t j = first;
        for (uint32_t bin = 0; bin < b.bins; ++bin) {
            bin_start_.push_back(static_cast<uint32_t>(j));
            while (j < i && std::min<double>(std::floor((entries[j].lon + PI) * per_radian), b.bins - 1.0) <= bin) ++j;
        }
        bin_start_.push_back(static_cast<uint32_t>(i));
    }
    for (const entry& e : entries) index_.push_back(e.index);
    axial_ = static_cast<uint32_t>(index_.size());
    index_.insert(index_.end(), axial.begin(), axial.end());
    for (const uint32_t k : index_) {
        x_.push_back(static_cast<float>(dirs[k][0]));
        y_.push_back(static_cast<float>(dirs[k][1]));
        z_.push_back(static_cast<float>(dirs[k][2]));
    }
}

void direction_bands::scan(uint32_t from, uint32_t to, const float n[3], float lo, float hi,
                           std::vector<uint32_t>& out) const {
    const float *x = x_.data(), *y = y_.data(), *z = z_.data();
    const float n0 = n[0], n1 = n[1], n2 = n[2];
    uint32_t i = from;
#if defined(__SSE2__)
    // Four at a time, the same operations in the same order as below; most
    // groups hold none of the window.
    const __m128 v0 = _mm_set1_ps(n0), v1 = _mm_set1_ps(n1), v2 = _mm_set1_ps(n2);
    const __m128 vlo = _mm_set1_ps(lo), vhi = _mm_set1_ps(hi);
    for (; i + 4 <= to; i += 4) {
        const __m128 c = _mm_add_ps(_mm_add_ps(_mm_mul_ps(v0, _mm_loadu_ps(x + i)), _mm_mul_ps(v1, _mm_loadu_ps(y + i))),
                                    _mm_mul_ps(v2, _mm_loadu_ps(z + i)));
        unsigned in = static_cast<unsigned>(_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(c, vlo), _mm_cmple_ps(c, vhi))));
        while (in != 0) {
            out.push_back(i + static_cast<uint32_t>(__builtin_ctz(in)));
            in &= in - 1;
        }
    }
#endif
    for (; i < to; ++i) {
        const float c = n0 * x[i] + n1 * y[i] + n2 * z[i];
        if (c >= lo && c <= hi) out.push_back(i);
    }
}

// The directions of band B whose longitude may lie within [FROM, TO], a
// range within -pi to pi.
void direction_bands::scan_longitudes(const band& b, double from, double to, const float n[3], float lo, float hi,
                                      std::vector<uint32_t>& out) const {
    const double per_radian = b.bins / (2.0 * PI);
    const double last = b.bins - 1.0;
    const uint32_t first_bin = static_cast<uint32_t>(std::clamp(std::floor((from + PI) * per_radian), 0.0, last));
    const uint32_t last_bin = static_cast<uint32_t>(std::clamp(std::floor((to + PI) * per_radian), 0.0, last));
    scan(bin_start_[b.first_bin + first_bin], bin_start_[b.first_bin + last_bin + 1], n, lo, hi, out);
}

void direction_bands::within_cosines(const double n[3], double clo, double chi, std::vector<uint32_t>& out) const {
    places_within_cosines(n, clo, chi, out);
    for (uint32_t& k : out) k = index_[k];
}

void direction_bands::places_within_cosines(const double n[3], double clo, double chi, std::vector<uint32_t>& out) const {
    out.clear();
    if (!(clo <= chi)) return;
    const float nf[3] = {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
    const float lo = static_cast<float>(clo) - COSINE_SLACK, hi = static_cast<float>(chi) + COSINE_SLACK;
    scan(axial_, static_cast<uint32_t>(index_.size()), nf, lo, hi, out);
    if (axial_ == 0) return;

    // The circles of the window are widened a little, then their z range.
    clo = std::max(clo - 2.0 * COSINE_SLACK, -1.0);
    chi = std::min(chi + 2.0 * COSINE_SLACK, 1.0);
    if (clo > chi) return;
    const double nz = n[2];
    const double m = std::sqrt(n[0] * n[0] + n[1] * n[1]);
    const double s_lo = std::sqrt(std::max(0.0, 1.0 - clo * clo)), s_hi = std::sqrt(std::max(0.0, 1.0 - chi * chi));
    // On the circle of cosine c the height runs from nz c - m sqrt(1 - c^2)
    // to nz c + m sqrt(1 - c^2); the window reaches -1 and 1 where it holds
    // the circles through the poles.
    const double z_min = (-nz >= clo && -nz <= chi) ? -1.0 : std::min(nz * clo - m * s_lo, nz * chi - m * s_hi);
    const double z_max = (nz >= clo && nz <= chi) ? 1.0 : std::max(nz * clo + m * s_lo, nz * chi + m * s_hi);
    const int last_band = static_cast<int>(bands_.size()) - 1;
    const int b_from = std::clamp(static_cast<int>(std::floor((z_min + 1.0) / dz_)) - 1, 0, last_band);
    const int b_to = std::clamp(static_cast<int>(std::floor((z_max + 1.0) / dz_)) + 1, 0, last_band);
    const double lon_n = std::atan2(n[1], n[0]);

    for (int k = b_from; k <= b_to; ++k) {
        const band& b = bands_[static_cast<size_t>(k)];
        if (b.bins == 0) continue;
        const uint32_t band_from = bin_start_[b.first_bin], band_to = bin_start_[b.first_bin + b.bins];
        // A direction of the band at height z and longitude lon has the
        // cosine nz z + m rho(z) cos(lon - lon_n) with N, so it lies in the
        // window only where cos(lon - lon_n) lies within
        // [K(z, clo), K(z, chi)], K(z, c) = (c - nz z) / (m rho(z)).  Over
        // the band's heights K has one turning point, at z = nz / c: the
        // least value for c > 0, the greatest for c < 0.
        if (!(m > 1.0e-9) || !(b.rho_lo > 0.0) || !(b.rho_hi > 0.0)) {
            scan(band_from, band_to, nf, lo, hi, out);
            continue;
        }
        const auto K = [&](double z, double rho, double c) { return (c - nz * z) / (m * rho); };
        const auto turning = [&](double c, double& k) {
            if (c == 0.0) return false;
            const double z = nz / c;
            if (!(z > b.z_lo && z < b.z_hi)) return false;
            k = K(z, std::sqrt(std::max(0.0, 1.0 - z * z)), c);
            return true;
        };
        double k_lo = std::min(K(b.z_lo, b.rho_lo, clo), K(b.z_hi, b.rho_hi, clo));
        double k_hi = std::max(K(b.z_lo, b.rho_lo, chi), K(b.z_hi, b.rho_hi, chi));
        double k_turn = 0.0;
        if (clo > 0.0 && turning(clo, k_turn)) k_lo = std::min(k_lo, k_turn);
        if (chi < 0.0 && turning(chi, k_turn)) k_hi = std::max(k_hi, k_turn);
        if (k_lo > 1.0 || k_hi < -1.0) continue;
        // |lon - lon_n| within [d_near, d_far].
        const double d_near = k_hi >= 1.0 ? 0.0 : std::max(0.0, arc_cosine(k_hi) - LONGITUDE_SLACK);
        const double d_far = k_lo <= -1.0 ? PI : std::min(PI, arc_cosine(k_lo) + LONGITUDE_SLACK);
        if (d_near <= 0.0 && d_far >= PI) {
            scan(band_from, band_to, nf, lo, hi, out);
            continue;
        }
        // A range of longitude, less than a turn wide, taken within -pi to
        // pi: split where it passes pi.
        const auto range = [&](double from, double to) {
            if (from >= PI) {
                from -= 2.0 * PI;
                to -= 2.0 * PI;
            } else if (from < -PI) {
                from += 2.0 * PI;
                to += 2.0 * PI;
            }
            if (to > PI) {
                scan_longitudes(b, from, PI, nf, lo, hi, out);
                scan_longitudes(b, -PI, to - 2.0 * PI, nf, lo, hi, out);
            } else {
                scan_longitudes(b, from, to, nf, lo, hi, out);
            }
        };
        if (d_near <= 0.0) {
            range(lon_n - d_far, lon_n + d_far);
        } else if (d_far >= PI) {
            range(lon_n + d_near, lon_n + 2.0 * PI - d_near);
        } else {
            range(lon_n - d_far, lon_n - d_near);
            range(lon_n + d_near, lon_n + d_far);
        }
    }
}

}  // namespace kelvor
