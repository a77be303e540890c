#include "host/FactoryTable.h"
#include "host/Vst3Host.h"

#include <gtest/gtest.h>

// The page's factory presets in the host's program list: the names in the page's order, and
// each program sets what the page's preset sets (the page's table as the build wrote it for the
// native side; the page's own tests keep that table equal to what the page sends).

namespace
{
/** JUCE's host hands parameter changes to the plug-in's controller on a timer, and at once
    before it reads the plug-in's state: this makes the program change arrive now. */
void deliverChanges (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock unused;
    instance.getStateInformation (unused);
}

/** A playhead at a fixed tempo. */
struct Tempo final : juce::AudioPlayHead
{
    explicit Tempo (double bpmIn) : bpm (bpmIn) {}
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
    double bpm;
};
} // namespace

TEST (HostPrograms, ThePagesFactoryPresetsInOrderSettingThePagesValues)
{
    const auto table = factory::table();
    ASSERT_TRUE (table.isArray());
    ASSERT_EQ (table.size(), 7);

    auto instance = host::load();
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getNumPrograms(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (instance->getProgramName (i), table[i]["name"].toString());
    EXPECT_EQ (instance->getProgramName (0), "Tumblet");
    EXPECT_EQ (instance->getProgramName (1), "Dub Room");

    // Values a preset resets, Bypass among them, and Kill Dry, which a preset leaves alone.
    const auto set = [&] (const char* name, float value) { host::parameter (*instance, name)->setValueNotifyingHost (value); };
    const auto prepareAt = [&] (double bpm)
    {
        // The plug-in reads the host tempo in its audio callback.
        Tempo tempo (bpm);
        instance->setPlayHead (&tempo);
        instance->prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> audio (2, 256);
        audio.clear();
        juce::MidiBuffer midi;
        instance->processBlock (audio, midi);
        instance->releaseResources();
        instance->setPlayHead (nullptr);
    };

    for (const auto bpm : { 120.0, 100.0 })
    {
        prepareAt (bpm);
        for (int i = 6; i >= 0; --i)
        {
            SCOPED_TRACE (table[i]["name"].toString() + " at " + juce::String (bpm) + " BPM");
            set ("Kill Dry", 1.0f);
            set ("Bypass", 1.0f);
            set ("Feedback", 0.9f);
            set ("Pan", 0.1f);
            set ("Auto Gain", 1.0f);
            instance->setCurrentProgram (i);
            deliverChanges (*instance);

            EXPECT_EQ (instance->getCurrentProgram(), i);
            factory::expectValues ([&] (const juce::String& name) { return host::parameter (*instance, name); },
                                   table[i]["params"], bpm);
            EXPECT_EQ (host::parameter (*instance, "Kill Dry")->getValue(), 1.0f);
            EXPECT_EQ (host::parameter (*instance, "Bypass")->getValue(), 0.0f);
        }
    }

    // Dub Room at 100 BPM: a dotted quarter is 900 ms.
    instance->setCurrentProgram (1);
    deliverChanges (*instance);
    EXPECT_NEAR (host::parameter (*instance, "Time")->getText (host::parameter (*instance, "Time")->getValue(), 100)
                     .getDoubleValue(), 900.0, 0.01);
}

TEST (HostPrograms, AStateSavedAfterAProgramAndAChangeRestoresTheChange)
{
    // A restore must not choose the program again over the values the state holds.
    auto instance = host::load();
    ASSERT_NE (instance, nullptr);
    instance->setCurrentProgram (1);
    deliverChanges (*instance);
    auto* time = host::parameter (*instance, "Time");
    auto* sync = host::parameter (*instance, "Sync");
    sync->setValueNotifyingHost (0.0f);
    time->setValueNotifyingHost (time->getValueForText ("333"));
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);

    for (const auto fresh : { true, false })
    {
        SCOPED_TRACE (fresh ? "a new instance" : "the same instance on another program");
        auto other = fresh ? host::load() : std::move (instance);
        ASSERT_NE (other, nullptr);
        if (! fresh)
        {
            other->setCurrentProgram (4);
            deliverChanges (*other);
        }
        other->setStateInformation (saved.getData(), (int) saved.getSize());
        deliverChanges (*other);
        auto* t = host::parameter (*other, "Time");
        EXPECT_NEAR (t->getText (t->getValue(), 100).getDoubleValue(), 333.0, 0.01);
        EXPECT_EQ (host::parameter (*other, "Sync")->getValue(), 0.0f);
        EXPECT_EQ (host::parameter (*other, "Heat")->getText (host::parameter (*other, "Heat")->getValue(), 100),
                   host::parameter (*other, "Heat")->getText (0.6f, 100));
    }
}
