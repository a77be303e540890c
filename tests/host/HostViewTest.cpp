/*
 * Loads the plug-in as a host would and pins down its identity, bus layouts, parameters and the
 * sound of one impulse. Tests that need an instance load their own, so a value changed in one
 * cannot reach another. Parameter checks go through the host's text conversion in both directions,
 * which exercises the plug-in's ranges as well as its labels. The render at the end sets its
 * parameters first, then prepares, processes block by block and releases.
 */
#include "host/Vst3Host.h"

#include <gtest/gtest.h>

// What a host sees of the built VST3 bundle.

TEST (HostView, IdentityAndCategory)
{
    const auto description = host::describe();
    EXPECT_EQ (description.name, "Velvik Delay");
    EXPECT_EQ (description.manufacturerName, "Kestrova");
    EXPECT_EQ (description.version, "1.2.0");
    EXPECT_EQ (description.category, "Fx|Delay");
    EXPECT_FALSE (description.isInstrument);
}

TEST (HostView, BusesAndLayouts)
{
    auto instance = host::load();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Velvik Delay");
    EXPECT_EQ (instance->getBusCount (true), 1);
    EXPECT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());
    // An infinite tail tells the host that sound may go on for as long as it likes after the input
    // stops.
    EXPECT_TRUE (std::isinf (instance->getTailLengthSeconds()));

    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool accepted; };
    // In these four pairs the output decides: stereo is accepted from a mono or a stereo input,
    // mono is refused from both. The call below only asks, so the instance keeps its stereo layout
    // throughout.
    for (const auto& c : { Case { Set::mono(), Set::stereo(), true },
                           Case { Set::stereo(), Set::stereo(), true },
                           Case { Set::stereo(), Set::mono(), false },
                           Case { Set::mono(), Set::mono(), false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (HostView, TwentyParametersInOrderWithDefaultsAndLabels)
{
    auto instance = host::load();
    ASSERT_NE (instance, nullptr);

    // Floats by value (the host's text carries the framework's decimals); switches and
    // choices by their words.
    struct Expected { const char* name; double value; const char* text; const char* label; };
    // Row order is the parameter index the host sees, so moving a row means moving the parameter.
    // Where a text is given the number is not read: Ping-Pong has 0 here and still defaults to On.
    const Expected expected[] {
        { "Time", 250, nullptr, "ms" },       { "Feedback", 0.13, nullptr, "" },   { "Low Cut", 120, nullptr, "Hz" },
        { "High Cut", 6000, nullptr, "Hz" },  { "Resonance", 0, nullptr, "dB" },   { "Heat", 0, nullptr, "" },
        { "Wobble", 0.2, nullptr, "" },       { "Mix", 0.4, nullptr, "" },         { "Width", 1, nullptr, "" },
        { "Pan", 0, nullptr, "" },            { "Go Crazy", 0, nullptr, "" },      { "Ducking", 0, nullptr, "" },
        { "Ping-Pong", 0, "On", "" },         { "Saturation On", 0, "On", "" },    { "Saturation Type", 0, "Tape", "" },
        { "Auto Gain", 0, "Off", "" },        { "Kill Dry", 0, "Off", "" },        { "Bypass", 0, "Off", "" },
        { "Sync", 0, "On", "" },              { "Division", 0, "1/8", "" },
    };

    const auto& parameters = instance->getParameters();
    // The twenty, then the program selector the framework's VST3 wrapper adds for the factory
    // programs (the host's preset menu). Bypass is the host's bypass: no second one is added.
    ASSERT_EQ (parameters.size(), 21);
    EXPECT_EQ (parameters[20]->getName (100), "Program");
    // Index 17 is the Bypass row of the table above.
    EXPECT_EQ (instance->getBypassParameter(), parameters[17]);

    // The VST3 parameter IDs automation is stored under: hashes of the parameter IDs, the same
    // before Bypass became the host's bypass (the wrapper's own bypass had 'byps', 1652125811),
    // and 'prst' for the program selector.
    const juce::String vst3Ids[] { "3560141", "3260", "3336", "3460", "112800", "95852938", "117898", "108124",
                                   "113126854", "110749", "94921873", "3094713", "1720127594", "113638",
                                   "1870486592", "96509", "1933862825", "773352680", "3545755", "99473", "1886548852" };
    // The hash is JUCE's String::hashCode, which multiplies by 31 and adds the next character:
    // "fb" gives 102 * 31 + 98 = 3260. Renaming a parameter ID therefore changes its number here,
    // and automation saved under the old number no longer finds it.
    for (int i = 0; i < 21; ++i)
    {
        // The parameter ID belongs to the hosted parameter class, not to the base class that
        // getParameters() returns.
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), vst3Ids[i]) << parameters[i]->getName (100);
    }
    // Stops before index 20, since the program selector has no row in the table.
    for (int i = 0; i < 20; ++i)
    {
        auto* p = parameters[i];
        const auto& e = expected[i];
        SCOPED_TRACE (e.name);
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->getLabel(), e.label);
        const auto text = p->getText (p->getDefaultValue(), 100);
        // The tolerance grows with the value: 0.0001 at 0, about 0.6 Hz at 6000 Hz.
        if (e.text != nullptr)
            EXPECT_EQ (text, e.text);
        else
            EXPECT_NEAR (text.getDoubleValue(), e.value, 1.0e-4 * (1.0 + e.value));
        // Holds only because nothing has been set on this new instance yet.
        EXPECT_EQ (p->getValue(), p->getDefaultValue());
        EXPECT_TRUE (p->isAutomatable());
    }
}

TEST (HostView, KnobMidpointsOfSkewedRanges)
{
    auto instance = host::load();
    ASSERT_NE (instance, nullptr);

    struct Case { const char* name; double atMidpoint, atZero, atOne; };
    // A linear range would put Time's middle at (20 + 2000) / 2 = 1010 ms; the skew puts it at
    // 250. A changed skew moves what stored automation means even when both ends stay the same.
    for (const auto& c : { Case { "Time", 250, 20, 2000 },
                           Case { "Low Cut", 200, 20, 2000 },
                           Case { "High Cut", 2700, 400, 18000 } })
    {
        auto* p = host::parameter (*instance, c.name);
        ASSERT_NE (p, nullptr);
        // These calls convert a position to text without moving the parameter.
        EXPECT_NEAR (p->getText (0.5f, 100).getDoubleValue(), c.atMidpoint, 0.01) << c.name;
        EXPECT_DOUBLE_EQ (p->getText (0.0f, 100).getDoubleValue(), c.atZero) << c.name;
        EXPECT_DOUBLE_EQ (p->getText (1.0f, 100).getDoubleValue(), c.atOne) << c.name;
    }
}

TEST (HostView, RendersAnEcho)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    auto instance = host::load (sampleRate, blockSize);
    ASSERT_NE (instance, nullptr);

    // Free-running 500 ms, parallel echoes, no wobble, no feedback, no saturation.
    const auto set = [&] (const char* name, float normalised) { host::parameter (*instance, name)->setValueNotifyingHost (normalised); };
    // None of these five is off by default, so each has to be set. Mix stays at its default of
    // 0.4, which lets the echo through.
    set ("Sync", 0.0f);
    set ("Ping-Pong", 0.0f);
    set ("Wobble", 0.0f);
    set ("Feedback", 0.0f);
    set ("Saturation On", 0.0f);
    auto* time = host::parameter (*instance, "Time");
    // The host takes normalised values, so the skewed range has to turn 500 ms into a position
    // first.
    time->setValueNotifyingHost (time->getValueForText ("500"));

    // Set ahead of prepareToPlay so that the plug-in is prepared for offline rendering.
    instance->setNonRealtime (true);
    instance->prepareToPlay (sampleRate, blockSize);

    // 64 * 512 = 32768 samples, about 683 ms: long enough to hold an echo at 500 ms.
    juce::AudioBuffer<float> audio (2, 64 * blockSize);
    audio.clear();
    // Only the left channel gets the impulse, so anything on the right is leakage between
    // channels.
    audio.setSample (0, 0, 1.0f);

    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        // This buffer refers to the samples of the long one without copying them, so each block's
        // output replaces its input in place.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, blockSize);
        instance->processBlock (block, midi);
    }
    instance->releaseResources();

    // The dry impulse, then silence until the echo on the left 500 ms later; nothing on the right.
    int echo = -1;
    // Starts at 1 to skip the dry impulse at sample 0. With no sample above the threshold, echo
    // stays -1 and the check below fails.
    for (int i = 1; i < audio.getNumSamples(); ++i)
        if (std::abs (audio.getSample (0, i)) > 1.0e-4f) { echo = i; break; }
    // 0.5 s * 48000 = 24000 exactly, so a delay off by one sample fails, as does any earlier
    // ripple above the threshold.
    EXPECT_EQ (echo, 24000);
    EXPECT_LT (audio.getMagnitude (1, 0, audio.getNumSamples()), 1.0e-6f);
}
