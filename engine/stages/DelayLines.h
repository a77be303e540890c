#pragma once

#include <juce_core/juce_core.h>

#include "engine/dsp/StereoLanes.h"

#include <algorithm>
#include <cstring>
#include <vector>

/**
    The two delay lines, 4.5 s and 8 samples long at the prepared rate. Each line holds `length`
    samples and after them copies of its first two, so that an interpolated read never wraps (a
    read position may round onto the length itself). `State` is the write position the sample
    loop carries; the loop reads and writes the lines through their pointers.

    prepare allocates (message thread); everything else is for the engine's audio thread (or a
    test) and allocates nothing.
*/
class DelayLines
{
public:
    static constexpr int guardSamples = 2;

    /** A clear in progress: the samples from `clearedUpTo` to the end still hold what they held
        before it, and count as the zeros they will hold (it is the lines' size when no clear is
        in progress). Zeroing both 4.5 s lines at once would cost as much as hundreds of ordinary
        blocks at high rates, so a clear is carried out a slice at a time. */
    struct State
    {
        int writePosition = 0;

        friend bool operator== (const State& a, const State& b) noexcept { return a.writePosition == b.writePosition; }
        friend bool operator!= (const State& a, const State& b) noexcept { return ! (a == b); }
    };

    /** Empty lines for a sample rate, written from the start. */
    void prepare (double sampleRate, State& state)
    {
        lineLength = 8 + static_cast<int> (4.5 * sampleRate);
        lineLeft.assign (static_cast<size_t> (lineLength + guardSamples), 0.0f);
        lineRight.assign (static_cast<size_t> (lineLength + guardSamples), 0.0f);
        state.writePosition = 0;
        clearFrom = lineLeft.size(); // no clear in progress
        clearStarting = false;
    }

    /** 0 until prepared. */
    int length() const noexcept { return lineLength; }
    float* left() noexcept { return lineLeft.data(); }
    float* right() noexcept { return lineRight.data(); }

    /** Starts a clear: from here on the lines count as zeros, and continueClear zeroes them. */
    void startClear() noexcept
    {
        clearFrom = 0;
        clearStarting = true;
    }

    /** Zeroes up to `count` more samples of each line of a clear in progress. */
    void continueClear (size_t count) noexcept
    {
        const size_t size = lineLeft.size();
        if (clearFrom >= size)
            return;

        const auto from = static_cast<std::ptrdiff_t> (clearFrom);
        const auto to = static_cast<std::ptrdiff_t> (count >= size - clearFrom ? size : clearFrom + count);
        std::fill (lineLeft.begin() + from, lineLeft.begin() + to, 0.0f);
        std::fill (lineRight.begin() + from, lineRight.begin() + to, 0.0f);
        clearFrom = static_cast<size_t> (to);
    }

    /** Completes a clear in progress, before the lines are read. */
    void finishClear() noexcept { continueClear (lineLeft.size()); }

    bool clearInProgress() const noexcept { return clearFrom < lineLeft.size(); }
    size_t clearedUpTo() const noexcept { return clearFrom; }
    /** True from startClear until the end of the block it was called before. */
    bool clearJustStarted() const noexcept { return clearStarting; }
    void endOfBlock() noexcept { clearStarting = false; }

    /** True when every sample of both lines, as a read will find it, is exactly +0 or -0. */
    bool silent() const noexcept
    {
        for (const auto* line : { &lineLeft, &lineRight })
            for (size_t n = 0; n < clearFrom && n < line->size(); ++n)
                if (! juce::exactlyEqual ((*line)[n], 0.0f))
                    return false;
        return true;
    }

    /** The same samples as a read will find them, bit for bit. */
    friend bool operator== (const DelayLines& a, const DelayLines& b) noexcept
    {
        if (a.lineLeft.size() != b.lineLeft.size() || a.lineRight.size() != b.lineRight.size())
            return false;
        const auto sameLine = [] (const std::vector<float>& x, size_t xFrom, const std::vector<float>& y, size_t yFrom)
        {
            for (size_t n = 0; n < x.size(); ++n)
            {
                const float u = n < xFrom ? x[n] : 0.0f, v = n < yFrom ? y[n] : 0.0f;
                if (std::memcmp (&u, &v, sizeof (float)) != 0)
                    return false;
            }
            return true;
        };
        return sameLine (a.lineLeft, a.clearFrom, b.lineLeft, b.clearFrom)
               && sameLine (a.lineRight, a.clearFrom, b.lineRight, b.clearFrom);
    }

    /** The write position `count` samples on, without writing. */
    static void advance (State& state, int count, int length) noexcept
    {
        state.writePosition += count % length;
        if (state.writePosition >= length)
            state.writePosition -= length;
    }

    /** Writes one sample of each line at `index`, with its guard copy; returns the next index. */
    VELVIK_ALWAYS_INLINE static int write (float* __restrict left, float* __restrict right, int length, int index, float l, float r) noexcept
    {
        left[index] = l;
        right[index] = r;
        if (index < guardSamples)
        {
            left[length + index] = left[index];
            right[length + index] = right[index];
        }
        return index + 1 >= length ? 0 : index + 1;
    }

    /** The linearly interpolated read of both lines: `taps` the index before each side's read
        position, `fractions` each side's fraction past it. */
    VELVIK_ALWAYS_INLINE static Stereo read (const float* left, const float* right, const int* taps, Stereo fractions) noexcept
    {
        const float* tapLeft = left + taps[0];
        const float* tapRight = right + taps[1];
        const Stereo before = Stereo::load (tapLeft, tapRight);
        const Stereo after = Stereo::load (tapLeft + 1, tapRight + 1);
        return before + (after - before) * fractions;
    }

private:
    std::vector<float> lineLeft, lineRight;
    int lineLength = 0;
    size_t clearFrom = 0;
    bool clearStarting = false; // set by a clear: the block it starts in zeroes no slice
};
