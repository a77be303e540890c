#include "engine/VelvikAudioProcessor.h"

#include <algorithm>
#include <cstring>

// The quiet path: a run of digital silence into a loop at rest, without the sample loop.
// Audio thread; no allocation.
//
// With both lines, both filters' states and the auto-gain and limiter envelopes at exactly zero,
// and an input of zeros (of either sign), every stage of the sample loop yields +0: the reads,
// the filters, each curve (its value at 0 is 0), the auto gain, the line writes (fade, feedback
// and the other gains are never negative), the wet signal, the limiter, and so the output; the
// scope receives +0 as well. What the loop still changes in such a run, the quiet path advances
// exactly as the loop would: the glide of the echo time, the wobble oscillators, the write
// position, the silence count of the tail guard, the ducking envelope (which no clear resets) and
// the scope ring. It runs only while no parameter gain and no tail fade ramps, and stops short of
// the sample at which the silence count would start the fade, so that every smoothed value holds
// its target throughout. The lines count as zero while a clear of them is in progress: the quiet
// path never reads them and zeroes a slice of them in each block, and the sample loop runs only
// once the clear is complete.

namespace
{
/** The samples of each line that the quiet path zeroes for each sample it renders while a clear
    of the lines is in progress: a clear of the 4.5 s lines ends within about 4.5 s / 16, 0.28 s,
    of silence, and no block of it costs much more than half of what the sample loop costs for
    the same block (the benchmark's quietPathEntry case). */
constexpr size_t lineClearSamplesPerSample = 16;

/** The length of the block's leading run of zeros on both channels (numSamples when the whole
    block is zeros), and whether a -0 is among them. */
struct LeadingSilence
{
    int length = 0;
    bool negativeZeros = false;
};

LeadingSilence leadingSilence (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (buffer.hasBeenCleared())
        return { numSamples, false };

    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getReadPointer (1);
    const auto bits = [] (const float* x) noexcept
    {
        uint32_t b;
        std::memcpy (&b, x, sizeof (b));
        return b;
    };

    // The bits of both channels ORed four samples at a time; a run ends at the first sample with
    // any bit but the sign set.
    const __m128i magnitude = _mm_set1_epi32 (0x7fffffff);
    __m128i seen = _mm_setzero_si128();
    int j = 0;
    for (; j + 4 <= numSamples; j += 4)
    {
        const __m128i both = _mm_or_si128 (_mm_castps_si128 (_mm_loadu_ps (left + j)),
                                           _mm_castps_si128 (_mm_loadu_ps (right + j)));
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_and_si128 (both, magnitude), _mm_setzero_si128())) != 0xffff)
            break;
        seen = _mm_or_si128 (seen, both);
    }

    bool negativeZeros = _mm_movemask_epi8 (_mm_cmpeq_epi32 (seen, _mm_setzero_si128())) != 0xffff;
    for (; j < numSamples; ++j)
    {
        const uint32_t both = bits (left + j) | bits (right + j);
        if ((both & 0x7fffffffu) != 0)
            break;
        negativeZeros = negativeZeros || both != 0;
    }
    return { j, negativeZeros };
}
} // namespace

VelvikAudioProcessor::BlockResult VelvikAudioProcessor::render (juce::AudioBuffer<float>& buffer, int numSamples,
                                                                const BlockSettings& settings) noexcept
{
    int quiet = 0;
    bool inputSilent = false;
    if (loopAtRest)
    {
        const auto silence = leadingSilence (buffer, numSamples);
        inputSilent = silence.length == numSamples;

        const bool gainsHold = ! (saturationTrim.isSmoothing() || feedbackGain.isSmoothing() || widthDirect.isSmoothing()
                                  || widthCross.isSmoothing() || panLeftGain.isSmoothing() || panRightGain.isSmoothing()
                                  || duckAmount.isSmoothing() || dryGain.isSmoothing() || wetGain.isSmoothing()
                                  || tailFade.isSmoothing());
        if (quietPathOn && gainsHold)
        {
            quiet = silence.length;
            // The sample whose silence count reaches the hold starts the fade: the loop takes it.
            if (tailFade.getTargetValue() > 0.0f)
                quiet = static_cast<int> (juce::jlimit<int64_t> (0, quiet, settings.holdSamples - silentSamples - 1));
        }

        if (quiet > 0)
        {
            renderQuiet (quiet, settings);
            if (silence.negativeZeros && ! buffer.hasBeenCleared())
                for (int channel = 0; channel < 2; ++channel)
                    juce::FloatVectorOperations::clear (buffer.getWritePointer (channel), quiet);
        }
    }

    if (quiet == numSamples)
    {
        // The block that starts a clear pays for the quiet path's first run after the sample
        // loop, its code and data no longer in the caches: its slice waits for the next block.
        // The slices then start at an eighth and double up to their full size, as the first
        // stores into lines long out of the caches wait on memory at every cache line until the
        // processor sees them run in sequence and fetches ahead.
        const size_t step = static_cast<size_t> (numSamples) * lineClearSamplesPerSample;
        if (! lineClearStarting)
            continueLineClear (std::clamp (lineClearFrom, step / 8, step));
        lineClearStarting = false;
        return {}; // peaks 0, no gain reduction
    }

    continueLineClear (delayLineLeft.size()); // the sample loop reads the lines
    lineClearStarting = false;
    scopeZeroRun = 0;
    const auto result = renderSamples (buffer, quiet, numSamples - quiet, settings);
    loopAtRest = loopAtRest && inputSilent; // zeros into a loop at rest leave it at rest
    return result;
}

void VelvikAudioProcessor::renderQuiet (int count, const BlockSettings& settings) noexcept
{
    // The glide, step by step as in the loop, until a step no longer moves it: from there on
    // every step gives the same lengths again.
    {
        const __m128d targets = _mm_set1_pd (settings.targetDelay);
        const __m128d glides = _mm_set1_pd (settings.glide);
        __m128d delays = _mm_setr_pd (smoothedDelayLeft, smoothedDelayRight);
        for (int j = 0; j < count; ++j)
        {
            const __m128d next = _mm_add_pd (delays, _mm_mul_pd (_mm_sub_pd (targets, delays), glides));
            if (_mm_movemask_pd (_mm_cmpeq_pd (next, delays)) == 3)
                break;
            delays = next;
        }
        smoothedDelayLeft = _mm_cvtsd_f64 (delays);
        smoothedDelayRight = _mm_cvtsd_f64 (_mm_unpackhi_pd (delays, delays));
    }

    quietSamplesTaken += count;

    wobbleSines.setIncrements (settings.wobbleIncrement);
    wobbleSines.skip (count);

    writePosition += count % delayLineLength;
    if (writePosition >= delayLineLength)
        writePosition -= delayLineLength;
    silentSamples += count;

    // The ducking envelope follows a zero peak: it falls by its release coefficient at every
    // sample (a product below the normal range is flushed to zero) until it is zero.
    if (! juce::exactlyEqual (duckEnvelope, 0.0f))
    {
        const float release = duckRelease;
        float envelope = duckEnvelope;
        for (int j = 0; j < count && ! juce::exactlyEqual (envelope, 0.0f); ++j)
            envelope = release * envelope;
        duckEnvelope = envelope;
    }

    // The scope: `count` zeros, of which only the last scopeSize can remain, none written again
    // once the whole ring holds zeros.
    constexpr int mask = scopeSize - 1;
    const int index = scopeWriteIndex.load (std::memory_order_relaxed);
    if (scopeZeroRun < scopeSize)
    {
        const int written = juce::jmin (count, scopeSize);
        for (int j = count - written; j < count; ++j)
        {
            scopeLeft[static_cast<size_t> ((index + j) & mask)].store (0.0f, std::memory_order_relaxed);
            scopeRight[static_cast<size_t> ((index + j) & mask)].store (0.0f, std::memory_order_relaxed);
        }
        scopeZeroRun = juce::jmin<int64_t> (scopeZeroRun + count, scopeSize);
    }
    scopeWriteIndex.store ((index + count) & mask, std::memory_order_relaxed);
}
