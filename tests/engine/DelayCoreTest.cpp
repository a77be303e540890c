#include "support/OfflineRender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>


TEST (DelayCore, ImpulseGivesOneEchoAtTheSetTime)
{
    VelvikAudioProcessor processor;
    test::plainEchoes (processor, 500.0f, 0.0f, false);
    test::prepare (processor, 48000.0, 512);

    auto audio = test::impulse (48000 * 2, 0);
    test::render (processor, audio, 512);

    EXPECT_EQ (test::firstAbove (audio, 0, 1.0e-4f, 1), 24000);
    EXPECT_LT (test::peak (audio, 0, 48000, 96000), 1.0e-4f) << "a second echo with feedback 0";
    EXPECT_LT (test::peak (audio, 1, 0, 96000), 1.0e-6f) << "the right side stays silent";
}

TEST (DelayCore, SyncedEchoTimeFollowsTheHostTempo)
{
    struct Case { std::optional<double> bpm; int division; int expectedDelay; };
    // At 48 kHz: 1/4 at 120 BPM is 500 ms; 1/16 at 300 BPM is 50 ms; 1/2 at 40 BPM would be
    // 3 s and is limited to 2 s; a host without tempo leaves the 120 BPM of a fresh instance.
    for (const auto& c : { Case { 120.0, 5, 24000 }, Case { 300.0, 0, 2400 }, Case { 40.0, 7, 96000 },
                           Case { std::nullopt, 5, 24000 } })
    {
        SCOPED_TRACE (c.bpm ? *c.bpm : -1.0);
        VelvikAudioProcessor processor;
        test::plainEchoes (processor, 250.0f, 0.0f, false);
        test::setParameter (processor, ParamIds::sync, 1.0f);
        test::setParameter (processor, ParamIds::div, static_cast<float> (c.division));

        test::FakePlayHead playHead;
        playHead.bpm = c.bpm;
        processor.setPlayHead (&playHead);
        test::prepare (processor, 48000.0, 512);

        auto audio = test::impulse (c.expectedDelay + 4096, 0);
        test::render (processor, audio, 512);
        EXPECT_EQ (test::firstAbove (audio, 0, 1.0e-4f, 1), c.expectedDelay);
        EXPECT_FLOAT_EQ (processor.hostBpm.load(), c.bpm ? static_cast<float> (*c.bpm) : 120.0f);
        processor.setPlayHead (nullptr);
    }
}

TEST (DelayCore, PingPongSendsTheMonoSumLeftThenRight)
{
    VelvikAudioProcessor processor;
    test::plainEchoes (processor, 100.0f, 0.5f, true);
    test::setParameter (processor, ParamIds::hp, 20.0f);
    test::setParameter (processor, ParamIds::lp, 18000.0f);
    test::prepare (processor, 48000.0, 256);

    const int d = 4800;
    auto audio = test::impulse (4 * d + 1000, 1);
    test::render (processor, audio, 256);

    const auto window = [&] (int channel, int echo) { return test::peak (audio, channel, echo * d - 50, echo * d + 200); };
    // First left, then right at equal level, then left again t^2 lower, never both at once.
    EXPECT_EQ (test::firstAbove (audio, 0, 1.0e-4f), d);
    EXPECT_GT (window (0, 1), 0.1f);
    EXPECT_LT (window (1, 1), 1.0e-4f);
    EXPECT_GT (window (1, 2), 0.1f);
    EXPECT_LT (window (0, 2), 1.0e-4f);
    EXPECT_NEAR (window (1, 2) / window (0, 1), 1.0f, 0.15f);
    EXPECT_NEAR (window (0, 3) / window (0, 1), 0.25f, 0.05f);
}

TEST (DelayCore, GlideSettlesExactlyOnTheNewTime)
{
    // After a time change the glide must arrive at the new length, to the sample, on long lines too.
    VelvikAudioProcessor processor;
    test::plainEchoes (processor, 250.0f, 0.0f, false);
    test::prepare (processor, 48000.0, 512);

    auto warmUp = test::silence (48000);
    test::render (processor, warmUp, 512);

    test::setParameter (processor, ParamIds::time, 2000.0f);
    auto glide = test::silence (48000 * 3);
    test::render (processor, glide, 512);

    auto audio = test::impulse (96000 + 2048, 0);
    test::render (processor, audio, 512);
    EXPECT_EQ (test::firstAbove (audio, 0, 1.0e-4f, 1), 96000);
}

TEST (DelayCore, GlideBendsTowardsTheNewTimeWithAnEightyMillisecondConstant)
{
    // Impulses sent at the moment of a change from 250 to 500 ms arrive later than 250 ms but
    // earlier than 500 ms: the line length glides instead of jumping.
    VelvikAudioProcessor processor;
    test::plainEchoes (processor, 250.0f, 0.0f, false);
    test::prepare (processor, 48000.0, 64);

    auto warmUp = test::silence (4800);
    test::render (processor, warmUp, 64);
    test::setParameter (processor, ParamIds::time, 500.0f);

    auto audio = test::impulse (48000, 0);
    test::render (processor, audio, 64);
    const int arrival = test::firstAbove (audio, 0, 1.0e-4f, 1);
    EXPECT_GT (arrival, 12000 + 4000);
    EXPECT_LT (arrival, 24000);
}

TEST (DelayCore, PrepareAtANewRateStartsSilentAtTheTargetTime)
{
    VelvikAudioProcessor processor;
    test::plainEchoes (processor, 500.0f, 0.9f, false);
    test::prepare (processor, 44100.0, 512);
    auto first = test::impulse (44100, 0);
    test::render (processor, first, 512);

    for (const double rate : { 96000.0, 32000.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        test::prepare (processor, rate, 512);
        auto quiet = test::silence (static_cast<int> (rate));
        test::render (processor, quiet, 512);
        EXPECT_EQ (test::peak (quiet, 0, 0, quiet.getNumSamples()), 0.0f) << "stale echoes after prepare";

        test::prepare (processor, rate, 512);
        // (The host's normalised round trip leaves `time` a hair below 500 ms, so the sample
        // before the echo carries a trace of it.)
        auto audio = test::impulse (static_cast<int> (rate), 0);
        test::render (processor, audio, 512);
        EXPECT_EQ (test::firstAbove (audio, 0, 1.0e-2f, 1), static_cast<int> (rate / 2));
    }
}

TEST (DelayCore, WobbleMovesTheTwoSidesApart)
{
    for (const float wobble : { 0.0f, 1.0f })
    {
        VelvikAudioProcessor processor;
        test::plainEchoes (processor, 500.0f, 0.0f, false);
        test::setParameter (processor, ParamIds::wob, wobble);
        test::prepare (processor, 48000.0, 512);

        auto warmUp = test::silence (24000);
        test::render (processor, warmUp, 512);

        auto audio = test::impulse (48000, 0);
        audio.setSample (1, 0, 1.0f);
        test::render (processor, audio, 512);
        const int left = test::firstAbove (audio, 0, 1.0e-4f, 1);
        const int right = test::firstAbove (audio, 1, 1.0e-4f, 1);
        if (wobble == 0.0f)
        {
            EXPECT_EQ (left, 24000);
            EXPECT_EQ (right, 24000);
        }
        else
        {
            EXPECT_NE (left, right);
            EXPECT_NEAR (left, 24000, 0.00375 * 48000);
            EXPECT_NEAR (right, 24000, 0.00375 * 48000);
        }
    }
}

TEST (DelayCore, MonoInputIsEchoedOnBothSides)
{
    VelvikAudioProcessor processor;
    test::plainEchoes (processor, 100.0f, 0.0f, false);
    processor.setNonRealtime (true);
    processor.setPlayConfigDetails (1, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    auto audio = test::impulse (9600, 0);
    test::render (processor, audio, 512);
    EXPECT_EQ (test::firstAbove (audio, 0, 1.0e-4f, 1), 4800);
    EXPECT_EQ (test::firstAbove (audio, 1, 1.0e-4f, 1), 4800);
}

TEST (DelayCore, InterpolatedReadsRunSeamlesslyOverTheEndOfTheLine)
{
    // A 1 kHz tone, echoed 12 014.4 samples late, over two turns of the 216 008-sample line: the
    // echo must stay as smooth as the tone (a read between the line's last and first sample
    // takes the first from the copy after the end).
    constexpr double rate = 48000.0;
    VelvikAudioProcessor processor;
    test::plainEchoes (processor, 250.3f, 0.0f, false);
    test::set (processor, { { ParamIds::mix, 1.0f }, { ParamIds::dryKill, 1.0f } });
    test::prepare (processor, rate, 512);

    const int length = static_cast<int> (10.0 * rate);
    juce::AudioBuffer<float> audio (2, length);
    for (int i = 0; i < length; ++i)
        for (int channel = 0; channel < 2; ++channel)
            audio.setSample (channel, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * static_cast<float> (i / rate)));
    test::render (processor, audio, 512);

    const int from = static_cast<int> (rate);
    const float amplitude = test::peak (audio, 0, from, length);
    const float step = juce::MathConstants<float>::twoPi * 1000.0f / static_cast<float> (rate);
    float roughest = 0.0f;
    for (int i = from; i + 1 < length; ++i)
        roughest = std::max (roughest, std::abs (audio.getSample (0, i + 1) - 2.0f * audio.getSample (0, i) + audio.getSample (0, i - 1)));
    ASSERT_GT (amplitude, 0.1f);
    EXPECT_LT (roughest, 1.2f * amplitude * step * step);
}

TEST (DelayCore, EchoesShorterThanAChunkGiveTheSameSamplesAsLongerOnes)
{
    // The loop works through the block in chunks of 64 samples, and runs a chunk's line reads
    // ahead of its writes only when every delay in it is longer than the chunk. At 3 kHz a
    // 20 ms echo with full wobble is 60 samples, give or take, so in blocks of 64 the chunks
    // take either form; in blocks of 1 every chunk reads ahead. Both must give the same samples.
    std::vector<juce::AudioBuffer<float>> renders;
    for (const int blockSize : { 1, 64 })
    {
        VelvikAudioProcessor processor;
        test::set (processor, { { ParamIds::sync, 0 }, { ParamIds::time, 20 }, { ParamIds::fb, 0.9f }, { ParamIds::wob, 1 },
                                { ParamIds::sat, 1 }, { ParamIds::satType, 1 }, { ParamIds::drive, 0.7f }, { ParamIds::agc, 1 },
                                { ParamIds::res, 6 }, { ParamIds::pingpong, 0 } });
        test::prepare (processor, 3000.0, blockSize);
        auto audio = test::noise (3000 * 20, 0.5f, 4, 3000 * 15);
        test::render (processor, audio, blockSize);
        renders.push_back (audio);
    }

    EXPECT_GT (test::peak (renders[0], 0, 3000 * 15 + 300, 3000 * 15 + 600), 1.0e-3f) << "echoes after the input";
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (renders[0].getReadPointer (ch), renders[1].getReadPointer (ch),
                                sizeof (float) * static_cast<size_t> (renders[0].getNumSamples())), 0)
            << "channel " << ch;
}
