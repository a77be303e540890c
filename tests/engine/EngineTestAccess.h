#pragma once

#include "engine/FeedbackColouring.h"
#include "engine/TailGuard.h"

#include <cfloat>
#include <cstring>
#include <vector>

/** Reads engine state that no output shows directly (the processor names this struct a friend).
    Call between blocks only. */
struct EngineTestAccess
{
    static float saturationNorm (const VelvikAudioProcessor& p) { return p.saturationNorm; }
    static float saturationSlope (const VelvikAudioProcessor& p) { return p.saturationSlope(); }
    static float trimTarget (const VelvikAudioProcessor& p) { return p.saturationTrim.getTargetValue(); }
    static float feedbackTarget (const VelvikAudioProcessor& p) { return p.feedbackGain.getTargetValue(); }
    static float lowCutHz (const VelvikAudioProcessor& p) { return p.lowCutFilter.getCutoffFrequency(); }
    static float highCutHz (const VelvikAudioProcessor& p) { return p.highCutFilter.getCutoffFrequency(); }
    static float lowCutQ (const VelvikAudioProcessor& p) { return p.lowCutFilter.getResonance(); }
    static float highCutQ (const VelvikAudioProcessor& p) { return p.highCutFilter.getResonance(); }
    static double smoothedDelayLeft (const VelvikAudioProcessor& p) { return p.smoothedDelayLeft; }
    static int delayLineLength (const VelvikAudioProcessor& p) { return p.delayLineLength; }

    /** True when every delay-line sample is exactly 0. */
    static bool linesSilent (const VelvikAudioProcessor& p)
    {
        for (const auto* line : { &p.delayLineLeft, &p.delayLineRight })
            for (float v : *line)
                if (v != 0.0f)
                    return false;
        return true;
    }

    /** Counts the recursive states that hold a denormal: the three envelopes, read exactly, and
        the filter states, seen through each channel's response to a zero input. That response is
        of the order of the state, so it is allowed to fall a little below the normal range (a
        state just above it may answer just below it); a state left to decay without flushing
        would sink through the whole denormal range. */
    static int denormalStates (const VelvikAudioProcessor& p)
    {
        int count = 0;
        for (float v : { p.agcEnvelope, p.limiterEnvelope, p.duckEnvelope })
            count += isDenormal (v) ? 1 : 0;

        for (const auto* filter : { &p.lowCutFilter, &p.highCutFilter })
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                auto probe = *filter;
                const float response = probe.processSample (channel, 0.0f);
                count += response != 0.0f && std::abs (response) < FLT_MIN / 16.0f ? 1 : 0;
            }
        }
        return count;
    }

    static bool isDenormal (float v) { return v != 0.0f && std::abs (v) < FLT_MIN; }

    /** The silence fade over a run of input, from a given fade state, once through the run form
        and once sample by sample; true when gains and end states are identical. */
    static bool fadeRunMatchesSampleBySample (const std::vector<float>& left, const std::vector<float>& right,
                                              float fadeCurrent, float fadeTarget, int64_t silentSamples)
    {
        using P = VelvikAudioProcessor;
        P::LoopState run, single;
        for (auto* state : { &run, &single })
        {
            state->fade.reset (2400);
            state->fade.setCurrentAndTargetValue (fadeCurrent);
            state->fade.setTargetValue (fadeTarget);
            state->silentSamples = silentSamples;
            state->tailMuted = true;
        }

        const auto count = static_cast<int> (left.size());
        constexpr int64_t hold = 20;
        std::vector<float> runFades (left.size()), singleFades (left.size());
        P::tailFadeRun (left.data(), right.data(), count, hold, run, runFades.data());
        for (int j = 0; j < count; ++j)
            singleFades[static_cast<size_t> (j)] = P::tailFadeSample (left[static_cast<size_t> (j)],
                                                                      right[static_cast<size_t> (j)], hold, single);

        return std::memcmp (runFades.data(), singleFades.data(), runFades.size() * sizeof (float)) == 0
               && run.silentSamples == single.silentSamples && run.tailMuted == single.tailMuted
               && juce::exactlyEqual (run.fade.getCurrentValue(), single.fade.getCurrentValue())
               && juce::exactlyEqual (run.fade.getTargetValue(), single.fade.getTargetValue())
               && run.fade.isSmoothing() == single.fade.isSmoothing();
    }
};
