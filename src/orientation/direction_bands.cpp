#include "orientation/direction_bands.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "orientation/wide_vectors.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define KELVOR_WIDE_SCAN 1
#endif

namespace kelvor {

namespace {

constexpr double PI = 3.14159265358979323846;
// Directions in a band, and in a bin of longitude, on the average.  The
// bands are as high as the cost of the directions a circle's crossing
// looks at in vain is about that of working out the crossing: with the
// directions scanned eight at a time, some ten bands for 60,000.
constexpr double PER_BAND_ROOT = 16.0;  // bands: sqrt(count) / this
constexpr uint32_t PER_BIN = 8;
// Allowance on the longitudes worked out for a band, radians: many times
// the error of arc_cosine and of the rounding of the directions.
constexpr double LONGITUDE_SLACK = 1.0e-6;
// Allowance on the bounds of the cosine of the longitude, for the rounding
// of working them out with reciprocals.
constexpr double K_SLACK = 1.0e-12;
// Allowance on the cosines tested, for the directions held as 4-byte reals.
constexpr float COSINE_SLACK = 1.0e-6f;

// Arc cosine within 2.2e-8 radians (Abramowitz and Stegun 4.4.46), at a
// fraction of the library's cost; the polynomial taken in pairs of terms,
// so that they are worked out side by side.
double arc_cosine(double x) {
    const double a = std::min(std::fabs(x), 1.0);
    const double a2 = a * a, a4 = a2 * a2;
    const double p01 = 1.5707963050 - 0.2145988016 * a, p23 = 0.0889789874 - 0.0501743046 * a;
    const double p45 = 0.0308918810 - 0.0170881256 * a, p67 = 0.0066700901 - 0.0012624911 * a;
    const double p = (p01 + a2 * p23) + a4 * (p45 + a2 * p67);
    const double r = std::sqrt(1.0 - a) * p;
    return x < 0.0 ? PI - r : r;
}

// The places from FROM to TO whose direction (X, Y, Z) has a cosine
// with N within [LO, HI], written from O on; returns the end of what was
// written.  The wider versions make the same operations in the same order
// on four or eight at a time, most of which hold none of the window; they
// may read up to seven places past TO, which the arrays hold.
#if !defined(KELVOR_WIDE_SCAN)
uint32_t* scan_one(const float* x, const float* y, const float* z, uint32_t from, uint32_t to, const float n[3],
                   float lo, float hi, uint32_t* o) {
    for (uint32_t i = from; i < to; ++i) {
        const float c = n[0] * x[i] + n[1] * y[i] + n[2] * z[i];
        if (c >= lo && c <= hi) *o++ = i;
    }
    return o;
}
#else
uint32_t* scan_four(const float* x, const float* y, const float* z, uint32_t from, uint32_t to, const float n[3],
                    float lo, float hi, uint32_t* o) {
    const __m128 v0 = _mm_set1_ps(n[0]), v1 = _mm_set1_ps(n[1]), v2 = _mm_set1_ps(n[2]);
    const __m128 vlo = _mm_set1_ps(lo), vhi = _mm_set1_ps(hi);
    for (uint32_t i = from; i < to; i += 4) {
        const __m128 c = _mm_add_ps(_mm_add_ps(_mm_mul_ps(v0, _mm_loadu_ps(x + i)), _mm_mul_ps(v1, _mm_loadu_ps(y + i))),
                                    _mm_mul_ps(v2, _mm_loadu_ps(z + i)));
        unsigned in = static_cast<unsigned>(_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(c, vlo), _mm_cmple_ps(c, vhi))));
        if (to - i < 4) in &= (1u << (to - i)) - 1u;
        for (; in != 0; in &= in - 1) *o++ = i + static_cast<uint32_t>(__builtin_ctz(in));
    }
    return o;
}

// For each mask of eight lanes, the lanes that are set, in order (the
// rest 0): the places of a group are written at once, without a branch.
struct lanes_of_masks {
    alignas(32) uint32_t lanes[256][8];
    lanes_of_masks() : lanes{} {
        for (uint32_t mask = 0; mask < 256; ++mask) {
            uint32_t k = 0;
            for (uint32_t l = 0; l < 8; ++l)
                if (mask & (1u << l)) lanes[mask][k++] = l;
        }
    }
};
const lanes_of_masks LANES;

// Writes eight places at O whatever the count found, so O needs room for
// seven more than it is given.
__attribute__((target("avx2"))) uint32_t* scan_eight(const float* x, const float* y, const float* z, uint32_t from,
                                                     uint32_t to, const float n[3], float lo, float hi, uint32_t* o) {
    const __m256 v0 = _mm256_set1_ps(n[0]), v1 = _mm256_set1_ps(n[1]), v2 = _mm256_set1_ps(n[2]);
    const __m256 vlo = _mm256_set1_ps(lo), vhi = _mm256_set1_ps(hi);
    for (uint32_t i = from; i < to; i += 8) {
        const __m256 c = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(v0, _mm256_loadu_ps(x + i)), _mm256_mul_ps(v1, _mm256_loadu_ps(y + i))),
            _mm256_mul_ps(v2, _mm256_loadu_ps(z + i)));
        unsigned in = static_cast<unsigned>(_mm256_movemask_ps(
            _mm256_and_ps(_mm256_cmp_ps(c, vlo, _CMP_GE_OQ), _mm256_cmp_ps(c, vhi, _CMP_LE_OQ))));
        if (to - i < 8) in &= (1u << (to - i)) - 1u;
        const __m256i lanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(LANES.lanes[in]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                            _mm256_add_epi32(lanes, _mm256_set1_epi32(static_cast<int>(i))));
        o += __builtin_popcount(in);
    }
    return o;
}
#endif

constexpr uint32_t READ_PAST = 8;  // places the scans may read past a run

}  // namespace

direction_bands::direction_bands(const std::vector<std::array<double, 3>>& dirs) { assign(dirs); }

void direction_bands::assign(const std::vector<std::array<double, 3>>& dirs) {
    // The vectors keep their room from one set of directions to the next.
    entries_.clear();
    axial_places_.clear();
    bands_.clear();
    bin_start_.clear();
    index_.clear();
    x_.clear();
    y_.clear();
    z_.clear();
    for (uint32_t i = 0; i < dirs.size(); ++i) {
        const auto& d = dirs[i];
        if (!(std::isfinite(d[0]) && std::isfinite(d[1]) && std::isfinite(d[2]))) continue;
        if ((d[0] == 0.0 && d[1] == 0.0) || !(1.0 - d[2] * d[2] > 0.0)) {
            axial_places_.push_back(i);
            continue;
        }
        entries_.push_back({std::atan2(d[1], d[0]), i, 0});
    }
    const uint32_t nbands = static_cast<uint32_t>(
        std::clamp(std::lround(std::sqrt(static_cast<double>(entries_.size())) / PER_BAND_ROOT), 1L, 4096L));
    dz_ = 2.0 / nbands;
    // By band, then by longitude (by bin of the band, then within the bin).
    std::vector<uint32_t> count(nbands + 1, 0);
    for (entry& e : entries_) {
        const double z = dirs[e.index][2];
        e.key = static_cast<uint32_t>(std::clamp(std::floor((z + 1.0) / dz_), 0.0, nbands - 1.0));
        ++count[e.key + 1];
    }
    std::partial_sum(count.begin(), count.end(), count.begin());
    sorted_.resize(entries_.size());
    for (const entry& e : entries_) sorted_[count[e.key]++] = e;  // count[k]: now the end of band k

    bands_.assign(nbands, band{});
    std::vector<uint32_t> in_bin;
    uint32_t first = 0;
    for (uint32_t k = 0; k < nbands; ++k) {
        band& b = bands_[k];
        const uint32_t end = count[k];
        if (end == first) continue;
        b.z_lo = 1.0;
        b.z_hi = -1.0;
        for (uint32_t j = first; j < end; ++j) {
            b.z_lo = std::min(b.z_lo, dirs[sorted_[j].index][2]);
            b.z_hi = std::max(b.z_hi, dirs[sorted_[j].index][2]);
        }
        b.rho_lo = std::sqrt(std::max(0.0, 1.0 - b.z_lo * b.z_lo));
        b.rho_hi = std::sqrt(std::max(0.0, 1.0 - b.z_hi * b.z_hi));
        b.inv_rho_lo = b.rho_lo > 0.0 ? 1.0 / b.rho_lo : 0.0;
        b.inv_rho_hi = b.rho_hi > 0.0 ? 1.0 / b.rho_hi : 0.0;
        b.first_bin = static_cast<uint32_t>(bin_start_.size());
        b.bins = std::max<uint32_t>(1, (end - first) / PER_BIN);
        b.per_radian = b.bins / (2.0 * PI);
        const double per_radian = b.per_radian;
        in_bin.assign(b.bins + 1, 0);
        for (uint32_t j = first; j < end; ++j) {
            entry& e = sorted_[j];
            e.key = static_cast<uint32_t>(std::min<double>(std::floor((e.lon + PI) * per_radian), b.bins - 1.0));
            ++in_bin[e.key + 1];
        }
        std::partial_sum(in_bin.begin(), in_bin.end(), in_bin.begin());
        // bin_start_ for each bin of the band, then one past its last direction.
        for (uint32_t bin = 0; bin < b.bins; ++bin) bin_start_.push_back(first + in_bin[bin]);
        bin_start_.push_back(end);
        entries_.resize(end - first);
        for (uint32_t j = first; j < end; ++j) entries_[in_bin[sorted_[j].key]++] = sorted_[j];
        // Within each bin by longitude, the few there are.
        const auto before = [](const entry& x, const entry& y) {
            return x.lon != y.lon ? x.lon < y.lon : x.index < y.index;
        };
        for (uint32_t bin = 0; bin < b.bins; ++bin)
            std::sort(entries_.begin() + (bin == 0 ? 0 : in_bin[bin - 1]), entries_.begin() + in_bin[bin], before);
        for (const entry& e : entries_) index_.push_back(e.index);
        first = end;
    }
    axial_ = static_cast<uint32_t>(index_.size());
    index_.insert(index_.end(), axial_places_.begin(), axial_places_.end());
    for (const uint32_t k : index_) {
        x_.push_back(static_cast<float>(dirs[k][0]));
        y_.push_back(static_cast<float>(dirs[k][1]));
        z_.push_back(static_cast<float>(dirs[k][2]));
    }
    x_.resize(x_.size() + READ_PAST, 0.0f);
    y_.resize(y_.size() + READ_PAST, 0.0f);
    z_.resize(z_.size() + READ_PAST, 0.0f);
}

uint32_t direction_bands::scan(const run* runs, int count, const float n[3], float lo, float hi, [[maybe_unused]] bool wide,
                               std::vector<uint32_t>& out, uint32_t found) const {
    // Room for every place of the runs and the eight a scan may write past
    // the last it finds.
    size_t room = found + READ_PAST;
    for (int r = 0; r < count; ++r) room += runs[r].to - runs[r].from;
    if (out.size() < room) out.resize(room);
    uint32_t* const start = out.data();
    uint32_t* o = start + found;
    const float *x = x_.data(), *y = y_.data(), *z = z_.data();
    for (int r = 0; r < count; ++r) {
        const uint32_t from = runs[r].from, to = runs[r].to;
#if defined(KELVOR_WIDE_SCAN)
        o = wide ? scan_eight(x, y, z, from, to, n, lo, hi, o) : scan_four(x, y, z, from, to, n, lo, hi, o);
#else
        o = scan_one(x, y, z, from, to, n, lo, hi, o);
#endif
    }
    return static_cast<uint32_t>(o - start);
}

// The places of band B whose longitude may lie within [FROM, TO], a range
// within -pi to pi.
direction_bands::run direction_bands::longitudes(const band& b, double from, double to) const {
    const double last = b.bins - 1.0;
    const uint32_t first_bin = static_cast<uint32_t>(std::clamp(std::floor((from + PI) * b.per_radian), 0.0, last));
    const uint32_t last_bin = static_cast<uint32_t>(std::clamp(std::floor((to + PI) * b.per_radian), 0.0, last));
    return {bin_start_[b.first_bin + first_bin], bin_start_[b.first_bin + last_bin + 1]};
}

void direction_bands::within_cosines(const double n[3], double clo, double chi, std::vector<uint32_t>& out) const {
    out.resize(places_within_cosines(n, clo, chi, out));
    for (uint32_t& k : out) k = index_[k];
}

uint32_t direction_bands::places_within_cosines(const double n[3], double clo, double chi,
                                                std::vector<uint32_t>& out) const {
    if (!(clo <= chi)) return 0;
    const float nf[3] = {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])};
    const float lo = static_cast<float>(clo) - COSINE_SLACK, hi = static_cast<float>(chi) + COSINE_SLACK;
    const bool wide = wide_vectors();
    const run axial{axial_, static_cast<uint32_t>(index_.size())};
    uint32_t found_so_far = scan(&axial, 1, nf, lo, hi, wide, out, 0);
    const auto found = [&] { return found_so_far; };
    if (axial_ == 0) return found();
    // The runs of a band, which may overlap where the longitudes of the
    // window nearly meet: merged before they are scanned, so that no place
    // comes twice.
    run runs[4];
    int count = 0;
    const auto add = [&](run r) {
        if (r.from < r.to) runs[count++] = r;
    };
    const auto scan_band = [&] {
        for (int r = 1; r < count; ++r)
            for (int q = r; q > 0 && runs[q].from < runs[q - 1].from; --q) std::swap(runs[q], runs[q - 1]);
        int merged = 0;
        for (int r = 0; r < count; ++r) {
            if (merged > 0 && runs[r].from <= runs[merged - 1].to) {
                runs[merged - 1].to = std::max(runs[merged - 1].to, runs[r].to);
            } else {
                runs[merged++] = runs[r];
            }
        }
        found_so_far = scan(runs, merged, nf, lo, hi, wide, out, found_so_far);
        count = 0;
    };

    // The circles of the window are widened a little, then their z range.
    clo = std::max(clo - 2.0 * COSINE_SLACK, -1.0);
    chi = std::min(chi + 2.0 * COSINE_SLACK, 1.0);
    if (clo > chi) return found();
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
    // A direction of a band at height z and longitude lon has the cosine
    // nz z + m rho(z) cos(lon - lon_n) with N, so it lies in the window only
    // where cos(lon - lon_n) lies within [K(z, clo), K(z, chi)],
    // K(z, c) = (c - nz z) / (m rho(z)).  Over a band's heights K has one
    // turning point, at z = nz / c: the least value for c > 0, the
    // greatest for c < 0; it is the same for every band.
    const bool upright = !(m > 1.0e-9);  // N along the z axis: every band is scanned whole
    const double inv_m = upright ? 0.0 : 1.0 / m;
    struct turn {
        bool exists = false;
        double z = 0.0, k = 0.0;
    };
    const auto turning = [&](double c) {
        turn t;
        if (c == 0.0 || upright) return t;
        t.z = nz / c;
        if (!(std::fabs(t.z) < 1.0)) return t;
        t.exists = true;
        t.k = (c - nz * t.z) / (m * std::sqrt(std::max(0.0, 1.0 - t.z * t.z)));
        return t;
    };
    const turn turn_lo = clo > 0.0 ? turning(clo) : turn{}, turn_hi = chi < 0.0 ? turning(chi) : turn{};

    for (int k = b_from; k <= b_to; ++k) {
        const band& b = bands_[static_cast<size_t>(k)];
        if (b.bins == 0) continue;
        const uint32_t band_from = bin_start_[b.first_bin], band_to = bin_start_[b.first_bin + b.bins];
        if (upright || !(b.rho_lo > 0.0) || !(b.rho_hi > 0.0)) {
            add({band_from, band_to});
            scan_band();
            continue;
        }
        const double a_lo = b.inv_rho_lo * inv_m, a_hi = b.inv_rho_hi * inv_m;
        double k_lo = std::min((clo - nz * b.z_lo) * a_lo, (clo - nz * b.z_hi) * a_hi);
        double k_hi = std::max((chi - nz * b.z_lo) * a_lo, (chi - nz * b.z_hi) * a_hi);
        if (turn_lo.exists && turn_lo.z > b.z_lo && turn_lo.z < b.z_hi) k_lo = std::min(k_lo, turn_lo.k);
        if (turn_hi.exists && turn_hi.z > b.z_lo && turn_hi.z < b.z_hi) k_hi = std::max(k_hi, turn_hi.k);
        // A little wider, for the rounding of the products.
        k_lo -= K_SLACK;
        k_hi += K_SLACK;
        if (k_lo > 1.0 || k_hi < -1.0) continue;
        // |lon - lon_n| within [d_near, d_far].
        const double d_near = k_hi >= 1.0 ? 0.0 : std::max(0.0, arc_cosine(k_hi) - LONGITUDE_SLACK);
        const double d_far = k_lo <= -1.0 ? PI : std::min(PI, arc_cosine(k_lo) + LONGITUDE_SLACK);
        if (d_near <= 0.0 && d_far >= PI) {
            add({band_from, band_to});
            scan_band();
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
                add(longitudes(b, from, PI));
                add(longitudes(b, -PI, to - 2.0 * PI));
            } else {
                add(longitudes(b, from, to));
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
        scan_band();
    }
    return found();
}

}  // namespace kelvor
