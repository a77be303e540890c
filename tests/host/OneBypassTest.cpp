#include "host/Vst3Host.h"

#include <gtest/gtest.h>

// The host's bypass is the project's own Bypass: a host that bypasses the effect turns that
// parameter on, and states saved while the wrapper still added a second bypass of its own
// restore every value.

namespace
{
juce::File fixture (const char* name) { return juce::File (VELVIK_HOST_FIXTURES).getChildFile (name); }

/** The value each parameter had in the fixtures: switches flipped, choices two on from the
    default, knobs spread over their ranges (how tests/fixtures/host was written). */
float fixtureValue (juce::AudioProcessorParameter& p, int index)
{
    const auto defaultValue = p.getDefaultValue();
    if (p.isBoolean() || (p.isDiscrete() && p.getNumSteps() == 2))
        return defaultValue > 0.5f ? 0.0f : 1.0f;
    if (p.isDiscrete())
    {
        const auto last = p.getNumSteps() - 1;
        return (float) ((juce::roundToInt (defaultValue * (float) last) + 2) % (last + 1)) / (float) last;
    }
    const auto value = 0.05f + 0.047f * (float) index;
    return std::abs (value - defaultValue) < 0.01f ? value + 0.02f : value;
}

/** The left channel's largest magnitude from `from` on, after an impulse through the instance. */
float echoAfter (juce::AudioPluginInstance& instance, int from)
{
    constexpr int blockSize = 512;
    juce::AudioBuffer<float> audio (2, 32 * blockSize);
    audio.clear();
    audio.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, blockSize);
        instance.processBlock (block, midi);
    }
    return audio.getMagnitude (0, from, audio.getNumSamples() - from);
}
} // namespace

TEST (OneBypass, TheHostsBypassIsTheProjectsBypassAndMutesTheEchoes)
{
    auto instance = host::load();
    ASSERT_NE (instance, nullptr);

    int bypassCount = 0;
    for (auto* p : instance->getParameters())
        bypassCount += p->getName (100) == "Bypass" ? 1 : 0;
    EXPECT_EQ (bypassCount, 1);

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, host::parameter (*instance, "Bypass"));
    EXPECT_EQ (bypass->getParameterIndex(), 17);

    // 100 ms echoes, no wobble: with the host's bypass on, only the dry impulse comes out.
    host::parameter (*instance, "Sync")->setValueNotifyingHost (0.0f);
    host::parameter (*instance, "Wobble")->setValueNotifyingHost (0.0f);
    auto* time = host::parameter (*instance, "Time");
    time->setValueNotifyingHost (time->getValueForText ("100"));
    instance->setNonRealtime (true);
    instance->prepareToPlay (48000.0, 512);
    EXPECT_GT (echoAfter (*instance, 4000), 0.05f);

    bypass->setValueNotifyingHost (1.0f);
    echoAfter (*instance, 0); // the ramp to the dry signal and the tail die away
    EXPECT_LT (echoAfter (*instance, 1), 1.0e-6f);
    instance->releaseResources();
}

TEST (OneBypass, StatesSavedWithTheWrappersOwnBypassRestoreEveryValue)
{
    // Each fixture has every parameter away from its default and one of the two bypasses on:
    // the project's (kept as it was), or the wrapper's (which the host had on: it becomes the
    // project's Bypass on).
    for (const auto* file : { "own-bypass-on.vst3state", "host-bypass-on.vst3state" })
    {
        SCOPED_TRACE (file);
        juce::MemoryBlock block;
        ASSERT_TRUE (fixture (file).loadFileAsData (block));

        auto instance = host::load();
        ASSERT_NE (instance, nullptr);
        instance->setStateInformation (block.getData(), (int) block.getSize());

        const auto& parameters = instance->getParameters();
        ASSERT_EQ (parameters.size(), 21);
        for (int i = 0; i < 20; ++i)
        {
            auto* p = parameters[i];
            const auto expected = i == 17 ? 1.0f : fixtureValue (*p, i);
            EXPECT_NEAR (p->getValue(), expected, 1.0e-5f) << p->getName (100);
        }

        // Saved again, the state holds the same values and no second bypass.
        juce::MemoryBlock again;
        instance->getStateInformation (again);
        auto other = host::load();
        ASSERT_NE (other, nullptr);
        other->setStateInformation (again.getData(), (int) again.getSize());
        for (int i = 0; i < 20; ++i)
            EXPECT_NEAR (other->getParameters()[i]->getValue(), parameters[i]->getValue(), 1.0e-5f)
                << parameters[i]->getName (100);
    }
}
