/*
 * Runs the feedback path's filter and the framework's state variable filter side by side on the
 * same samples and counts each output that is not exactly equal. Both get the same calls in the
 * same order, so a difference can only come from their arithmetic or their handling of state.
 */
#include "engine/dsp/FeedbackFilter.h"

#include <gtest/gtest.h>

#include <random>

// The feedback path's inline filter must give the framework filter's samples exactly.
TEST (FeedbackFilter, MatchesTheFrameworkFilterSampleForSample)
{
    using Type = juce::dsp::StateVariableTPTFilterType;
    struct Case { double rate; Type type; float cutoff, q; };
    for (const auto& c : { Case { 44100.0, Type::highpass, 120.0f, 0.70710677f },
                           Case { 48000.0, Type::highpass, 2000.0f, 1.86f },
                           Case { 96000.0, Type::lowpass, 6000.0f, 3.54f },
                           Case { 32000.0, Type::lowpass, 14400.0f, 0.354f },
                           Case { 48000.0, Type::lowpass, 400.0f, 0.1f } })
    {
        SCOPED_TRACE (c.cutoff);
        const juce::dsp::ProcessSpec spec { c.rate, 512, 2 };
        juce::dsp::StateVariableTPTFilter<float> framework;
        FeedbackFilter ours;
        framework.prepare (spec);
        ours.prepare (spec);
        framework.setType (c.type);
        ours.setType (c.type);
        framework.setCutoffFrequency (c.cutoff);
        ours.setCutoffFrequency (c.cutoff);
        framework.setResonance (c.q);
        ours.setResonance (c.q);

        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        int mismatches = 0;
        for (int i = 0; i < 20000; ++i)
        {
            // Alternating channels gives each one 10000 samples and would reveal state leaking
            // from one to the other.
            const int channel = i & 1;
            // The last 1000 samples are silent, so the filters' decaying states are compared
            // without input to mask them.
            const float x = i < 19000 ? noise (random) : 0.0f;
            if (framework.processSample (channel, x) != ours.processSample (channel, x))
                ++mismatches;
            // The states are kept across the change, so old state meets new coefficients, for
            // example 120 Hz becoming 60 Hz.
            if (i == 10000)
            {
                // Cut-off and resonance changes mid-stream, as between blocks.
                framework.setCutoffFrequency (c.cutoff * 0.5f);
                ours.setCutoffFrequency (c.cutoff * 0.5f);
                framework.setResonance (c.q * 1.5f);
                ours.setResonance (c.q * 1.5f);
            }
        }
        EXPECT_EQ (mismatches, 0);
    }
}
