#pragma once

#include <juce_core/juce_core.h>

#include "engine/dsp/FastMaths.h"
#include "engine/dsp/StereoLanes.h"

#include <emmintrin.h>

#include <array>
#include <cstring>

/**
    The delay time: the echo time in ms (free, or a division of the host's tempo), the glide of
    each side's delay towards it (a one-pole with an 80 ms constant) and the wobble, two slow and
    two fast oscillators that move the two sides' delays apart.

    The stage holds what follows the sample rate; `State` is the glide and the oscillators the
    sample loop carries, `Settings` what one block's loop reads. Lengths and positions in time are
    kept in double precision: in float the glide stalls short of long targets. A value type, on
    the engine's audio thread (or a test); nothing allocates.
*/
class DelayTime
{
public:
    struct State
    {
        double left = 0.0, right = 0.0; // each side's glided delay, in samples
        fastMaths::SineQuartet sines;

        friend bool operator== (const State& a, const State& b) noexcept
        {
            return std::memcmp (&a.left, &b.left, sizeof (double)) == 0
                   && std::memcmp (&a.right, &b.right, sizeof (double)) == 0 && a.sines == b.sines;
        }
        friend bool operator!= (const State& a, const State& b) noexcept { return ! (a == b); }
    };

    struct Settings
    {
        double target = 0.0; // the delay the glide approaches, in samples
        double glide = 0.0;  // the one-pole glide coefficient
        float slowDepth = 0.0f, fastDepth = 0.0f;
        std::array<double, 4> wobbleIncrement {};
    };

    /** Length of one echo in quarter-note beats for each division choice, in list order. */
    static constexpr std::array<float, 8> beatsPerDivision { 0.25f, 1.0f / 3.0f, 0.5f, 2.0f / 3.0f,
                                                             0.75f, 1.0f,        1.5f, 2.0f };

    /** The echo time in ms: `timeMs` when sync is off, else `beats` quarter notes at `bpm` (at
        least 20), held within 20 .. 2000 ms. */
    static float echoMs (bool syncOn, float timeMs, float beats, float bpm) noexcept
    {
        if (! syncOn)
            return timeMs;

        return juce::jlimit (20.0f, 2000.0f, 60000.0f / juce::jmax (bpm, 20.0f) * beats);
    }

    /** A fresh start at a sample rate: the first block starts at its own echo time. */
    void prepare (double newRate, State& state) noexcept
    {
        sampleRate = newRate;
        firstBlock = true;
        state.left = state.right = 0.25 * newRate;
        state.sines.reset ({});
    }

    /** The block's settings for an echo time and a wobble amount in 0..1. */
    Settings setUp (float echoMs, float wobble, State& state) noexcept;

    /** One glide step of both sides, in the two lanes of double registers. */
    VELVIK_ALWAYS_INLINE static __m128d glideStep (__m128d delays, __m128d targets, __m128d glides) noexcept
    {
        return _mm_add_pd (delays, _mm_mul_pd (_mm_sub_pd (targets, delays), glides));
    }

    /** The wobble of both sides at this sample, in samples. */
    VELVIK_ALWAYS_INLINE static Stereo wobbleStep (fastMaths::SineQuartet& sines, Stereo slowDepths, Stereo fastDepths) noexcept
    {
        __m128d slowSines, fastSines;
        sines.nextPairs (slowSines, fastSines);
        return Stereo { _mm_cvtpd_ps (fastSines) } * fastDepths + Stereo { _mm_cvtpd_ps (slowSines) } * slowDepths;
    }

    /** `count` samples on without the sample loop: the glide step by step until a step no longer
        moves it (from there on every step gives the same lengths again), the oscillators skipped. */
    static void advance (const Settings& settings, State& state, int count) noexcept
    {
        const __m128d targets = _mm_set1_pd (settings.target);
        const __m128d glides = _mm_set1_pd (settings.glide);
        __m128d delays = _mm_setr_pd (state.left, state.right);
        for (int j = 0; j < count; ++j)
        {
            const __m128d next = glideStep (delays, targets, glides);
            if (_mm_movemask_pd (_mm_cmpeq_pd (next, delays)) == 3)
                break;
            delays = next;
        }
        state.left = _mm_cvtsd_f64 (delays);
        state.right = _mm_cvtsd_f64 (_mm_unpackhi_pd (delays, delays));

        state.sines.setIncrements (settings.wobbleIncrement);
        state.sines.skip (count);
    }

private:
    double sampleRate = 44100.0;
    bool firstBlock = true;
    // The glide coefficient and the oscillators' increments follow the rate alone.
    double rateKey = 0.0, glideCoefficient = 0.0;
    std::array<double, 4> wobbleIncrements {};
};
