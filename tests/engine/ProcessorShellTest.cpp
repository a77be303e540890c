/*
 * Checks the processor as a host meets it: blocks it has to leave alone, bus layouts, instance
 * counting, published transport and meter values, and the two ways of bypassing. Several tests
 * call processBlock directly, without the render helper, to control the exact buffer or the kind
 * of call.
 */
#include "support/OfflineRender.h"

#include <gtest/gtest.h>

TEST (ProcessorShell, BlocksItCannotProcessPassUnchanged)
{
    struct Case { const char* what; bool prepare; int channels; int samples; };
    for (const auto& c : { Case { "never prepared", false, 2, 256 }, Case { "one channel", true, 1, 256 },
                           Case { "empty block", true, 2, 0 } })
    {
        SCOPED_TRACE (c.what);
        VelvikAudioProcessor processor;
        // The bus layout is set in all three cases, so "never prepared" lacks only prepareToPlay,
        // and "one channel" hands a mono buffer to a stereo processor.
        processor.setPlayConfigDetails (2, 2, 48000.0, 256);
        if (c.prepare)
            processor.prepareToPlay (48000.0, 256);

        juce::AudioBuffer<float> audio (c.channels, c.samples);
        // Different values per channel, so swapped or mixed channels would show.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.samples; ++i)
                audio.setSample (ch, i, ch == 0 ? 0.25f : -0.5f);
        const auto original = audio;
        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);

        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.samples; ++i)
                EXPECT_EQ (audio.getSample (ch, i), original.getSample (ch, i));
        // The meter staying at 0 shows that such a block is not measured either, even though the
        // first two cases carry a level of 0.25.
        EXPECT_EQ (processor.outputPeakLeft.load(), 0.0f);
    }
}

TEST (ProcessorShell, LayoutsAndTail)
{
    VelvikAudioProcessor processor;
    using Set = juce::AudioChannelSet;
    const auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    // More than two output channels are refused as well as fewer; only the input may be mono.
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (Set::stereo(), Set::createLCR())));
    EXPECT_EQ (processor.getTailLengthSeconds(), 600.0); // outside the VST3 wrapper
}

TEST (ProcessorShell, InstancesAreCountedOnTheMessageThread)
{
    // Compared with the count at the start, not with 0, so instances alive elsewhere do not
    // matter. The inner scope destroys both processors before the last check.
    const int before = VelvikAudioProcessor::liveInstanceCount;
    {
        VelvikAudioProcessor a, b;
        EXPECT_EQ (VelvikAudioProcessor::liveInstanceCount, before + 2);
    }
    EXPECT_EQ (VelvikAudioProcessor::liveInstanceCount, before);
}

TEST (ProcessorShell, PublishesTransportAndOutputPeaks)
{
    VelvikAudioProcessor processor;
    test::FakePlayHead playHead;
    playHead.bpm = 97.0;
    playHead.playing = true;
    playHead.timeSeconds = 12.5;
    processor.setPlayHead (&playHead);
    test::prepare (processor, 48000.0, 512);

    auto audio = test::silence (4096);
    for (int i = 0; i < 4096; ++i)
        audio.setSample (0, i, 0.5f);
    test::render (processor, audio, 512);
    EXPECT_FLOAT_EQ (processor.hostBpm.load(), 97.0f);
    EXPECT_TRUE (processor.hostPlaying.load());
    EXPECT_DOUBLE_EQ (processor.hostTimeSeconds.load(), 12.5);
    // At the default mix the dry part of 0.5 is about 0.405, and the 1440-sample fade-in is over
    // well within the 4096 samples.
    EXPECT_GT (processor.outputPeakLeft.load(), 0.3f);

    // A host that stops answering leaves the last values; the meters fall by 0.8 per block.
    playHead.hasPosition = false;
    // Read before the next render, which overwrites the meter.
    const float peak = processor.outputPeakRight.load();
    auto quiet = test::silence (512);
    test::render (processor, quiet, 512);
    EXPECT_FLOAT_EQ (processor.hostBpm.load(), 97.0f);
    EXPECT_TRUE (processor.hostPlaying.load());
    // The meter may hold the decayed old peak or the new block's own peak, whichever is higher.
    // After 0.4, with nothing louder in the block, it may read 0.32 at most.
    EXPECT_LE (processor.outputPeakRight.load(), juce::jmax (0.8f * peak, test::peak (quiet, 1, 0, 512)) + 1.0e-6f);
    // playHead was declared after the processor and is destroyed first, so the processor must let
    // go of the pointer here.
    processor.setPlayHead (nullptr);
}

TEST (ProcessorShell, TheHostsBypassIsBypassAndProcessBlockBypassedRampsAsItDoes)
{
    VelvikAudioProcessor byParameter, byCall;
    auto* bypass = byParameter.parameters.getParameter (ParamIds::bypass);
    EXPECT_EQ (byParameter.getBypassParameter(), bypass);
    EXPECT_EQ (byCall.getBypassParameter(), byCall.parameters.getParameter (ParamIds::bypass));

    // The same noise through both: one is bypassed by its parameter, the other by the host's
    // call, for a while in the middle. Their outputs are the same, sample for sample.
    test::prepare (byParameter, 48000.0, 256);
    test::prepare (byCall, 48000.0, 256);
    const auto input = test::noise (256 * 60, 0.5f);
    juce::MidiBuffer midi;
    for (int b = 0; b < 60; ++b)
    {
        // Twenty blocks are 5120 samples, far longer than a 1440-sample ramp, so by block 39 the
        // output has settled on the dry input. The last twenty blocks cover the way back.
        const bool bypassed = b >= 20 && b < 40;
        // Set ahead of the block, so both processors start their ramp at the same sample. The
        // bypass parameter of byCall is not touched.
        bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
        juce::AudioBuffer<float> one (2, 256), other (2, 256);
        for (int ch = 0; ch < 2; ++ch)
        {
            one.copyFrom (ch, 0, input, ch, b * 256, 256);
            other.copyFrom (ch, 0, input, ch, b * 256, 256);
        }
        byParameter.processBlock (one, midi);
        if (bypassed)
            byCall.processBlockBypassed (other, midi);
        else
            byCall.processBlock (other, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (one.getSample (ch, i), other.getSample (ch, i)) << "block " << b;
        // Bypassed a while, only the dry input is left.
        if (b == 39)
            for (int i = 0; i < 256; ++i)
                ASSERT_NEAR (one.getSample (0, i), input.getSample (0, b * 256 + i), 1.0e-6f);
    }
}
