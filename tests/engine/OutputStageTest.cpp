/*
 * Sends noise, a sine or a constant level through a whole processor and checks how the dry and wet
 * signals are mixed, panned, ducked and limited on the way out. A test sets its parameters,
 * prepares, then renders in place, so a copy of the input is kept where output and input are
 * compared. Many checks ask for exact equality: a gain that only comes close to 0 or 1 fails.
 */
#include "engine/EngineTestAccess.h"
#include "support/OfflineRender.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
// 0.03 s at 48000 Hz. A fresh processor fades in over this span, so comparisons with the input
// start here; if the rate above changes, this has to change with it.
constexpr int rampSamples = 1440; // 30 ms

using test::Setting;
using test::set;

using test::noise;
using test::plainEchoes;
} // namespace

//==============================================================================
TEST (OutputStage, MixZeroAndBypassPassTheInputWhileEchoesCirculate)
{
    struct Case { const char* name; Setting hide, reveal; };
    const Case cases[] = {
        { "mix 0", { ParamIds::mix, 0.0f }, { ParamIds::mix, 1.0f } },
        { "bypass", { ParamIds::bypass, 1.0f }, { ParamIds::bypass, 0.0f } },
    };

    for (const auto& c : cases)
    {
        VelvikAudioProcessor processor;
        plainEchoes (processor, 300.0f, 0.7f);
        set (processor, { c.hide });
        test::prepare (processor, rate, 512);

        auto audio = noise (48000, 0.5f);
        // The first 300 ms echo is due at sample 14400, long after the burst, so an echo that
        // leaked would stand alone against zeros.
        for (int ch = 0; ch < 2; ++ch)
            audio.clear (ch, 4800, 48000 - 4800); // 100 ms of noise, then silence
        const auto input = audio;
        test::render (processor, audio, 512);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = rampSamples; i < audio.getNumSamples(); ++i)
                ASSERT_EQ (audio.getSample (ch, i), input.getSample (ch, i)) << c.name << ", channel " << ch << ", sample " << i;

        // No prepare in between, since that would empty the delay lines. Repeats are 14400 samples
        // apart, so the 24000 samples below have room for at least one.
        set (processor, { c.reveal });
        auto tail = test::silence (24000);
        test::render (processor, tail, 512);
        EXPECT_GT (test::peak (tail, 0, 0, 24000), 0.01f) << c.name << ": the echoes come back";
    }
}

TEST (OutputStage, KillDryWithMixOneLeavesOnlyTheEchoes)
{
    VelvikAudioProcessor processor;
    plainEchoes (processor, 250.0f, 0.5f);
    set (processor, { { ParamIds::dryKill, 1 }, { ParamIds::mix, 1 } });
    test::prepare (processor, rate, 512);

    auto audio = noise (24000, 0.5f);
    test::render (processor, audio, 512);

    // A peak of exactly 0 covers the fade-in too: the dry gain has to be 0 from the first sample,
    // not ramp down to it.
    for (int ch = 0; ch < 2; ++ch)
    {
        // (250 ms goes through the skewed knob range and comes back a hair short of 12000 samples)
        EXPECT_EQ (test::peak (audio, ch, 0, 11999), 0.0f) << "nothing before the first echo";
        EXPECT_GT (test::peak (audio, ch, 12000, 24000), 0.05f);
    }
}

TEST (OutputStage, PanMinusOneLeavesTheRightSideDry)
{
    VelvikAudioProcessor processor;
    plainEchoes (processor, 100.0f, 0.5f);
    set (processor, { { ParamIds::pan, -1 } });
    test::prepare (processor, rate, 512);

    auto audio = noise (48000, 0.5f);
    const auto input = audio;
    test::render (processor, audio, 512);

    // About 0.809, the equal-power dry gain at the default mix of 0.4. It is compared exactly
    // below, so it must round to the same float as the processor's own gain.
    const float dry = std::cos (0.4f * 1.5707964f);
    for (int i = rampSamples; i < audio.getNumSamples(); ++i)
        ASSERT_EQ (audio.getSample (1, i), dry * input.getSample (1, i)) << i;
    // Noise of at most 0.5 leaves the dry part at no more than 0.405, so a peak above 0.455 needs
    // echoes on top. The first is due at sample 4800.
    EXPECT_GT (test::peak (audio, 0, 4800, 48000) - dry * 0.5f, 0.05f) << "the left side carries the echoes";
}

TEST (OutputStage, WidthZeroSendsTheSameWetSignalToBothSides)
{
    VelvikAudioProcessor processor;
    plainEchoes (processor, 100.0f, 0.5f);
    set (processor, { { ParamIds::width, 0 }, { ParamIds::pan, 0 }, { ParamIds::dryKill, 1 }, { ParamIds::mix, 1 } });
    test::prepare (processor, rate, 512);

    auto audio = noise (48000, 0.5f);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (1, i, audio.getSample (1, i) * (i % 3 == 0 ? -1.0f : 0.3f)); // unlike the left
    test::render (processor, audio, 512);

    EXPECT_GT (test::peak (audio, 0, 0, 48000), 0.05f);
    // Starts at sample 0, so the fade-in must be identical on both sides as well.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        ASSERT_EQ (audio.getSample (0, i), audio.getSample (1, i)) << i;
}

TEST (OutputStage, DuckingMutesTheWetSignalWhileTheInputLasts)
{
    VelvikAudioProcessor processor;
    plainEchoes (processor, 100.0f, 0.5f);
    set (processor, { { ParamIds::duck, 1 }, { ParamIds::dryKill, 1 }, { ParamIds::mix, 1 } });
    test::prepare (processor, rate, 512);

    auto audio = test::silence (48000 * 4);
    for (int i = 0; i < 48000 * 2; ++i) // -6 dBFS sine for two seconds
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * static_cast<float> (i) / 48000.0f));
    test::render (processor, audio, 512);

    for (int ch = 0; ch < 2; ++ch)
    {
        // The first echo is due at sample 4800; from there to the end of the sine the wet gain has
        // to be exactly 0, not just small.
        EXPECT_EQ (test::peak (audio, ch, 2400, 48000 * 2), 0.0f) << "muted while the input plays";
        EXPECT_GT (test::peak (audio, ch, 48000 * 3, 48000 * 4), 1.0e-3f) << "the echoes return after it stops";
    }
}

TEST (OutputStage, AWetPeakAboveFullScaleLeavesAtFullScale)
{
    struct Case { const char* name; std::vector<Setting> settings; };
    const Case cases[] = {
        { "+6 dBFS echo", { { ParamIds::sat, 0 }, { ParamIds::fb, 0.9f } } },
        { "go crazy", { { ParamIds::sat, 1 }, { ParamIds::satType, 1 }, { ParamIds::drive, 1 }, { ParamIds::crazy, 1 }, { ParamIds::fb, 1.1f } } },
    };

    for (const auto& c : cases)
    {
        VelvikAudioProcessor processor;
        plainEchoes (processor, 100.0f, 0.9f);
        // The filters sit at the ends of their ranges to take as little as possible from the
        // noise. The case's settings come last, so its fb wins: 1.1 in the second case instead of
        // 0.9.
        set (processor, { { ParamIds::dryKill, 1 }, { ParamIds::mix, 1 }, { ParamIds::hp, 20 }, { ParamIds::lp, 18000 } });
        set (processor, c.settings);
        test::prepare (processor, rate, 1024);

        auto audio = noise (1024 * 150, 2.0f); // +6 dBFS noise for 100 ms
        for (int ch = 0; ch < 2; ++ch)
            audio.clear (ch, 4800, audio.getNumSamples() - 4800);

        float loudestFeedback = 0.0f;
        juce::MidiBuffer midi;
        // Blocks are processed by hand because scopeLeft has to be read after each one. The length
        // is 150 whole blocks, so the last view ends exactly at the buffer's end.
        for (int start = 0; start < audio.getNumSamples(); start += 1024)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, 1024);
            processor.processBlock (block, midi);
            for (const auto& v : processor.scopeLeft)
                loudestFeedback = std::max (loudestFeedback, std::abs (v.load()));
        }

        // Guards against a hollow pass: the output limit below proves little unless the signal
        // inside was loud. The unsaturated case must exceed full scale there.
        EXPECT_GT (loudestFeedback, c.name[0] == '+' ? 1.5f : 0.5f) << c.name;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LE (test::peak (audio, ch, 0, audio.getNumSamples()), 1.0f) << c.name;
    }
}

TEST (OutputStage, ANewInstanceFadesInAndALaterPrepareDoesNot)
{
    VelvikAudioProcessor processor;
    plainEchoes (processor, 500.0f, 0.0f);
    test::prepare (processor, rate, 512);

    // A constant input makes the output trace the gain itself, and 4096 samples end long before
    // the 500 ms echo at sample 24000.
    auto audio = test::silence (4096);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, 0.5f);
    auto first = audio;
    test::render (processor, first, 512);

    const float dry = std::cos (0.4f * 1.5707964f) * 0.5f;
    EXPECT_LT (first.getSample (0, 0), dry * 0.01f) << "starts from silence";
    // The fade is linear: 720 of 1440 samples in, the level is half of 0.405, about 0.202.
    EXPECT_NEAR (first.getSample (0, rampSamples / 2), dry * 0.5f, dry * 0.01f);
    EXPECT_FLOAT_EQ (first.getSample (0, rampSamples), dry);

    test::prepare (processor, rate, 512);
    auto again = audio;
    test::render (processor, again, 512);
    EXPECT_FLOAT_EQ (again.getSample (0, 0), dry) << "a later prepare keeps the levels";
}
