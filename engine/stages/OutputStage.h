#pragma once

#include "engine/dsp/StereoLanes.h"
#include "engine/stages/SmoothedGains.h"

#include <cmath>
#include <cstring>
#include <limits>

/**
    The output stage: width, balance, ducking (a follower on the input, 5 ms attack, 250 ms
    release), the wet gain with its make-up, a limiter at -1 dBFS (1 ms attack, 100 ms release)
    held within full scale, the dry signal at equal power, and the silence fade.

    The stage holds its coefficients and the equal-power mix; `State` is the two envelopes the
    sample loop carries, `Settings` what one block's loop reads. A value type, on the engine's
    audio thread (or a test); nothing allocates.
*/
class OutputStage
{
public:
    struct State
    {
        Lane duckEnvelope = Lane::of (0.0f), limiterEnvelope = Lane::of (0.0f);

        friend bool operator== (const State& a, const State& b) noexcept
        {
            const float x[] = { a.duckEnvelope.value(), a.limiterEnvelope.value() };
            const float y[] = { b.duckEnvelope.value(), b.limiterEnvelope.value() };
            return std::memcmp (x, y, sizeof (x)) == 0;
        }
        friend bool operator!= (const State& a, const State& b) noexcept { return ! (a == b); }
    };

    struct Settings
    {
        Lane duckAttack, duckRelease, limiterAttack, limiterRelease, limiterThreshold, makeupGain;
    };

    static float limiterThreshold() noexcept
    {
        static const float level = std::pow (10.0f, -0.05f); // -1 dBFS
        return level;
    }

    void prepare (double sampleRate, State& state) noexcept
    {
        const auto rate = static_cast<float> (sampleRate);
        const auto coefficient = [rate] (float seconds) { return std::exp (-1.0f / (seconds * rate)); };
        limiterAttack = coefficient (0.001f);
        limiterRelease = coefficient (0.100f);
        duckAttack = coefficient (0.005f);
        duckRelease = coefficient (0.250f);
        state = {};
    }

    /** The limiter's envelope back to zero (the ducking envelope follows the input and stays). */
    static void resetLimiter (State& state) noexcept { state.limiterEnvelope = Lane::of (0.0f); }

    /** The targets of the gains this stage reads, for a block's settings: mix 0..1, width 0..1,
        pan -1..1 and the ducking amount. */
    void setTargets (SmoothedGains& gains, float mix, bool bypass, bool killDry, float width, float pan, float duck) noexcept
    {
        constexpr float halfPi = 1.5707964f;
        if (! juce::exactlyEqual (mix, mixKey))
        {
            mixCos = std::cos (mix * halfPi);
            mixSin = std::sin (mix * halfPi);
            mixKey = mix;
        }
        gains.duck.setTargetValue (duck);
        gains.dry.setTargetValue (bypass ? 1.0f : (killDry ? 0.0f : mixCos));
        gains.wet.setTargetValue (bypass ? 0.0f : mixSin);
        gains.direct.setTargetValue ((width + 1.0f) * 0.5f);
        gains.cross.setTargetValue ((1.0f - width) * 0.5f);
        gains.panLeft.setTargetValue (juce::jmin (1.0f - pan, 1.0f));
        gains.panRight.setTargetValue (juce::jmin (1.0f + pan, 1.0f));
    }

    Settings settings (float makeupGain) const noexcept
    {
        return { Lane::of (duckAttack), Lane::of (duckRelease), Lane::of (limiterAttack), Lane::of (limiterRelease),
                 Lane::of (limiterThreshold()), Lane::of (makeupGain) };
    }

    /** The ducking envelope after `count` samples of a zero input: it falls by its release
        coefficient at every sample (a product below the normal range is flushed to zero) until
        it is zero. */
    void releaseDuckOverSilence (State& state, int count) const noexcept
    {
        float envelope = state.duckEnvelope.value();
        if (juce::exactlyEqual (envelope, 0.0f))
            return;
        const float release = duckRelease;
        for (int j = 0; j < count && ! juce::exactlyEqual (envelope, 0.0f); ++j)
            envelope = release * envelope;
        state.duckEnvelope = Lane::of (envelope);
    }

    /** One sample of both sides: `in` the input, `s` the feedback signal, `o` the silence fade.
        A block may leave out what its settings make exact identities: `ducking` false where the
        ducking gain holds at 0 (its gain is then exactly 1; the envelope still follows the input),
        `fading` false where every fade of the run is 1. Either gives bit for bit the full step. */
    template <bool ramping, bool ducking = true, bool fading = true>
    VELVIK_ALWAYS_INLINE static Stereo step (const Settings& settings, State& state, SmoothedGains& gains, Stereo in, Stereo s, float o) noexcept
    {
        const float direct = SmoothedGains::next<ramping> (gains.direct);
        const float cross = SmoothedGains::next<ramping> (gains.cross);
        const float panL = SmoothedGains::next<ramping> (gains.panLeft);
        const float panR = SmoothedGains::next<ramping> (gains.panRight);

        Stereo e = (Stereo::both (direct) * s + Stereo::both (cross) * s.swapped()) * Stereo::of (panL, panR);

        const Lane one = Lane::of (1.0f);
        state.duckEnvelope = stereo::follow (state.duckEnvelope, stereo::larger (stereo::abs (in)), settings.duckAttack,
                                             settings.duckRelease);
        Lane wet = Lane::of (SmoothedGains::next<ramping> (gains.wet));
        if constexpr (ducking)
        {
            const Lane duckLevel = stereo::smaller (Lane::of (4.0f) * state.duckEnvelope, one);
            const Lane duckGain = one - Lane::of (SmoothedGains::next<ramping> (gains.duck)) * duckLevel;
            wet = duckGain * wet;
        }

        const float dry = SmoothedGains::next<ramping> (gains.dry);
        const Lane wetFactor = wet * settings.makeupGain;
        e = e * wetFactor.onBoth();

        state.limiterEnvelope = stereo::follow (state.limiterEnvelope, stereo::larger (stereo::abs (e)),
                                                settings.limiterAttack, settings.limiterRelease);
        const Lane threshold = settings.limiterThreshold;
        if (stereo::isGreater (state.limiterEnvelope, threshold)) // else the gain is 1, which changes nothing
            e = e * (threshold / state.limiterEnvelope).onBoth();
        e = stereo::limit (-1.0f, 1.0f, e);

        Stereo out = Stereo::both (dry) * in + e;

        if constexpr (fading)
        {
            if (o < 1.0f)
                out = (out - in) * Stereo::both (o) + in;
        }

        return out;
    }

private:
    float duckAttack = 0.0f, duckRelease = 0.0f, limiterAttack = 0.0f, limiterRelease = 0.0f;
    float mixKey = std::numeric_limits<float>::quiet_NaN(), mixCos = 1.0f, mixSin = 0.0f; // the equal-power mix
};
