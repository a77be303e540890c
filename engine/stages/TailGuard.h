#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/dsp/StereoLanes.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

/**
    The echo tail guard: the silence fade (after a hold that follows the echo time and feedback,
    the echoes fade out over 50 ms, and the fade's end asks once for the lines to be cleared),
    the stop guard (a stopped transport holds a self-sustaining loop below 0.85 until input
    arrives, unless Go Crazy is up) and the detection of gaps in a real-time stream.

    `State` is the part the sample loop carries from sample to sample; the guard itself holds
    what changes once per block. A value type, on the engine's audio thread (or a test); nothing
    allocates.
*/
class TailGuard
{
public:
    static constexpr float silenceLevel = 0.0001f; // -80 dBFS: input below it counts as silence

    struct State
    {
        juce::SmoothedValue<float> fade { 1.0f };
        int64_t silentSamples = 0;
        bool muted = false;

        friend bool operator== (const State& a, const State& b) noexcept
        {
            return std::memcmp (&a.fade, &b.fade, sizeof (a.fade)) == 0 && a.silentSamples == b.silentSamples
                   && a.muted == b.muted;
        }
        friend bool operator!= (const State& a, const State& b) noexcept { return ! (a == b); }
    };

    /** A fresh start at a sample rate: full level, no silence counted. */
    void prepare (double sampleRate, State& state) noexcept
    {
        rate = sampleRate;
        lastBlockMs = 0.0;
        state.fade.reset (static_cast<int> (std::floor (0.05 * sampleRate)));
        state.fade.setCurrentAndTargetValue (1.0f);
        state.silentSamples = 0;
        state.muted = false;
        holdKey[0] = std::numeric_limits<float>::quiet_NaN(); // the hold in samples follows the rate
    }

    /** True when, in a real-time stream, more than a second passed between the start of the last
        block and this one beyond the last block's own length. `nowMs` is a clock in ms. */
    bool gapBefore (int numSamples, double nowMs, bool realtime) noexcept;

    /** The feedback limited by the stop guard. `inputPeak` gives the block's input peak; it is
        called only while the guard waits for input. */
    template <typename InputPeak>
    float guardFeedback (float feedback, float crazyValue, bool playing, InputPeak inputPeak) noexcept
    {
        if (playing)
        {
            wasPlaying = true;
            stopGuard = false;
        }
        else if (wasPlaying)
        {
            wasPlaying = false;
            stopGuard = true;
        }

        if (stopGuard && ! playing && inputPeak() > silenceLevel)
            stopGuard = false;

        if (stopGuard && crazyValue < 0.01f)
            return juce::jmin (feedback, 0.85f);

        return feedback;
    }

    /** The silence that starts the fade, in samples, for an echo time, feedback and routing. */
    int64_t holdSamples (float echoMs, float feedback, bool pingpong) noexcept;

    /** After a block: true once when the fade has just reached silence (the lines are then to be
        cleared). */
    static bool latch (State& state) noexcept
    {
        if (! state.muted && state.fade.getTargetValue() <= 0.0f && ! state.fade.isSmoothing())
        {
            state.muted = true;
            return true;
        }
        return false;
    }

    /** The silence fade: returns the gain o for this sample's line writes and wet output. */
    VELVIK_ALWAYS_INLINE static float fadeSample (float inL, float inR, int64_t holdSamples, State& state) noexcept
    {
        if (std::abs (inL) > silenceLevel || std::abs (inR) > silenceLevel)
        {
            state.silentSamples = 0;
            if (state.fade.getTargetValue() < 1.0f)
                state.fade.setCurrentAndTargetValue (1.0f);
            state.muted = false;
        }
        else if (++state.silentSamples >= holdSamples && state.fade.getTargetValue() > 0.0f)
        {
            state.fade.setTargetValue (0.0f);
        }

        return state.fade.getNextValue();
    }

    /** fadeSample for `count` samples in a row, the gains into `fades`. True when every gain
        of the run is known to be exactly 1 (the music plays on at full level). */
    VELVIK_ALWAYS_INLINE static bool fadeRun (const float* inL, const float* inR, int count, int64_t holdSamples, State& state,
                         float* fades) noexcept
    {
        // While music plays every sample is above the silence level: each then restarts the count,
        // and the fade, once at full level, holds there. The run's samples are checked four at a time.
        const auto everySampleSounds = [inL, inR, count]() noexcept
        {
            const __m128 level = _mm_set1_ps (silenceLevel);
            const __m128 noSign = _mm_set1_ps (-0.0f);
            int j = 0;
            for (; j + 4 <= count; j += 4)
            {
                const __m128 left = _mm_andnot_ps (noSign, _mm_loadu_ps (inL + j));
                const __m128 right = _mm_andnot_ps (noSign, _mm_loadu_ps (inR + j));
                if (_mm_movemask_ps (_mm_or_ps (_mm_cmpgt_ps (left, level), _mm_cmpgt_ps (right, level))) != 15)
                    return false;
            }
            for (; j < count; ++j)
                if (! (std::abs (inL[j]) > silenceLevel || std::abs (inR[j]) > silenceLevel))
                    return false;
            return true;
        };

        const bool fadeAtRest = state.fade.getTargetValue() < 1.0f || ! state.fade.isSmoothing();
        if (count > 0 && fadeAtRest && everySampleSounds())
        {
            state.silentSamples = 0;
            if (state.fade.getTargetValue() < 1.0f)
                state.fade.setCurrentAndTargetValue (1.0f);
            state.muted = false;
            const float level = state.fade.getNextValue(); // not smoothing: its target
            std::fill (fades, fades + count, level);
            return juce::exactlyEqual (level, 1.0f);
        }

        for (int j = 0; j < count; ++j)
            fades[j] = fadeSample (inL[j], inR[j], holdSamples, state);
        return false;
    }

    bool stopGuardActive() const noexcept { return stopGuard; }

    /** The block-level state, for comparisons. */
    friend bool operator== (const TailGuard& a, const TailGuard& b) noexcept
    {
        return a.wasPlaying == b.wasPlaying && a.stopGuard == b.stopGuard;
    }

private:
    double rate = 44100.0;
    double lastBlockMs = 0.0;
    bool wasPlaying = false, stopGuard = false;
    std::array<float, 2> holdKey { std::numeric_limits<float>::quiet_NaN(), 0.0f };
    bool holdKeyPingpong = false;
    int64_t holdSamplesCached = 0;
};
