#include "lv2/Lv2Host.h"

#include <gtest/gtest.h>

// The built LV2 plug-in rendering through JUCE's LV2 hosting: free-running echo time, and synced
// echo time following the tempo the host sends as time:Position.

namespace
{
struct TempoPlayHead final : juce::AudioPlayHead
{
    explicit TempoPlayHead (double bpm)
    {
        position.setBpm (bpm);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        position.setIsPlaying (false);
        position.setTimeInSamples (0);
        position.setPpqPosition (0.0);
    }

    juce::Optional<PositionInfo> getPosition() const override { return position; }

    PositionInfo position;
};

void setParameter (juce::AudioPluginInstance& instance, const juce::String& name, const juce::String& text)
{
    for (auto* p : instance.getParameters())
        if (p != instance.getBypassParameter() && p->getName (100) == name)
            return p->setValueNotifyingHost (p->getValueForText (text));
    ADD_FAILURE() << "no LV2 parameter named " << name;
}

/** An impulse at sample 0 on both channels through parallel echoes without wobble, feedback or
    saturation; the settings given reach the plug-in with the first block. */
juce::AudioBuffer<float> renderImpulse (juce::AudioPluginInstance& instance,
                                        std::initializer_list<std::pair<const char*, const char*>> settings)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    for (const auto& [name, text] : { std::pair { "Ping-Pong", "Off" }, { "Wobble", "0" }, { "Feedback", "0" },
                                      { "Saturation On", "Off" } })
        setParameter (instance, name, text);
    for (const auto& [name, text] : settings)
        setParameter (instance, name, text);

    instance.setNonRealtime (true);
    instance.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> audio (2, 80 * blockSize);
    audio.clear();
    audio.setSample (0, 0, 1.0f);
    audio.setSample (1, 0, 1.0f);
    lv2host::process (instance, audio, blockSize);
    instance.releaseResources();
    return audio;
}
} // namespace

TEST (Lv2Render, AnImpulseEchoed500msLater)
{
    auto instance = lv2host::load();
    ASSERT_NE (instance, nullptr);
    const auto audio = renderImpulse (*instance, { { "Sync", "Off" }, { "Time", "500" } });
    EXPECT_EQ (lv2host::firstEchoAfterImpulse (audio, 0), 24000);
    EXPECT_EQ (lv2host::firstEchoAfterImpulse (audio, 1), 24000);
}

TEST (Lv2Render, SyncedTimeFollowsTheHostTempo)
{
    // At 48 kHz: a quarter note at 90 BPM is 32 000 samples, an eighth at 150 BPM 9 600, a
    // dotted quarter at 120 BPM 36 000.
    struct Case { double bpm; const char* division; int samples; };
    for (const auto& c : { Case { 90.0, "1/4", 32000 }, Case { 150.0, "1/8", 9600 }, Case { 120.0, "1/4D", 36000 } })
    {
        SCOPED_TRACE (c.bpm);
        auto instance = lv2host::load();
        ASSERT_NE (instance, nullptr);
        TempoPlayHead playHead (c.bpm);
        instance->setPlayHead (&playHead);
        const auto audio = renderImpulse (*instance, { { "Sync", "On" }, { "Division", c.division } });
        EXPECT_EQ (lv2host::firstEchoAfterImpulse (audio, 0), c.samples);
        instance->setPlayHead (nullptr);
    }
}
