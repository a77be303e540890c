#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/dsp/StereoLanes.h"

// Cheaper forms of the engine's hottest transcendental calls. Each gives the same result as its
// plain form (named beside it) within float rounding; the engine tests compare the two.

namespace fastMaths
{
constexpr double twoPi = 6.283185307179586;

//==============================================================================
/** Plain form of the curve's tanh. */
inline float plainTanh (float x) noexcept { return std::tanh (x); }

/** exp(y) for 0 <= y <= 20 to about 5e-9 relative, inline and branch-free: y = k ln 2 + r with
    |r| <= ln 2 / 2, then the Taylor series of exp(r) to r^7. For the tanh below that leaves each
    result within 0.6 float ulps of the exact value (the library's exp, correctly rounded in
    double, is far more precise than a float result needs). Any thread. fastTanh (Stereo) repeats
    these steps lane by lane. */
inline double expForTanh (double y) noexcept
{
    constexpr double log2e = 1.4426950408889634;
    constexpr double ln2High = 0.6931471803691238;   // ln 2 split so that k * ln2High is exact
    constexpr double ln2Low = 1.9082149292705877e-10;

    const double k = std::floor (y * log2e + 0.5);
    const double r = (y - k * ln2High) - k * ln2Low;

    // The series in Estrin's form: four short chains instead of one of seven steps.
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double a0 = 1.0 + r;
    const double a1 = 0.5 + (1.0 / 6.0) * r;
    const double a2 = 1.0 / 24.0 + (1.0 / 120.0) * r;
    const double a3 = 1.0 / 720.0 + (1.0 / 5040.0) * r;
    const double p = (a0 + a1 * r2) + (a2 + a3 * r2) * r4;

    const auto exponent = static_cast<uint64_t> (static_cast<int64_t> (k) + 1023) << 52;
    double scale;
    std::memcpy (&scale, &exponent, sizeof (scale));
    return p * scale;
}

/** tanh(x) within two float ulps of the correctly rounded value (the C library's tanhf is
    within two as well). Below 0.5 in magnitude, where a delay's echoes spend nearly all their
    time, the Taylor series to x^17 in float (truncation below 1e-8 relative); above it
    1 - 2 / (exp(2|x|) + 1) in double, which does not cancel there. Any thread. */
inline float fastTanh (float x) noexcept
{
    const float magnitude = std::abs (x);

    if (magnitude < 0.5f)
    {
        const float z = x * x;
        // The series' tail in Estrin's form: four short chains instead of one long one.
        const float z2 = z * z;
        const float z4 = z2 * z2;
        const float a = (2.0f / 15.0f) * z - 1.0f / 3.0f;
        const float b = (62.0f / 2835.0f) * z - 17.0f / 315.0f;
        const float c = (21844.0f / 6081075.0f) * z - 1382.0f / 155925.0f;
        const float d = (6404582.0f / 10854718875.0f) * z - 929569.0f / 638512875.0f;
        const float p = (a + b * z2) + (c + d * z2) * z4;
        return x + x * (z * p);
    }

    if (magnitude > 9.5f) // tanh is 1 to float precision from about 9.1 on
        return std::copysign (1.0f, x);

    const double e = expForTanh (2.0 * static_cast<double> (magnitude));
    return std::copysign (static_cast<float> (1.0 - 2.0 / (e + 1.0)), x);
}

namespace expLanes
{
/** The double constants of fastTanh (Stereo)'s exponential, each in both lanes. The table is
    deliberately not const, and never written: GCC turns a double constant it can see, in any
    form, into a scalar load and a shuffle at every use in a loop, where values it cannot fold
    become memory operands of the instructions that use them. */
alignas (16) inline double table[][2] {
    { 1.4426950408889634, 1.4426950408889634 },   // log2 e
    { 0.5, 0.5 },
    { 0.6931471803691238, 0.6931471803691238 },   // ln 2 in two parts, as in expForTanh
    { 1.9082149292705877e-10, 1.9082149292705877e-10 },
    { 1.0, 1.0 },
    { 2.0, 2.0 },
    { 1.0, 1.0 }, { 1.0, 1.0 }, { 0.5, 0.5 },   // 1 / n! from n = 0 to 7
    { 1.0 / 6.0, 1.0 / 6.0 }, { 1.0 / 24.0, 1.0 / 24.0 }, { 1.0 / 120.0, 1.0 / 120.0 },
    { 1.0 / 720.0, 1.0 / 720.0 }, { 1.0 / 5040.0, 1.0 / 5040.0 },
};
enum Index { log2e, half, ln2High, ln2Low, one, two, taylor };

/** The exponent bias in every lane, kept in memory for the same reason: as a constant GCC
    builds it from an immediate, a move and a shuffle at every use. */
alignas (16) inline int32_t exponentBias[4] { 1023, 1023, 1023, 1023 };

inline __m128d lanes (int index) noexcept { return _mm_load_pd (table[index]); }
} // namespace expLanes

/** fastTanh on both sides at once, bit for bit the same as fastTanh on each. When the two
    sides fall in different ranges both forms are evaluated and each lane's own range picks one.
    The exponential's floor is a truncation, which is the same for its arguments here (at least
    0.5). Audio thread or any other; allocates nothing. */
VELVIK_ALWAYS_INLINE Stereo fastTanh (Stereo x) noexcept
{
    const Stereo magnitude = stereo::abs (x);

    const auto series = [x]() noexcept
    {
        const Stereo z = x * x;
        const Stereo z2 = z * z;
        const Stereo z4 = z2 * z2;
        const Stereo a = Stereo::constant (2.0f / 15.0f) * z - Stereo::constant (1.0f / 3.0f);
        const Stereo b = Stereo::constant (62.0f / 2835.0f) * z - Stereo::constant (17.0f / 315.0f);
        const Stereo c = Stereo::constant (21844.0f / 6081075.0f) * z - Stereo::constant (1382.0f / 155925.0f);
        const Stereo d = Stereo::constant (6404582.0f / 10854718875.0f) * z - Stereo::constant (929569.0f / 638512875.0f);
        const Stereo p = (a + b * z2) + (c + d * z2) * z4;
        return x + x * (z * p);
    };

    // Quiet echoes keep both sides in the series' range for long stretches, hot ones above it:
    // branches that are almost always taken the same way then skip the form not needed.
    const StereoMask small = magnitude < Stereo::constant (0.5f);
    const int smallSides = _mm_movemask_ps (small.m) & 3;
    if (smallSides == 3)
        return series();

    // The exponential form in double, for the two low lanes. From 9.5 on the argument is held at
    // 9.5, which gives exactly 1 (tanh (9.5) is within 1.2e-8 of it), as the plain form's +-1.
    using namespace expLanes;
    const __m128d m = _mm_cvtps_pd (_mm_min_ps (magnitude.v, Stereo::constant (9.5f).v));
    const __m128d y = _mm_mul_pd (lanes (two), m);

    const __m128i kInt = _mm_cvttpd_epi32 (_mm_add_pd (_mm_mul_pd (y, lanes (log2e)), lanes (half)));
    const __m128d k = _mm_cvtepi32_pd (kInt);
    const __m128d r = _mm_sub_pd (_mm_sub_pd (y, _mm_mul_pd (k, lanes (ln2High))), _mm_mul_pd (k, lanes (ln2Low)));

    const auto linear = [r] (int n) noexcept { return _mm_add_pd (lanes (n), _mm_mul_pd (lanes (n + 1), r)); };
    const __m128d r2 = _mm_mul_pd (r, r);
    const __m128d r4 = _mm_mul_pd (r2, r2);
    const __m128d a0 = linear (taylor);
    const __m128d a1 = linear (taylor + 2);
    const __m128d a2 = linear (taylor + 4);
    const __m128d a3 = linear (taylor + 6);
    const __m128d b0 = _mm_add_pd (a0, _mm_mul_pd (a1, r2));
    const __m128d b1 = _mm_add_pd (a2, _mm_mul_pd (a3, r2));
    const __m128d q = _mm_add_pd (b0, _mm_mul_pd (b1, r4));

    const __m128i biased = _mm_add_epi32 (kInt, _mm_load_si128 (reinterpret_cast<const __m128i*> (exponentBias)));
    const __m128d scale = _mm_castsi128_pd (_mm_slli_epi64 (_mm_unpacklo_epi32 (biased, _mm_setzero_si128()), 52));
    const __m128d e = _mm_mul_pd (q, scale);
    const __m128d t = _mm_sub_pd (lanes (one), _mm_div_pd (lanes (two), _mm_add_pd (e, lanes (one))));
    const Stereo exponential = stereo::withSignOf (Stereo { _mm_cvtpd_ps (t) }, x);
    if (smallSides == 0)
        return exponential;

    return stereo::select (small, series(), exponential);
}

/** exp(y) on both sides at once, in float, for -40 <= y <= 80; inline, branch-free and without
    the C library. y = k ln 2 + r with |r| <= ln 2 / 2 (k rounded to nearest, found by truncation
    of a value made positive, so that the result does not depend on the rounding mode), then
    exp(r) = 1 + r + r^2 p(r) with p of degree 5 (the minimax coefficients of the Cephes library's
    expf) and 2^k put straight into the exponent. Within 2 float ulps of the exact value over the
    range (1 measured). Fuzz's knee uses it. Any thread; allocates nothing. */
VELVIK_ALWAYS_INLINE Stereo exp (Stereo y) noexcept
{
    // k + 64 by truncation of y log2 e + 64.5, which is positive over the range.
    const __m128i kBiased = _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (y.v, Stereo::constant (1.44269504f).v),
                                                           Stereo::constant (64.5f).v));
    const Stereo k = Stereo { _mm_cvtepi32_ps (kBiased) } - Stereo::constant (64.0f);

    // ln 2 in two parts (the first with few enough bits that k times it is exact).
    const Stereo r = (y - k * Stereo::constant (0.693359375f)) - k * Stereo::constant (-2.12194440e-4f);

    // Horner's form, the fewest instructions.
    Stereo p = Stereo::constant (1.9875691500e-4f) * r + Stereo::constant (1.3981999507e-3f);
    p = p * r + Stereo::constant (8.3334519073e-3f);
    p = p * r + Stereo::constant (4.1665795894e-2f);
    p = p * r + Stereo::constant (1.6666665459e-1f);
    p = p * r + Stereo::constant (5.0000001201e-1f);
    const Stereo q = (p * (r * r) + r) + Stereo::constant (1.0f);

    // 2^k: k + 127 in the exponent field, that is (k + 64) + 63.
    return q * Stereo { _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (kBiased, _mm_set1_epi32 (63)), 23)) };
}

//==============================================================================
/**
    Four oscillators (phases in cycles, advanced by a fixed increment per sample) and the sines of
    their phases.

    Plain form: a phase accumulator per oscillator, advanced by its increment at every sample and
    wrapped into 0..1, and sin(2 pi phase) of it. Here the sine and cosine of each phase are
    computed exactly every resyncInterval samples and carried between by a fixed rotation through
    the phase increment, in double precision; the phase itself is found only at the resync, from
    the phase of the resync before plus the increment times the samples since. Over one interval
    the rotation drifts by about 1e-13 and the phase differs from the accumulated one by about
    1e-16, both far below float rounding of the values the engine uses. The resync follows its own
    countdown, not the host's blocks, so the result does not depend on the block size.
    Audio thread; allocates nothing.
*/
class SineQuartet
{
public:
    static constexpr int resyncInterval = 1024;

    /** The plain form for one phase. */
    static double plainSine (double phase) noexcept { return std::sin (twoPi * phase); }

    /** Starts the oscillators at the given phases; the next sample resyncs. */
    void reset (const std::array<double, 4>& phases) noexcept
    {
        resyncPhases = phases;
        elapsed = 0;
        countdown = 0;
        owedSteps = 0;
        sinesStale = false;
    }

    /** The phases of the next sample. */
    std::array<double, 4> phases() const noexcept
    {
        std::array<double, 4> result;
        for (size_t n = 0; n < 4; ++n)
        {
            const double phase = resyncPhases[n] + static_cast<double> (elapsed) * increments[n];
            result[n] = phase - std::floor (phase);
        }
        return result;
    }

    /** Takes the block's phase increments; a change forces an exact resync. Once per block. */
    void setIncrements (const std::array<double, 4>& newIncrements) noexcept
    {
        if (newIncrements != increments)
        {
            resyncPhases = phases(); // where the old increments have brought the oscillators
            elapsed = 0;
            increments = newIncrements;
            for (size_t n = 0; n < 2; ++n)
            {
                const double i0 = increments[2 * n], i1 = increments[2 * n + 1];
                stepCos[n] = _mm_setr_pd (std::cos (twoPi * i0), std::cos (twoPi * i1));
                stepSin[n] = _mm_setr_pd (std::sin (twoPi * i0), std::sin (twoPi * i1));
            }
            countdown = 0;
            owedSteps = 0;
            sinesStale = false;
        }
    }

    /** Advances the oscillators by `count` samples without computing their sines: the phases
        move on at once, through every resync in the span, while the rotations since the last
        resync are owed until settle. Over a long span this costs a few phase sums per resync
        interval instead of a rotation per sample. */
    void skip (int64_t count) noexcept
    {
        while (count > 0)
        {
            if (countdown <= 0)
            {
                // The resync's phases, its sines left for settle.
                resyncPhases = phases();
                elapsed = 0;
                countdown = resyncInterval;
                owedSteps = 0;
                sinesStale = true;
            }

            const int steps = static_cast<int> (count < countdown ? count : countdown);
            elapsed += steps;
            countdown -= steps;
            owedSteps += steps;
            count -= steps;
        }
    }

    /** Carries out what skip left owed, so that the sines are exactly those of the samples taken
        one by one: the resync's sines, then the rotations since. Once before the next sample
        after a skip. */
    void settle() noexcept
    {
        if (owedSteps == 0 && ! sinesStale)
            return;

        if (countdown > 0) // else the next sample resyncs and replaces the sines anyway
        {
            if (sinesStale)
                computeSines();
            for (int step = 0; step < owedSteps; ++step)
                rotate();
        }
        owedSteps = 0;
        sinesStale = false;
    }

    /** The same oscillators, bit for bit, in all that their coming sines depend on: increments,
        phases, the resync's progress and, once what a skip left owed is carried out, the sines
        (unless the next sample resyncs, which replaces them). */
    friend bool operator== (const SineQuartet& a, const SineQuartet& b) noexcept
    {
        const auto same = [] (const auto& x, const auto& y) { return std::memcmp (&x, &y, sizeof (x)) == 0; };
        if (! (same (a.increments, b.increments) && same (a.stepCos, b.stepCos) && same (a.stepSin, b.stepSin)
               && same (a.resyncPhases, b.resyncPhases) && a.elapsed == b.elapsed && a.countdown == b.countdown))
            return false;
        if (a.countdown <= 0)
            return true;
        auto x = a, y = b;
        x.settle();
        y.settle();
        return same (x.sine, y.sine) && same (x.cosine, y.cosine);
    }
    friend bool operator!= (const SineQuartet& a, const SineQuartet& b) noexcept { return ! (a == b); }

    /** The sines of this sample's phases, then advances the oscillators by one sample. */
    std::array<double, 4> next() noexcept
    {
        settle();
        __m128d slow, fast;
        nextPairs (slow, fast);
        std::array<double, 4> result;
        _mm_storeu_pd (result.data(), slow);
        _mm_storeu_pd (result.data() + 2, fast);
        return result;
    }

    /** next for a loop that keeps the sines in two lanes each: slow holds the sines of
        oscillators 0 and 1 (left, right), fast those of 2 and 3. After a skip, settle first. */
    void nextPairs (__m128d& slow, __m128d& fast) noexcept
    {
        if (countdown <= 0)
            resync();

        slow = sine[0];
        fast = sine[1];
        rotate();
        --countdown;
        ++elapsed;
    }

private:
    /** The sines and cosines one sample on. */
    void rotate() noexcept
    {
        for (size_t n = 0; n < 2; ++n)
        {
            const __m128d s = _mm_add_pd (_mm_mul_pd (sine[n], stepCos[n]), _mm_mul_pd (cosine[n], stepSin[n]));
            const __m128d c = _mm_sub_pd (_mm_mul_pd (cosine[n], stepCos[n]), _mm_mul_pd (sine[n], stepSin[n]));
            sine[n] = s;
            cosine[n] = c;
        }
    }

    /** The sines and cosines of the resync's phases, computed exactly. */
    void computeSines() noexcept
    {
        for (size_t n = 0; n < 2; ++n)
        {
            const double p0 = resyncPhases[2 * n], p1 = resyncPhases[2 * n + 1];
            sine[n] = _mm_setr_pd (std::sin (twoPi * p0), std::sin (twoPi * p1));
            cosine[n] = _mm_setr_pd (std::cos (twoPi * p0), std::cos (twoPi * p1));
        }
    }

    void resync() noexcept
    {
        resyncPhases = phases();
        elapsed = 0;
        computeSines();
        countdown = resyncInterval;
    }

    // Oscillators 0 and 1 in sine[0] and friends, 2 and 3 in sine[1]: one lane each.
    __m128d sine[2] {}, cosine[2] {};
    __m128d stepCos[2] {}, stepSin[2] {};
    std::array<double, 4> increments {}, resyncPhases {};
    int64_t elapsed = 0;
    int countdown = 0;
    int owedSteps = 0;       // rotations skip has not carried out since the last resync
    bool sinesStale = false; // skip passed a resync whose sines are not computed yet
};
} // namespace fastMaths
