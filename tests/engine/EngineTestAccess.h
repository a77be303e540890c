#pragma once

#include "engine/FeedbackColouring.h"
#include "engine/TailGuard.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string>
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

    /** A delay line as the sample loop will read it: the part that a clear in progress has not
        reached yet counts as the zeros it will hold. */
    static std::vector<float> lineAsRead (const VelvikAudioProcessor& p, const std::vector<float>& line)
    {
        auto copy = line;
        std::fill (copy.begin() + static_cast<std::ptrdiff_t> (std::min (p.lineClearFrom, copy.size())), copy.end(), 0.0f);
        return copy;
    }

    /** True while a clear of the lines is in progress. */
    static bool lineClearInProgress (const VelvikAudioProcessor& p) { return p.lineClearFrom < p.delayLineLeft.size(); }

    /** True when every delay-line sample, as the loop will read it, is exactly 0. */
    static bool linesSilent (const VelvikAudioProcessor& p)
    {
        for (const auto* line : { &p.delayLineLeft, &p.delayLineRight })
            for (float v : lineAsRead (p, *line))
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

    static void setQuietPath (VelvikAudioProcessor& p, bool on) { p.quietPathOn = on; }
    static int64_t quietSamplesTaken (const VelvikAudioProcessor& p) { return p.quietSamplesTaken; }
    static float duckEnvelope (const VelvikAudioProcessor& p) { return p.duckEnvelope; }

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

        const auto sameLine = [] (const std::vector<float>& x, const std::vector<float>& y)
        {
            return x.size() == y.size() && std::memcmp (x.data(), y.data(), x.size() * sizeof (float)) == 0;
        };
        if (! sameLine (lineAsRead (a, a.delayLineLeft), lineAsRead (b, b.delayLineLeft))
            || ! sameLine (lineAsRead (a, a.delayLineRight), lineAsRead (b, b.delayLineRight)))
            return "delay lines";
        for (const auto& [fa, fb] : { std::pair { &a.lowCutFilter, &b.lowCutFilter }, std::pair { &a.highCutFilter, &b.highCutFilter } })
        {
            const auto x = fa->pair(), y = fb->pair();
            if (! same (x.s1.left(), y.s1.left()) || ! same (x.s1.right(), y.s1.right())
                || ! same (x.s2.left(), y.s2.left()) || ! same (x.s2.right(), y.s2.right()))
                return "filter states";
        }
        if (! same (a.agcEnvelope, b.agcEnvelope) || ! same (a.limiterEnvelope, b.limiterEnvelope))
            return "auto-gain or limiter envelope";
        if (! same (a.duckEnvelope, b.duckEnvelope))
            return "ducking envelope";
        if (! same (a.smoothedDelayLeft, b.smoothedDelayLeft) || ! same (a.smoothedDelayRight, b.smoothedDelayRight))
            return "glide";
        {
            auto x = a.wobbleSines, y = b.wobbleSines;
            if (! same (x.phases(), y.phases()))
                return "wobble phases";
            for (int n = 0; n < 3; ++n)
                if (! same (x.next(), y.next()))
                    return "wobble sines";
        }
        if (a.writePosition != b.writePosition)
            return "write position";
        if (a.silentSamples != b.silentSamples || a.tailMuted != b.tailMuted || ! sameGain (a.tailFade, b.tailFade))
            return "tail guard";
        if (a.wasPlaying != b.wasPlaying || a.stopGuard != b.stopGuard)
            return "stop guard";
        const juce::SmoothedValue<float> VelvikAudioProcessor::* gains[] = {
            &VelvikAudioProcessor::dryGain, &VelvikAudioProcessor::wetGain, &VelvikAudioProcessor::feedbackGain,
            &VelvikAudioProcessor::widthDirect, &VelvikAudioProcessor::widthCross, &VelvikAudioProcessor::saturationTrim,
            &VelvikAudioProcessor::panLeftGain, &VelvikAudioProcessor::panRightGain, &VelvikAudioProcessor::duckAmount
        };
        for (auto gain : gains)
            if (! sameGain (a.*gain, b.*gain))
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
