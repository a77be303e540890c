#include "host/Vst3Host.h"
#include "lv2/Lv2Host.h"

#include <gtest/gtest.h>

// What a host sees of the built LV2 plug-in through JUCE's LV2 hosting, against what it sees of
// the VST3 (whose own host view test pins the figures): the same plug-in in another format.

namespace
{
constexpr const char* parameterNames[] {
    "Time", "Feedback", "Low Cut", "High Cut", "Resonance", "Heat", "Wobble", "Mix", "Width", "Pan",
    "Go Crazy", "Ducking", "Ping-Pong", "Saturation On", "Saturation Type", "Auto Gain", "Kill Dry",
    "Bypass", "Sync", "Division",
};

/** The plug-in's parameter of this name. The host's own bypass (the "enabled" port, also named
    "Bypass") is not one of them. LV2 hosts know parameters by URI, not by index: JUCE lists them
    in the URIs' order. */
juce::AudioProcessorParameter* lv2Parameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p != instance.getBypassParameter() && p->getName (100) == name)
            return p;
    ADD_FAILURE() << "no LV2 parameter named " << name;
    return nullptr;
}

void expectSameText (const juce::String& lv2, const juce::String& vst3, bool discrete)
{
    if (discrete)
        EXPECT_EQ (lv2, vst3);
    else
        EXPECT_NEAR (lv2.getDoubleValue(), vst3.getDoubleValue(), 1.0e-4 * (1.0 + std::abs (vst3.getDoubleValue())))
            << lv2 << " vs " << vst3;
}
} // namespace

TEST (Lv2HostView, IdentityAndBundle)
{
    const auto description = lv2host::describe();
    EXPECT_EQ (description.pluginFormatName, "LV2");
    EXPECT_EQ (description.fileOrIdentifier, lv2host::uri());
    EXPECT_TRUE (lv2host::uri().endsWith ("/plugins/velvik-delay")) << lv2host::uri();
    EXPECT_EQ (description.name, "Velvik Delay");
    EXPECT_EQ (description.descriptiveName, "Velvik Delay");
    EXPECT_EQ (description.manufacturerName, "Kestrova");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
    EXPECT_TRUE (lv2host::bundle().getChildFile ("libVelvik Delay.so").existsAsFile());
}

TEST (Lv2HostView, StereoBusNoMidiAnEditorAndNoLatency)
{
    auto instance = lv2host::load();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Velvik Delay");
    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());

    // An LV2 plug-in has a fixed set of ports: two in, two out. (A host feeds a mono track to
    // both inputs; the VST3 takes a mono input bus instead.)
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool accepted; };
    for (const auto& c : { Case { Set::stereo(), Set::stereo(), true },
                           Case { Set::stereo(), Set::mono(), false },
                           Case { Set::mono(), Set::mono(), false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    audio.clear();
    lv2host::process (*instance, audio, 512);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    instance->releaseResources();
}

TEST (Lv2HostView, TheVst3sTwentyParametersWithTheirDefaultsRangesAndWords)
{
    auto lv2 = lv2host::load();
    auto vst3 = host::load();
    ASSERT_NE (lv2, nullptr);
    ASSERT_NE (vst3, nullptr);

    // Twenty, and the host's bypass of the "enabled" port.
    EXPECT_EQ (lv2->getParameters().size(), 21);
    ASSERT_NE (lv2->getBypassParameter(), nullptr);

    for (const auto* name : parameterNames)
    {
        SCOPED_TRACE (name);
        auto* l = lv2Parameter (*lv2, name);
        auto* v = host::parameter (*vst3, name);
        ASSERT_NE (l, nullptr);
        ASSERT_NE (v, nullptr);

        // Switches and choices: toggles and enumerations with the same words. Knobs: the same
        // default and range ends (LV2 carries no skew, so points between the ends differ).
        const auto discrete = v->isDiscrete();
        EXPECT_EQ (l->isDiscrete(), discrete);
        if (discrete)
        {
            const auto steps = v->getNumSteps();
            ASSERT_EQ (l->getNumSteps(), steps);
            EXPECT_EQ (l->isBoolean(), steps == 2);
            for (int k = 0; k < steps; ++k)
                EXPECT_EQ (l->getText ((float) k / (float) (steps - 1), 100), v->getText ((float) k / (float) (steps - 1), 100));
        }
        expectSameText (l->getText (l->getDefaultValue(), 100), v->getText (v->getDefaultValue(), 100), discrete);
        expectSameText (l->getText (0.0f, 100), v->getText (0.0f, 100), discrete);
        expectSameText (l->getText (1.0f, 100), v->getText (1.0f, 100), discrete);
        EXPECT_EQ (l->getValue(), l->getDefaultValue());
        EXPECT_TRUE (l->isAutomatable());
    }
}
