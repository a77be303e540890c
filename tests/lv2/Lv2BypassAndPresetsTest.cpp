#include "host/FactoryTable.h"
#include "lv2/Lv2Host.h"

#include <gtest/gtest.h>

// The host's bypass and preset menu of the built LV2 plug-in through JUCE's LV2 hosting (lilv):
// the "enabled" port drives the plug-in's own Bypass without undoing it, and the page's factory
// presets are the bundle's presets.

namespace
{
/** The plug-in's parameter of this name; the host's own bypass (the "enabled" port, also
    named "Bypass") is not one of them. */
juce::AudioProcessorParameter* pluginParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p != instance.getBypassParameter() && p->getName (100) == name)
            return p;
    ADD_FAILURE() << "no LV2 parameter named " << name;
    return nullptr;
}

/** The left channel of an impulse through the instance, 100 ms parallel echoes, no wobble. */
juce::AudioBuffer<float> renderImpulse (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> audio (2, 16 * 512);
    audio.clear();
    audio.setSample (0, 0, 1.0f);
    lv2host::process (instance, audio, 512);
    return audio;
}

float echoes (const juce::AudioBuffer<float>& audio) { return audio.getMagnitude (0, 1, audio.getNumSamples() - 1); }
} // namespace

TEST (Lv2Bypass, TheEnabledPortDrivesThePluginsBypassWithoutUndoingIt)
{
    auto instance = lv2host::load();
    ASSERT_NE (instance, nullptr);
    auto* hostBypass = instance->getBypassParameter();
    auto* bypass = pluginParameter (*instance, "Bypass");
    ASSERT_NE (hostBypass, nullptr);
    ASSERT_NE (bypass, nullptr);

    for (const auto& [name, text] : { std::pair { "Sync", "Off" }, { "Time", "100" }, { "Wobble", "0" }, { "Ping-Pong", "Off" } })
        pluginParameter (*instance, name)->setValueNotifyingHost (pluginParameter (*instance, name)->getValueForText (text));
    instance->setNonRealtime (true);
    instance->prepareToPlay (48000.0, 512);
    EXPECT_GT (echoes (renderImpulse (*instance)), 0.05f);

    // The plug-in's Bypass (its page, automation) while the host leaves it enabled: it stays on.
    bypass->setValueNotifyingHost (1.0f);
    renderImpulse (*instance); // the ramp to the dry signal
    EXPECT_LT (echoes (renderImpulse (*instance)), 1.0e-6f);
    EXPECT_EQ (bypass->getValue(), 1.0f);

    // Back on through the plug-in, then the host's bypass: the plug-in's Bypass follows it.
    bypass->setValueNotifyingHost (0.0f);
    EXPECT_GT (echoes (renderImpulse (*instance)), 0.05f);
    hostBypass->setValueNotifyingHost (1.0f);
    renderImpulse (*instance);
    EXPECT_LT (echoes (renderImpulse (*instance)), 1.0e-6f);
    EXPECT_EQ (bypass->getValue(), 1.0f);
    hostBypass->setValueNotifyingHost (0.0f);
    renderImpulse (*instance);
    EXPECT_EQ (bypass->getValue(), 0.0f);
    EXPECT_GT (echoes (renderImpulse (*instance)), 0.05f);
    instance->releaseResources();
}

TEST (Lv2Presets, TheBundlesPresetsAreThePagesFactoryPresets)
{
    const auto table = factory::table();
    ASSERT_EQ (table.size(), 7);

    auto instance = lv2host::load();
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getNumPrograms(), 7);
    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);

    // JUCE's LV2 host lists presets in the order lilv finds them: by name.
    for (int program = 0; program < 7; ++program)
    {
        const auto name = instance->getProgramName (program);
        SCOPED_TRACE (name);
        int index = -1;
        for (int i = 0; i < 7; ++i)
            if (table[i]["name"].toString() == name)
                index = i;
        ASSERT_GE (index, 0) << "not a factory preset";

        instance->setCurrentProgram (program);
        audio.clear();
        lv2host::process (*instance, audio, 512); // the plug-in reports its new values with a block
        factory::expectValues ([&] (const juce::String& n) { return pluginParameter (*instance, n); },
                               table[index]["params"], 120.0);
    }
    instance->releaseResources();
}
