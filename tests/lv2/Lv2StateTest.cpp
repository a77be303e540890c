#include "lv2/Lv2Host.h"

#include <gtest/gtest.h>

// A host's save and restore of the built LV2 plug-in through LV2 state: the twenty parameters
// and the four view settings that travel with an instance come back, and what a restored
// instance saves in turn carries them all.

namespace
{
constexpr const char* parameterNames[] {
    "Time", "Feedback", "Low Cut", "High Cut", "Resonance", "Heat", "Wobble", "Mix", "Width", "Pan",
    "Go Crazy", "Ducking", "Ping-Pong", "Saturation On", "Saturation Type", "Auto Gain", "Kill Dry",
    "Bypass", "Sync", "Division",
};

juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p != instance.getBypassParameter() && p->getName (100) == name)
            return *p;
    throw std::runtime_error (("no LV2 parameter named " + name).toStdString());
}

/** A normalised value away from the default: switches flipped, choices moved two entries on,
    knobs spread over their range. */
float otherValue (juce::AudioProcessorParameter& p, int index)
{
    const auto defaultValue = p.getDefaultValue();
    if (p.isDiscrete())
    {
        const auto last = p.getNumSteps() - 1;
        const auto defaultIndex = juce::roundToInt (defaultValue * (float) last);
        return (float) ((defaultIndex + (last == 1 ? 1 : 2)) % (last + 1)) / (float) last;
    }
    const auto value = 0.05f + 0.047f * (float) index;
    return std::abs (value - defaultValue) < 0.01f ? value + 0.02f : value;
}

/** Runs one block, in which the plug-in takes the host's parameter changes and reports its own. */
void runOneBlock (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> audio (2, 512);
    audio.clear();
    lv2host::process (instance, audio, 512);
}

/** The plug-in's own state block inside a host's saved LV2 state: JUCE's client keeps it as
    one base64 string property. */
const juce::String stateKey = "StateString> \"";

std::unique_ptr<juce::XmlElement> pluginState (const juce::String& saved)
{
    const auto encoded = saved.fromFirstOccurrenceOf (stateKey, false, false).upToFirstOccurrenceOf ("\"", false, false);
    juce::MemoryBlock block;
    if (encoded.isEmpty() || ! block.fromBase64Encoding (encoded))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

juce::String withPluginState (const juce::String& saved, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    const auto before = saved.upToFirstOccurrenceOf (stateKey, true, false);
    const auto after = saved.fromFirstOccurrenceOf (stateKey, false, false).fromFirstOccurrenceOf ("\"", true, false);
    return before + block.toBase64Encoding() + after;
}
} // namespace

TEST (Lv2State, ParametersAndViewSettingsSurviveSaveAndRestore)
{
    auto original = lv2host::load();
    ASSERT_NE (original, nullptr);
    original->prepareToPlay (48000.0, 512);

    std::vector<float> expected;
    for (int i = 0; i < (int) std::size (parameterNames); ++i)
    {
        auto& p = parameter (*original, parameterNames[i]);
        const auto value = otherValue (p, i);
        ASSERT_NE (value, p.getDefaultValue()) << parameterNames[i];
        p.setValueNotifyingHost (value);
        expected.push_back (p.getValue());
    }
    runOneBlock (*original);

    juce::MemoryBlock saved;
    original->getStateInformation (saved);
    original.reset();

    // The view settings are set by the editor's page, which a host cannot reach: they are put
    // into the saved block as a session file would carry them.
    auto xml = pluginState (saved.toString());
    ASSERT_NE (xml, nullptr) << saved.toString();
    ASSERT_TRUE (xml->hasTagName ("VelvikDelay"));
    xml->setAttribute ("uiTint", 0.25);
    xml->setAttribute ("uiScale", 1.25);
    xml->setAttribute ("uiNeg", "1");
    xml->setAttribute ("uiSkin", "3");
    const auto session = withPluginState (saved.toString(), *xml);

    auto restored = lv2host::load();
    ASSERT_NE (restored, nullptr);
    restored->prepareToPlay (48000.0, 512);
    restored->setStateInformation (session.toRawUTF8(), (int) session.getNumBytesAsUTF8());
    runOneBlock (*restored);
    for (int i = 0; i < (int) std::size (parameterNames); ++i)
        EXPECT_NEAR (parameter (*restored, parameterNames[i]).getValue(), expected[(size_t) i], 1.0e-5f) << parameterNames[i];

    // What the restored instance saves carries the view settings and restores the same values.
    juce::MemoryBlock savedAgain;
    restored->getStateInformation (savedAgain);
    restored.reset();
    const auto again = pluginState (savedAgain.toString());
    ASSERT_NE (again, nullptr);
    EXPECT_DOUBLE_EQ (again->getDoubleAttribute ("uiTint"), 0.25);
    EXPECT_DOUBLE_EQ (again->getDoubleAttribute ("uiScale"), 1.25);
    EXPECT_EQ (again->getStringAttribute ("uiNeg"), "1");
    EXPECT_EQ (again->getStringAttribute ("uiSkin"), "3");

    auto third = lv2host::load();
    ASSERT_NE (third, nullptr);
    third->prepareToPlay (48000.0, 512);
    third->setStateInformation (savedAgain.getData(), (int) savedAgain.getSize());
    runOneBlock (*third);
    for (int i = 0; i < (int) std::size (parameterNames); ++i)
        EXPECT_NEAR (parameter (*third, parameterNames[i]).getValue(), expected[(size_t) i], 1.0e-5f) << parameterNames[i];
}
