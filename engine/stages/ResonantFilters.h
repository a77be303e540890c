#pragma once

#include "engine/dsp/FeedbackFilter.h"

#include <cmath>
#include <cstring>
#include <limits>

/**
    The resonant filters of the feedback path: a low cut (high-pass) and a high cut (low-pass) in
    series, their quality factors following one resonance setting in dB (the low cut takes 60 %
    of it). The coefficients are derived here when a setting moves; `State` holds both filters as
    lane pairs, coefficients and recursive states, for the sample loop.

    A value type, on the engine's audio thread (or a test); nothing allocates.
*/
class ResonantFilters
{
public:
    struct State
    {
        FeedbackFilter::Pair lowCut {}, highCut {};

        /** Bit for bit the same coefficients and states, on both sides. */
        friend bool operator== (const State& a, const State& b) noexcept
        {
            return same (a.lowCut, b.lowCut) && same (a.highCut, b.highCut);
        }
        friend bool operator!= (const State& a, const State& b) noexcept { return ! (a == b); }

    private:
        static bool same (const FeedbackFilter::Pair& x, const FeedbackFilter::Pair& y) noexcept
        {
            const Stereo a[] = { x.g, x.gPlusR2, x.h, x.s1, x.s2 }, b[] = { y.g, y.gPlusR2, y.h, y.s1, y.s2 };
            for (size_t n = 0; n < 5; ++n)
            {
                const float u[] = { a[n].left(), a[n].right() }, v[] = { b[n].left(), b[n].right() };
                if (std::memcmp (u, v, sizeof (u)) != 0)
                    return false;
            }
            return x.highpass == y.highpass;
        }
    };

    /** The quality factors for a resonance in dB. */
    static float lowCutQ (float resonanceDb) { return juce::jmax (0.1f, std::pow (10.0f, 0.6f * resonanceDb / 20.0f) * 0.70710677f); }
    static float highCutQ (float resonanceDb) { return juce::jmax (0.1f, std::pow (10.0f, resonanceDb / 20.0f) * 0.70710677f); }

    /** A sample rate; the cut-offs and resonance stay as they were, the states start at zero. */
    void prepare (double sampleRate, int maximumBlockSize, State& state) noexcept
    {
        const juce::dsp::ProcessSpec processSpec { sampleRate, static_cast<juce::uint32> (juce::jmax (1, maximumBlockSize)), 2 };
        lowCutFilter.prepare (processSpec);
        highCutFilter.prepare (processSpec);
        lowCutFilter.setType (FeedbackFilter::Type::highpass);
        highCutFilter.setType (FeedbackFilter::Type::lowpass);
        state.lowCut = lowCutFilter.pair();
        state.highCut = highCutFilter.pair();
    }

    /** New cut-offs (each below the rate's Nyquist frequency) and resonance. Each setter derives
        the filter's coefficients again (a tan), so unchanged values are skipped. */
    void set (float lowCut, float highCut, float resonanceDb, State& state) noexcept
    {
        bool moved = false;
        if (! juce::exactlyEqual (lowCutFilter.getCutoffFrequency(), lowCut))
        {
            lowCutFilter.setCutoffFrequency (lowCut);
            moved = true;
        }
        if (! juce::exactlyEqual (highCutFilter.getCutoffFrequency(), highCut))
        {
            highCutFilter.setCutoffFrequency (highCut);
            moved = true;
        }

        if (! juce::exactlyEqual (resonanceDb, resonanceKey))
        {
            lowCutFilter.setResonance (lowCutQ (resonanceDb));
            highCutFilter.setResonance (highCutQ (resonanceDb));
            resonanceKey = resonanceDb;
            moved = true;
        }

        if (moved)
        {
            state.lowCut = withStatesOf (lowCutFilter.pair(), state.lowCut);
            state.highCut = withStatesOf (highCutFilter.pair(), state.highCut);
        }
    }

    /** Both filters' states back to zero. */
    static void reset (State& state) noexcept
    {
        for (auto* pair : { &state.lowCut, &state.highCut })
            pair->s1 = pair->s2 = Stereo::of (0.0f, 0.0f);
    }

    /** The filters as the framework's form sees them: their settings, with the states of `state`. */
    FeedbackFilter lowCut (const State& state) const noexcept { return withStates (lowCutFilter, state.lowCut); }
    FeedbackFilter highCut (const State& state) const noexcept { return withStates (highCutFilter, state.highCut); }

private:
    static FeedbackFilter::Pair withStatesOf (FeedbackFilter::Pair coefficients, const FeedbackFilter::Pair& states) noexcept
    {
        coefficients.s1 = states.s1;
        coefficients.s2 = states.s2;
        return coefficients;
    }

    static FeedbackFilter withStates (FeedbackFilter filter, const FeedbackFilter::Pair& states) noexcept
    {
        filter.setPairState (states);
        return filter;
    }

    FeedbackFilter lowCutFilter, highCutFilter;
    float resonanceKey = std::numeric_limits<float>::quiet_NaN();
};
