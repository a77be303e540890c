#pragma once

#include "engine/FeedbackColouring.h"
#include "engine/stages/TailGuard.h"

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

/** Reads engine state that no output shows directly (the processor names this struct a friend).
    Call between blocks only. */
struct EngineTestAccess
{
    static float saturationNorm (const VelvikAudioProcessor& p) { return p.saturation.norm(); }
    static float saturationSlope (const VelvikAudioProcessor& p) { return p.saturation.slope(); }
    static float trimTarget (const VelvikAudioProcessor& p) { return p.gains.trim.getTargetValue(); }
    static float feedbackTarget (const VelvikAudioProcessor& p) { return p.gains.feedback.getTargetValue(); }
    static float lowCutHz (const VelvikAudioProcessor& p) { return p.filters.lowCut (p.filterState).getCutoffFrequency(); }
    static float highCutHz (const VelvikAudioProcessor& p) { return p.filters.highCut (p.filterState).getCutoffFrequency(); }
    static float lowCutQ (const VelvikAudioProcessor& p) { return p.filters.lowCut (p.filterState).getResonance(); }
    static float highCutQ (const VelvikAudioProcessor& p) { return p.filters.highCut (p.filterState).getResonance(); }
    static double smoothedDelayLeft (const VelvikAudioProcessor& p) { return p.timeState.left; }
    static int delayLineLength (const VelvikAudioProcessor& p) { return p.delayLines.length(); }

    /** True when every delay-line sample is exactly 0. */
    static bool linesSilent (const VelvikAudioProcessor& p) { return p.delayLines.silent(); }

    /** Counts the recursive states that hold a denormal: the three envelopes, read exactly, and
        the filter states, seen through each channel's response to a zero input. That response is
        of the order of the state, so it is allowed to fall a little below the normal range (a
        state just above it may answer just below it); a state left to decay without flushing
        would sink through the whole denormal range. */
    static int denormalStates (const VelvikAudioProcessor& p)
    {
        int count = 0;
        for (float v : { p.autoGainState.envelope.value(), p.outputState.limiterEnvelope.value(), p.outputState.duckEnvelope.value() })
            count += isDenormal (v) ? 1 : 0;

        for (const auto& filter : { p.filters.lowCut (p.filterState), p.filters.highCut (p.filterState) })
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                auto probe = filter;
                const float response = probe.processSample (channel, 0.0f);
                count += response != 0.0f && std::abs (response) < FLT_MIN / 16.0f ? 1 : 0;
            }
        }
        return count;
    }

    static bool isDenormal (float v) { return v != 0.0f && std::abs (v) < FLT_MIN; }

    static void setQuietPath (VelvikAudioProcessor& p, bool on) { p.quietPathOn = on; }
    static int64_t quietSamplesTaken (const VelvikAudioProcessor& p) { return p.quietSamplesTaken; }
    static float duckEnvelope (const VelvikAudioProcessor& p) { return p.outputState.duckEnvelope.value(); }

    /** The first recursive or published state in which two processors differ, bit for bit
        (lines, filters, envelopes, glide, wobble, write position, tail guard, smoothed values,
        meters, scope, transport), or an empty text when they hold the same. */
    static std::string firstDifference (const VelvikAudioProcessor& a, const VelvikAudioProcessor& b)
    {
        const auto same = [] (const auto& x, const auto& y) { return std::memcmp (&x, &y, sizeof (x)) == 0; };
        const auto sameGain = [&] (const juce::SmoothedValue<float>& x, const juce::SmoothedValue<float>& y)
        {
            auto u = x, v = y; // the remaining ramp shows in the values still to come
            for (int n = 0; n < 4; ++n)
                if (! same (u.getNextValue(), v.getNextValue()))
                    return false;
            return same (x.getTargetValue(), y.getTargetValue()) && x.isSmoothing() == y.isSmoothing();
        };

        if (! (a.delayLines == b.delayLines))
            return "delay lines";
        if (a.filterState != b.filterState)
            return "filter states";
        if (a.autoGainState != b.autoGainState)
            return "auto-gain envelope";
        if (a.outputState != b.outputState)
            return "ducking or limiter envelope";
        if (a.timeState != b.timeState)
            return "glide or wobble";
        if (a.lineState != b.lineState)
            return "write position";
        if (a.tail != b.tail)
            return "tail guard";
        if (! (a.tailGuard == b.tailGuard))
            return "stop guard";
        if (a.gains != b.gains)
            return "smoothed gains";
        if (a.loopAtRest != b.loopAtRest)
            return "loop at rest";
        return publishedDifference (a, b);
    }

    /** The same for the values a processor publishes: meters, transport, the clear request and
        the scope ring. */
    static std::string publishedDifference (const VelvikAudioProcessor& a, const VelvikAudioProcessor& b,
                                            bool withScope = true)
    {
        const auto same = [] (const auto& x, const auto& y)
        {
            const auto u = x.load(), v = y.load();
            return std::memcmp (&u, &v, sizeof (u)) == 0;
        };
        if (! same (a.outputPeakLeft, b.outputPeakLeft) || ! same (a.outputPeakRight, b.outputPeakRight))
            return "output peaks";
        if (! same (a.gainReductionDb, b.gainReductionDb))
            return "gain reduction";
        if (! same (a.hostBpm, b.hostBpm) || ! same (a.hostPlaying, b.hostPlaying) || ! same (a.hostTimeSeconds, b.hostTimeSeconds))
            return "transport";
        if (! same (a.clearRequested, b.clearRequested))
            return "clear request";
        if (! same (a.scopeWriteIndex, b.scopeWriteIndex))
            return "scope index";
        if (withScope)
            for (size_t n = 0; n < VelvikAudioProcessor::scopeSize; ++n)
                if (! same (a.scopeLeft[n], b.scopeLeft[n]) || ! same (a.scopeRight[n], b.scopeRight[n]))
                    return "scope ring";
        return {};
    }
};
