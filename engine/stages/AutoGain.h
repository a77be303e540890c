#pragma once

#include "engine/dsp/StereoLanes.h"

#include <cmath>
#include <cstring>

/**
    The auto gain of the feedback path: an envelope follower (2 ms attack, 180 ms release) on the
    larger side of the curve's output, and a gain that holds the loop at -14 dBFS whenever the
    envelope is above it.

    The stage holds its coefficients; `State` is the envelope the sample loop carries, `Settings`
    what one block's loop reads. A value type, on the engine's audio thread (or a test); nothing
    allocates.
*/
class AutoGain
{
public:
    struct State
    {
        Lane envelope = Lane::of (0.0f);

        friend bool operator== (const State& a, const State& b) noexcept
        {
            const float x = a.envelope.value(), y = b.envelope.value();
            return std::memcmp (&x, &y, sizeof (x)) == 0;
        }
        friend bool operator!= (const State& a, const State& b) noexcept { return ! (a == b); }
    };

    struct Settings
    {
        bool on;
        Lane attack, release, threshold;
    };

    static float threshold() noexcept
    {
        static const float level = std::pow (10.0f, -0.7f); // -14 dBFS
        return level;
    }

    void prepare (double sampleRate, State& state) noexcept
    {
        const auto rate = static_cast<float> (sampleRate);
        attack = std::exp (-1.0f / (0.002f * rate));
        release = std::exp (-1.0f / (0.180f * rate));
        reset (state);
    }

    static void reset (State& state) noexcept { state.envelope = Lane::of (0.0f); }

    Settings settings (bool on) const noexcept
    {
        return { on, Lane::of (attack), Lane::of (release), Lane::of (threshold()) };
    }

    /** One sample of both sides; `smallestGain` keeps the smallest gain of the block. */
    VELVIK_ALWAYS_INLINE static Stereo step (const Settings& settings, State& state, Stereo s, Lane& smallestGain) noexcept
    {
        if (! settings.on)
            return s;

        state.envelope = stereo::follow (state.envelope, stereo::larger (stereo::abs (s)), settings.attack, settings.release);

        // Below the threshold the gain is 1: the product and the smallest gain (never above 1)
        // would come out unchanged, so only a gain below 1 is applied.
        if (! stereo::isGreater (state.envelope, settings.threshold))
            return s;

        const Lane gain = settings.threshold / state.envelope;
        smallestGain = stereo::smaller (smallestGain, gain);
        return s * gain.onBoth();
    }

private:
    float attack = 0.0f, release = 0.0f;
};
