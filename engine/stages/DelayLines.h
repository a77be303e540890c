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
    }

    /** 0 until prepared. */
    int length() const noexcept { return lineLength; }
    float* left() noexcept { return lineLeft.data(); }
    float* right() noexcept { return lineRight.data(); }

    void clear() noexcept
    {
        std::fill (lineLeft.begin(), lineLeft.end(), 0.0f);
        std::fill (lineRight.begin(), lineRight.end(), 0.0f);
    }

    /** True when every sample of both lines is exactly +0 or -0. */
    bool silent() const noexcept
    {
        for (const auto* line : { &lineLeft, &lineRight })
            for (float v : *line)
                if (! juce::exactlyEqual (v, 0.0f))
                    return false;
        return true;
    }

    /** The same samples, bit for bit. */
    friend bool operator== (const DelayLines& a, const DelayLines& b) noexcept
    {
        return a.lineLeft.size() == b.lineLeft.size() && a.lineRight.size() == b.lineRight.size()
               && std::memcmp (a.lineLeft.data(), b.lineLeft.data(), a.lineLeft.size() * sizeof (float)) == 0
               && std::memcmp (a.lineRight.data(), b.lineRight.data(), a.lineRight.size() * sizeof (float)) == 0;
    }

    /** The write position `count` samples on, without writing. */
    static void advance (State& state, int count, int length) noexcept
    {
        state.writePosition += count % length;
        if (state.writePosition >= length)
            state.writePosition -= length;
    }

    /** Writes one sample of each line at `index`, with its guard copy; returns the next index. */
    static int write (float* __restrict left, float* __restrict right, int length, int index, float l, float r) noexcept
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
    static Stereo read (const float* left, const float* right, const int* taps, Stereo fractions) noexcept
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
};
