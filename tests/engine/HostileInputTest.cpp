// Input no signal carries: NaNs, infinities and finite samples near the float range, as a faulty
// plug-in before this one or a damaged file hands them over. Neither may reach the output or
// stay in the loop.

#include "EngineTestAccess.h"
#include "support/OfflineRender.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace
{
using test::Setting;

constexpr float quietNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct Settings
{
    const char* name;
    std::vector<Setting> values;
    int randomSeed = 0; // every parameter random (bypass off) before `values` when not 0
    bool minimum = false; // every parameter at its minimum before `values`
    bool fallsSilentSoon = false; // a hold short enough for the tail to end within 4 s
};

const std::vector<Settings>& settingsCases()
{
    static const std::vector<Settings> all {
        { "defaults", {}, 0, false, true },
        { "minimum", {}, 0, true, true },
        { "random 1", {}, 1 },
        { "random 2", {}, 2 },
        { "every stage busy", { { ParamIds::satType, 1 }, { ParamIds::drive, 1 }, { ParamIds::agc, 1 }, { ParamIds::duck, 0.7f },
                                { ParamIds::wob, 1 }, { ParamIds::res, 14 }, { ParamIds::fb, 0.9f } } },
        { "no curve, Go Crazy, feedback 1.1, resonance", { { ParamIds::sat, 0 }, { ParamIds::crazy, 1 }, { ParamIds::fb, 1.1f }, { ParamIds::res, 14 } } },
        { "Fuzz, Go Crazy, feedback 1.1", { { ParamIds::satType, 2 }, { ParamIds::drive, 1 }, { ParamIds::crazy, 1 }, { ParamIds::fb, 1.1f }, { ParamIds::pingpong, 0 } } },
    };
    return all;
}

std::unique_ptr<VelvikAudioProcessor> makeProcessor (const Settings& settings, double rate, int blockSize)
{
    auto processor = std::make_unique<VelvikAudioProcessor>();
    if (settings.minimum || settings.randomSeed != 0)
    {
        std::mt19937 random (static_cast<unsigned> (settings.randomSeed));
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        for (const auto* id : ParamIds::all)
            processor->parameters.getParameter (id)->setValueNotifyingHost (settings.minimum ? 0.0f : unit (random));
        test::setParameter (*processor, ParamIds::bypass, 0.0f);
    }
    test::set (*processor, settings.values);
    test::prepare (*processor, rate, blockSize);
    return processor;
}

/** Noise for 0.3 s, then silence, at the given length. */
juce::AudioBuffer<float> music (double rate, double seconds)
{
    return test::noise (static_cast<int> (rate * seconds), 0.5f, 4, static_cast<int> (rate * 0.3));
}

/** Renders the input and returns its output; the processor stays for its state. */
juce::AudioBuffer<float> rendered (VelvikAudioProcessor& processor, juce::AudioBuffer<float> audio, int blockSize)
{
    test::render (processor, audio, blockSize);
    return audio;
}

bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (channel, i)))
                return false;
    return true;
}
} // namespace

TEST (HostileInput, NonFiniteSamplesActAsZerosOnBothPathsAndLeaveNoTrace)
{
    // Each fault against the same input with zeros in its place: output, published values and
    // every recursive state must be bit for bit the same, so nothing non-finite entered the
    // dry path, the loop or an envelope, and the effect went on as if it had not been there. The
    // runs cover whole blocks, which must count as digital silence where the quiet path runs.
    struct Fault
    {
        const char* name;
        double at; // seconds
        int length;
        bool left, right;
        std::vector<float> values; // repeated over the length
    };
    const Fault faults[] = {
        { "one NaN", 0.1, 1, true, false, { quietNaN } },
        { "one +inf", 0.1, 1, true, true, { inf } },
        { "one -inf on the right", 0.2, 1, false, true, { -inf } },
        { "a run of NaN, +inf and -inf while echoes ring", 0.31, 3000, true, true, { quietNaN, inf, -quietNaN, -inf } },
        { "a run of NaN in silence", 2.9, 9000, true, true, { quietNaN } },
    };
    struct Size { double rate; int blockSize; };
    const Size sizes[] = { { 44100.0, 512 }, { 96000.0, 64 }, { 192000.0, 17 } };
    constexpr double seconds = 3.2;

    for (const auto& settings : settingsCases())
        for (const auto& size : sizes)
        {
            const auto clean = music (size.rate, seconds);
            for (const auto& fault : faults)
            {
                auto faulty = clean, zeroed = clean;
                const int start = static_cast<int> (fault.at * size.rate);
                for (int i = 0; i < fault.length; ++i)
                    for (int channel = 0; channel < 2; ++channel)
                        if (channel == 0 ? fault.left : fault.right)
                        {
                            faulty.setSample (channel, start + i, fault.values[static_cast<size_t> (i) % fault.values.size()]);
                            zeroed.setSample (channel, start + i, 0.0f);
                        }

                const auto where = std::string (settings.name) + ", " + fault.name + ", " + std::to_string (size.rate)
                                   + " Hz, blocks of " + std::to_string (size.blockSize);
                auto withFault = makeProcessor (settings, size.rate, size.blockSize);
                auto withZeros = makeProcessor (settings, size.rate, size.blockSize);
                const auto out = rendered (*withFault, faulty, size.blockSize);
                const auto expected = rendered (*withZeros, zeroed, size.blockSize);

                EXPECT_TRUE (allFinite (out)) << where;
                for (int channel = 0; channel < 2; ++channel)
                    EXPECT_EQ (std::memcmp (out.getReadPointer (channel), expected.getReadPointer (channel),
                                            sizeof (float) * static_cast<size_t> (out.getNumSamples())),
                               0)
                        << where << ", channel " << channel;
                EXPECT_EQ (EngineTestAccess::firstDifference (*withFault, *withZeros), "") << where;
                EXPECT_EQ (EngineTestAccess::quietSamplesTaken (*withFault), EngineTestAccess::quietSamplesTaken (*withZeros)) << where;
            }
        }
}

TEST (HostileInput, FiniteInputNearTheFloatRangeKeepsEverySampleFinite)
{
    // The largest floats, once or for a while, with the signs at random: the loop's gains would
    // carry them past the float range, after which its states stay NaN for good. After them the
    // tail must still fall silent where the settings let it.
    struct Burst { const char* name; float level; int length; };
    const Burst bursts[] = { { "one FLT_MAX", FLT_MAX, 1 }, { "FLT_MAX for 0.1 s", FLT_MAX, -1 }, { "1e30 for 0.1 s", 1.0e30f, -1 },
                             { "the smallest finite for 0.1 s", -FLT_MAX, -1 } };
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    for (const auto& settings : settingsCases())
        for (const auto& burst : bursts)
        {
            auto audio = music (rate, 4.0);
            std::mt19937 random (9);
            const int start = static_cast<int> (0.1 * rate);
            const int length = burst.length > 0 ? burst.length : static_cast<int> (0.1 * rate);
            for (int i = start; i < start + length; ++i)
                for (int channel = 0; channel < 2; ++channel)
                    audio.setSample (channel, i, (random() & 1) != 0 ? burst.level : -burst.level);

            auto processor = makeProcessor (settings, rate, blockSize);
            const auto out = rendered (*processor, audio, blockSize);
            const auto where = std::string (settings.name) + ", " + burst.name;
            EXPECT_TRUE (allFinite (out)) << where;

            if (settings.fallsSilentSoon)
                EXPECT_EQ (test::peak (out, 0, out.getNumSamples() - 4800, out.getNumSamples()), 0.0f) << where << ": the tail fell silent";
        }
}
