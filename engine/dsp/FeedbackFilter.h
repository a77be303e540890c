#pragma once

#include <juce_dsp/juce_dsp.h>

#include "engine/dsp/StereoLanes.h"

#include <array>

/**
    The resonant filter of the feedback path: the framework's topology-preserving state-variable
    filter (juce::dsp::StateVariableTPTFilter), with the same coefficient formulas and the same
    per-sample arithmetic, but defined inline so the engine's sample loop can keep it in
    registers (the framework's processSample is compiled out of line). Two channels, high-pass or
    low-pass. The engine tests check that both give identical samples.

    Set-up on any thread that owns the engine (prepare, cut-off, resonance); processSample on the
    audio thread. Nothing allocates.
*/
class FeedbackFilter
{
public:
    using Type = juce::dsp::StateVariableTPTFilterType;

    FeedbackFilter() noexcept { update(); }

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept
    {
        jassert (spec.numChannels <= 2);
        sampleRate = spec.sampleRate;
        update();
        reset();
    }

    void setType (Type newType) noexcept { type = newType; }
    void setCutoffFrequency (float hz) noexcept { cutoffFrequency = hz; update(); }
    void setResonance (float q) noexcept { resonance = q; update(); }

    float getCutoffFrequency() const noexcept { return cutoffFrequency; }
    float getResonance() const noexcept { return resonance; }
    Type getType() const noexcept { return type; }

    void reset() noexcept { s1 = {}; s2 = {}; }

    float processSample (int channel, float input) noexcept
    {
        auto& ls1 = s1[static_cast<size_t> (channel)];
        auto& ls2 = s2[static_cast<size_t> (channel)];

        const float yHP = h * (input - ls1 * (g + R2) - ls2);
        const float yBP = yHP * g + ls1;
        ls1 = yHP * g + yBP;
        const float yLP = yBP * g + ls2;
        ls2 = yBP * g + yLP;

        return type == Type::highpass ? yHP : yLP;
    }

    /** Both channels side by side: the coefficients and the two channels' states in lanes, for a
        sample loop that keeps them in registers. Audio thread; allocates nothing. */
    struct Pair
    {
        Stereo g, gPlusR2, h, s1, s2;
        bool highpass;

        /** processSample on channel 0 and channel 1 at once, bit for bit, for a filter whose type
            is known where it is used. */
        template <Type filterType>
        VELVIK_ALWAYS_INLINE Stereo process (Stereo input) noexcept
        {
            const Stereo yHP = h * (input - s1 * gPlusR2 - s2);
            const Stereo yBP = yHP * g + s1;
            s1 = yHP * g + yBP;
            const Stereo yLP = yBP * g + s2;
            s2 = yBP * g + yLP;

            if constexpr (filterType == Type::highpass)
                return yHP;
            else
                return yLP;
        }

        /** The same for the pair's own type. */
        Stereo process (Stereo input) noexcept
        {
            return highpass ? process<Type::highpass> (input) : process<Type::lowpass> (input);
        }
    };

    /** The filter as a Pair; setPairState takes the states back. Audio thread. */
    Pair pair() const noexcept
    {
        return { Stereo::both (g), Stereo::both (g + R2), Stereo::both (h), Stereo::of (s1[0], s1[1]),
                 Stereo::of (s2[0], s2[1]), type == Type::highpass };
    }

    void setPairState (const Pair& p) noexcept
    {
        s1 = { p.s1.left(), p.s1.right() };
        s2 = { p.s2.left(), p.s2.right() };
    }

private:
    void update() noexcept
    {
        g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffFrequency / sampleRate));
        R2 = static_cast<float> (1.0 / resonance);
        h = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
    }

    Type type = Type::lowpass;
    double sampleRate = 44100.0;
    float cutoffFrequency = 1000.0f, resonance = 1.0f / juce::MathConstants<float>::sqrt2;
    float g = 0.0f, h = 0.0f, R2 = 0.0f;
    std::array<float, 2> s1 {}, s2 {};
};
