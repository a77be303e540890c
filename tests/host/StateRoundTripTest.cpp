/*
 * Moves each named parameter off its default in one hosted instance, saves that instance's state,
 * and loads it into a second and then a third. The lookup goes by name through the host helpers,
 * and the position in the name list also indexes the expected values, so all loops must walk the
 * list in the same order.
 */
#include "host/Vst3Host.h"

#include <gtest/gtest.h>

// A host's save and restore of the built VST3: every parameter comes back.

namespace
{
constexpr const char* parameterNames[] {
    "Time", "Feedback", "Low Cut", "High Cut", "Resonance", "Heat", "Wobble", "Mix", "Width", "Pan",
    "Go Crazy", "Ducking", "Ping-Pong", "Saturation On", "Saturation Type", "Auto Gain", "Kill Dry",
    "Bypass", "Sync", "Division",
};

/** A normalised value away from the parameter's default: switches flipped, choices moved two
    entries on, knobs spread over their range. */
float otherValue (juce::AudioProcessorParameter& p, int index)
{
    const auto defaultValue = p.getDefaultValue();
    // Two-step parameters need a flip, since moving two entries on would wrap back to the default.
    if (p.isBoolean() || (p.isDiscrete() && p.getNumSteps() == 2))
        return defaultValue > 0.5f ? 0.0f : 1.0f;

    if (p.isDiscrete())
    {
        const auto last = p.getNumSteps() - 1;
        const auto defaultIndex = juce::roundToInt (defaultValue * (float) last);
        // Wraps past the last entry: with 5 steps and default index 4, (4 + 2) % 5 = 1, giving
        // 0.25.
        return (float) ((defaultIndex + 2) % (last + 1)) / (float) last;
    }

    // Index 19 gives 0.943, so even with the 0.02 nudge below the value stays under 1.
    const auto value = 0.05f + 0.047f * (float) index;
    return std::abs (value - defaultValue) < 0.01f ? value + 0.02f : value;
}
} // namespace

TEST (HostState, EveryParameterSurvivesSaveAndRestore)
{
    auto original = host::load();
    ASSERT_NE (original, nullptr);

    std::vector<float> expected;
    for (int i = 0; i < (int) std::size (parameterNames); ++i)
    {
        auto* p = host::parameter (*original, parameterNames[i]);
        ASSERT_NE (p, nullptr);
        const auto value = otherValue (*p, i);
        // A value equal to the default would pass even if restoring did nothing.
        ASSERT_NE (value, p->getDefaultValue()) << parameterNames[i];
        p->setValueNotifyingHost (value);
        // Keeps what the parameter reports after the set, not the value requested.
        expected.push_back (p->getValue());
    }

    juce::MemoryBlock saved;
    original->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 0u);
    original.reset();

    auto restored = host::load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());

    for (int i = 0; i < (int) std::size (parameterNames); ++i)
    {
        auto* p = host::parameter (*restored, parameterNames[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_NEAR (p->getValue(), expected[(size_t) i], 1.0e-5f) << parameterNames[i];
    }

    // What the restored instance saves in turn restores the same values again.
    juce::MemoryBlock savedAgain;
    restored->getStateInformation (savedAgain);
    auto third = host::load();
    ASSERT_NE (third, nullptr);
    third->setStateInformation (savedAgain.getData(), (int) savedAgain.getSize());
    for (int i = 0; i < (int) std::size (parameterNames); ++i)
        EXPECT_NEAR (host::parameter (*third, parameterNames[i])->getValue(), expected[(size_t) i], 1.0e-5f)
            << parameterNames[i];
}
