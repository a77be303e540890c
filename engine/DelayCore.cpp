#include "engine/FeedbackColouring.h"
#include "engine/OutputStage.h"
#include "engine/TailGuard.h"

#include <cmath>
#include <type_traits>

// The delay core: echo time, glide, wobble, the interpolated line reads and writes, and the
// per-sample order of the whole engine. Audio thread; no allocation.

namespace
{
constexpr std::array<double, 4> wobbleRatesHz { 0.61, 0.53, 3.7, 4.1 };

/** Reads a line at fractional position r (0 <= r <= length) with linear interpolation. */
inline float readLine (const float* line, int length, double r) noexcept
{
    int i = static_cast<int> (r);
    const float fraction = static_cast<float> (r - i);

    // A position a hair below 0 wraps to exactly `length` in double arithmetic: that is index 0.
    if (i >= length)
        i -= length;

    const int next = i + 1 < length ? i + 1 : 0;
    return line[i] + (line[next] - line[i]) * fraction;
}
} // namespace

float VelvikAudioProcessor::echoTimeMs (bool syncOn, float timeMs, int divIndex) const noexcept
{
    if (! syncOn)
        return timeMs;

    const float bpm = juce::jmax (hostBpm.load(), 20.0f);
    return juce::jlimit (20.0f, 2000.0f, 60000.0f / bpm * beatsPerDivision[static_cast<size_t> (divIndex)]);
}

void VelvikAudioProcessor::setUpDelay (BlockSettings& settings, float echoMs, float wobble) noexcept
{
    // Lengths and positions in time are kept in double precision: in float the glide stalls
    // short of long targets and the read position loses its fraction on long lines.
    settings.targetDelay = static_cast<double> (echoMs) * 0.001 * currentSampleRate;

    if (firstBlock)
    {
        smoothedDelayLeft = smoothedDelayRight = settings.targetDelay;
        firstBlock = false;
    }

    const auto rate = static_cast<float> (currentSampleRate);
    settings.glide = 1.0 - std::exp (-1.0 / static_cast<double> (0.08f * rate));
    settings.slowDepth = rate * (wobble * 0.0035f);
    settings.fastDepth = rate * (wobble * 0.00025f);

    for (size_t n = 0; n < wobbleRatesHz.size(); ++n)
        settings.wobbleIncrement[n] = wobbleRatesHz[n] / currentSampleRate;
}

VelvikAudioProcessor::LoopState VelvikAudioProcessor::loadLoopState() const noexcept
{
    LoopState state;
    state.delayLeft = smoothedDelayLeft;
    state.delayRight = smoothedDelayRight;
    state.phases = wobblePhase;
    state.sines = wobbleSines;
    state.lowCut = lowCutFilter.pair();
    state.highCut = highCutFilter.pair();
    state.trim = saturationTrim;
    state.feedback = feedbackGain;
    state.direct = widthDirect;
    state.cross = widthCross;
    state.panLeft = panLeftGain;
    state.panRight = panRightGain;
    state.duck = duckAmount;
    state.dry = dryGain;
    state.wet = wetGain;
    state.fade = tailFade;
    state.agcEnvelope = agcEnvelope;
    state.duckEnvelope = duckEnvelope;
    state.limiterEnvelope = limiterEnvelope;
    state.silentSamples = silentSamples;
    state.tailMuted = tailMuted;
    state.writePosition = writePosition;
    return state;
}

void VelvikAudioProcessor::storeLoopState (const LoopState& state) noexcept
{
    smoothedDelayLeft = state.delayLeft;
    smoothedDelayRight = state.delayRight;
    wobblePhase = state.phases;
    wobbleSines = state.sines;
    lowCutFilter.setPairState (state.lowCut);
    highCutFilter.setPairState (state.highCut);
    saturationTrim = state.trim;
    feedbackGain = state.feedback;
    widthDirect = state.direct;
    widthCross = state.cross;
    panLeftGain = state.panLeft;
    panRightGain = state.panRight;
    duckAmount = state.duck;
    dryGain = state.dry;
    wetGain = state.wet;
    tailFade = state.fade;
    agcEnvelope = state.agcEnvelope;
    duckEnvelope = state.duckEnvelope;
    limiterEnvelope = state.limiterEnvelope;
    silentSamples = state.silentSamples;
    tailMuted = state.tailMuted;
    writePosition = state.writePosition;
}

VelvikAudioProcessor::BlockResult VelvikAudioProcessor::renderSamples (juce::AudioBuffer<float>& buffer,
                                                                        int numSamples,
                                                                        const BlockSettings& blockSettings) noexcept
{
    BlockResult result;
    const BlockSettings settings = blockSettings;
    LoopState state = loadLoopState();

    float* __restrict left = buffer.getWritePointer (0);
    float* __restrict right = buffer.getWritePointer (1);
    float* __restrict lineLeft = delayLineLeft.data();
    float* __restrict lineRight = delayLineRight.data();
    const int length = delayLineLength;
    const double maxDelay = static_cast<double> (length - 4);
    const double target = settings.targetDelay;
    const double glide = settings.glide;
    int scopeIndex = scopeWriteIndex.load (std::memory_order_relaxed);
    state.sines.setIncrements (settings.wobbleIncrement);
    Stereo peaks = Stereo::both (0.0f);

    // The loop in two forms: one for blocks in which a parameter gain ramps, one for the far more
    // common blocks in which all of them hold their targets.
    const auto loop = [&] (auto rampingFlag) noexcept
    {
        constexpr bool ramping = decltype (rampingFlag)::value;

        for (int j = 0; j < numSamples; ++j)
        {
            const float inL = left[j];
            const float inR = right[j];
            const Stereo in = Stereo::of (inL, inR);

            state.delayLeft += (target - state.delayLeft) * glide;
            state.delayRight += (target - state.delayRight) * glide;

            // sin (2 pi phase) of the four oscillators, before the phases advance.
            const auto sine = state.sines.next (state.phases);
            const float modL = static_cast<float> (sine[2]) * settings.fastDepth
                             + static_cast<float> (sine[0]) * settings.slowDepth;
            const float modR = static_cast<float> (sine[3]) * settings.fastDepth
                             + static_cast<float> (sine[1]) * settings.slowDepth;

            for (size_t n = 0; n < 4; ++n)
            {
                state.phases[n] += settings.wobbleIncrement[n];
                if (state.phases[n] >= 1.0)
                    state.phases[n] -= 1.0;
            }

            const double dL = juce::jlimit (1.0, maxDelay, state.delayLeft + static_cast<double> (modL));
            const double dR = juce::jlimit (1.0, maxDelay, state.delayRight + static_cast<double> (modR));

            double rL = state.writePosition - dL;
            double rR = state.writePosition - dR;
            if (rL < 0.0)
                rL += length;
            if (rR < 0.0)
                rR += length;

            const Stereo y = Stereo::of (readLine (lineLeft, length, rL), readLine (lineRight, length, rR));

            const Stereo s = colourSample<ramping> (y, settings, state, result.smallestAutoGain);
            const float sL = s.left();
            const float sR = s.right();

            scopeLeft[static_cast<size_t> (scopeIndex)].store (sL, std::memory_order_relaxed);
            scopeRight[static_cast<size_t> (scopeIndex)].store (sR, std::memory_order_relaxed);
            scopeIndex = (scopeIndex + 1) & (scopeSize - 1);
            scopeWriteIndex.store (scopeIndex, std::memory_order_relaxed);

            const float t = LoopState::next<ramping> (state.feedback);
            float wL, wR;
            if (settings.pingpong)
            {
                wL = t * t * sR + (inL + inR) * 0.5f;
                wR = sL;
            }
            else
            {
                wL = t * sL + inL;
                wR = t * sR + inR;
            }

            const float o = tailFadeSample (inL, inR, settings.holdSamples, state);

            lineLeft[state.writePosition] = o * wL;
            lineRight[state.writePosition] = o * wR;
            if (++state.writePosition >= length)
                state.writePosition = 0;

            const Stereo out = outputSample<ramping> (in, s, o, settings, state);
            left[j] = out.left();
            right[j] = out.right();
            peaks = stereo::peak (peaks, stereo::abs (out));
        }
    };

    if (state.gainsRamping())
        loop (std::true_type {});
    else
        loop (std::false_type {});

    storeLoopState (state);
    result.peakLeft = peaks.left();
    result.peakRight = peaks.right();
    return result;
}
