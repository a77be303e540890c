#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstring>

/**
    The engine's nine parameter gains, each ramped over the same time when its target moves. They
    are listed here once: the ramp time, the ramping test and the comparison go through `all`, so
    a gain added here is ramped, tested and compared with the others.

    A value type; no thread of its own (the engine's audio thread, or a test between blocks).
    Nothing allocates.
*/
struct SmoothedGains
{
    using Gain = juce::SmoothedValue<float>;

    Gain trim;             // the saturation curve's input trim
    Gain feedback;         // the loop's feedback
    Gain direct, cross;    // the width matrix: each side's own and the other side's share
    Gain panLeft, panRight;
    Gain duck;             // how far ducking may lower the echoes
    Gain dry, wet;         // the equal-power mix

    static constexpr size_t count = 9;

    std::array<Gain*, count> all() noexcept
    {
        return { &trim, &feedback, &direct, &cross, &panLeft, &panRight, &duck, &dry, &wet };
    }
    std::array<const Gain*, count> all() const noexcept
    {
        const auto gains = const_cast<SmoothedGains*> (this)->all();
        std::array<const Gain*, count> result {};
        for (size_t n = 0; n < count; ++n)
            result[n] = gains[n];
        return result;
    }

    /** Every gain ramps over `rampSamples` from now on, and holds its target. */
    void reset (int rampSamples) noexcept
    {
        for (auto* gain : all())
            gain->reset (rampSamples);
    }

    /** True while any of them is still ramping. */
    bool ramping() const noexcept
    {
        bool any = false;
        for (const auto* gain : all())
            any = any || gain->isSmoothing();
        return any;
    }

    /** The next value of a gain. In a block that starts with no gain ramping that is its target,
        which getNextValue would return as well, without the per-sample test. */
    template <bool isRamping>
    static float next (Gain& gain) noexcept
    {
        if constexpr (isRamping)
            return gain.getNextValue();
        else
            return gain.getTargetValue();
    }

    /** Bit for bit the same values, targets and ramps. */
    friend bool operator== (const SmoothedGains& a, const SmoothedGains& b) noexcept
    {
        return std::memcmp (&a, &b, sizeof (SmoothedGains)) == 0;
    }
    friend bool operator!= (const SmoothedGains& a, const SmoothedGains& b) noexcept { return ! (a == b); }
};

// The comparison reads the gains' bytes: a gain is five 4-byte fields, with no padding between.
static_assert (sizeof (juce::SmoothedValue<float>) == 20 && sizeof (SmoothedGains) == 9 * 20);
