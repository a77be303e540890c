#include "engine/EngineTestAccess.h"
#include "support/OfflineRender.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int fadeSamples = 2400; // 50 ms

using test::Setting;
using test::set;

juce::AudioBuffer<float> noiseBurst (int numSamples, int burstSamples, float level, unsigned seed = 1)
{
    return test::noise (numSamples, level, seed, burstSamples);
}

/** Index of the block at whose end the tail-fade latch raised the clear request, or -1. */
int blockOfLatch (VelvikAudioProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0, index = 0; start + blockSize <= audio.getNumSamples(); start += blockSize, ++index)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, blockSize);
        processor.processBlock (block, midi);
        if (processor.clearRequested.load())
            return index;
    }
    return -1;
}
} // namespace

//==============================================================================
TEST (TailGuard, SilenceFadesTheEchoesAfterTheHoldAndClearsTheLinesOnce)
{
    struct Case { float timeMs, feedback; bool pingpong, autoGain; double holdSeconds; };
    const Case cases[] = {
        { 250.0f, 0.13f, true, false, 0.25 * 2.0 * (std::log (0.001) / std::log (0.13)) + 0.5 }, // about 2.19 s
        { 250.0f, 1.1f, false, true, 30.0 },                                                       // repeats about 6904
        { 250.0f, 0.0f, false, false, 1.0 },                                                       // 0.875 s, at least 1 s
    };

    for (const auto& c : cases)
    {
        VelvikAudioProcessor processor;
        set (processor, { { ParamIds::sync, 0 }, { ParamIds::time, c.timeMs }, { ParamIds::fb, c.feedback },
                          { ParamIds::pingpong, c.pingpong ? 1.0f : 0.0f }, { ParamIds::agc, c.autoGain ? 1.0f : 0.0f } });
        test::prepare (processor, rate, 512);

        auto audio = test::impulse (static_cast<int> (rate * 32), 0, 0);
        const int latch = blockOfLatch (processor, audio, 512);

        // The impulse is sample 0; silence counts from sample 1, the fade starts once the count
        // reaches the hold and ends fadeSamples later.
        const double clearAt = c.holdSeconds * rate + fadeSamples;
        EXPECT_NEAR (latch, clearAt / 512.0, 1.0) << "feedback " << c.feedback;

        EXPECT_FALSE (EngineTestAccess::linesSilent (processor)) << "not yet cleared";
        auto next = test::silence (512);
        test::render (processor, next, 512);
        EXPECT_TRUE (EngineTestAccess::linesSilent (processor)) << "cleared at the next block";
        EXPECT_FALSE (processor.clearRequested.load());

        test::render (processor, next, 512);
        EXPECT_FALSE (processor.clearRequested.load()) << "once per silence";
    }
}

TEST (TailGuard, InputDuringTheFadeRestoresFullLevelAtOnce)
{
    // 100 ms echoes at feedback 0.9 hold about 7.06 s after the input stops.
    const auto makeProcessor = []
    {
        auto processor = std::make_unique<VelvikAudioProcessor>();
        set (*processor, { { ParamIds::sync, 0 }, { ParamIds::time, 100 }, { ParamIds::fb, 0.9f }, { ParamIds::pingpong, 0 },
                           { ParamIds::sat, 0 }, { ParamIds::wob, 0 }, { ParamIds::dryKill, 1 }, { ParamIds::mix, 1 } });
        test::prepare (*processor, rate, 256);
        return processor;
    };

    const int burst = 4800;
    const float repeats = std::log (0.001f) / std::log (0.9f);
    const float hold = 100.0f * 0.001f * 1.0f * repeats + 0.5f;
    const int holdSamples = static_cast<int> (static_cast<double> (hold) * rate);
    const int fadeStart = burst - 1 + holdSamples; // the sample at which the count reaches the hold
    const int restore = fadeStart + fadeSamples / 2;

    auto fading = makeProcessor();
    auto restored = makeProcessor();
    auto a = noiseBurst (fadeStart + 2 * fadeSamples, burst, 0.5f);
    auto b = a;
    b.setSample (0, restore, 0.001f); // input above -80 dBFS in the middle of the fade

    test::render (*fading, a, 256);
    test::render (*restored, b, 256);

    for (int i = fadeStart - 100; i < restore; ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;

    EXPECT_GT (test::peak (b, 0, restore, restore + 200), 1.0e-5f) << "echoes still there at the fade";
    for (int i = restore; i < restore + 200; ++i)
    {
        const float o = 1.0f - static_cast<float> (i - fadeStart + 1) / fadeSamples; // the fade's gain
        EXPECT_NEAR (a.getSample (0, i), o * b.getSample (0, i), 1.0e-6f) << i;
    }
    EXPECT_EQ (test::peak (a, 0, fadeStart + fadeSamples, a.getNumSamples()), 0.0f) << "faded";
    EXPECT_GT (test::peak (b, 0, fadeStart + fadeSamples, b.getNumSamples()), 1.0e-5f) << "the echoes continue";
}

TEST (TailGuard, AStoppedTransportLetsASelfSustainingLoopDecayUnlessGoCrazy)
{
    struct Case { float crazy; bool decays; };
    for (const auto c : { Case { 0.0f, true }, Case { 0.5f, false } })
    {
        VelvikAudioProcessor processor;
        set (processor, { { ParamIds::sync, 0 }, { ParamIds::time, 100 }, { ParamIds::fb, 1.1f }, { ParamIds::pingpong, 0 },
                          { ParamIds::sat, 1 }, { ParamIds::satType, 0 }, { ParamIds::drive, 0.5f }, { ParamIds::crazy, c.crazy },
                          { ParamIds::dryKill, 1 }, { ParamIds::mix, 1 }, { ParamIds::hp, 20 }, { ParamIds::lp, 18000 } });
        test::FakePlayHead head;
        head.playing = true;
        processor.setPlayHead (&head);
        test::prepare (processor, rate, 512);

        // A loud burst starts the loop; a faint input keeps the silence fade away while playing.
        auto playing = noiseBurst (static_cast<int> (rate * 4), 4800, 0.5f);
        auto faint = noiseBurst (playing.getNumSamples(), playing.getNumSamples(), 0.002f, 5);
        for (int ch = 0; ch < 2; ++ch)
            playing.addFrom (ch, 4800, faint, ch, 4800, playing.getNumSamples() - 4800);
        test::render (processor, playing, 512);
        const float sustained = test::peak (playing, 0, static_cast<int> (rate * 3), static_cast<int> (rate * 4));
        ASSERT_GT (sustained, 0.05f) << "the loop sustains itself while playing";

        head.playing = false;
        auto stopped = test::silence (static_cast<int> (rate * 3));
        test::render (processor, stopped, 512);
        const auto window = [&] (double from) { return test::peak (stopped, 0, static_cast<int> (rate * from), static_cast<int> (rate * (from + 0.5))); };

        if (c.decays)
        {
            // Ten repeats of 100 ms between the windows; the curve is nearly linear at these levels.
            EXPECT_NEAR (window (1.5) / window (0.5), std::pow (0.85f, 10.0f), 0.06f);
            EXPECT_LT (window (2.5), sustained * 0.05f);
        }
        else
        {
            EXPECT_GT (window (2.5), sustained * 0.7f) << "go crazy keeps it going";
        }

        processor.setPlayHead (nullptr);
    }
}

TEST (TailGuard, APauseBetweenRealTimeBlocksClearsTheLinesButNotOffline)
{
    VelvikAudioProcessor realtime, offline;
    for (auto* processor : { &realtime, &offline })
    {
        set (*processor, { { ParamIds::sync, 0 }, { ParamIds::time, 500 }, { ParamIds::fb, 0.5f } });
        test::prepare (*processor, rate, 512);
        auto audio = noiseBurst (4096, 512, 0.5f);
        test::render (*processor, audio, 512);
    }
    realtime.setNonRealtime (false);

    // The realtime processor runs its first real-time block before the pause.
    auto block = test::silence (512);
    test::render (realtime, block, 512);
    test::render (offline, block, 512);

    std::this_thread::sleep_for (std::chrono::milliseconds (1300));

    test::render (realtime, block, 512);
    test::render (offline, block, 512);
    EXPECT_TRUE (EngineTestAccess::linesSilent (realtime));
    EXPECT_FALSE (EngineTestAccess::linesSilent (offline));
}

TEST (TailGuard, TheStopCommandClearsWithinOneBlockWhileTimeWobbleAndGainsContinue)
{
    // Two processors with the same settings and automation; only one gets input before the stop.
    VelvikAudioProcessor echoing, quiet;
    for (auto* processor : { &echoing, &quiet })
    {
        set (*processor, { { ParamIds::sync, 0 }, { ParamIds::time, 300 }, { ParamIds::fb, 0.8f }, { ParamIds::wob, 1 },
                           { ParamIds::agc, 1 }, { ParamIds::sat, 1 }, { ParamIds::drive, 0.6f } });
        test::prepare (*processor, rate, 512);
    }

    auto burst = noiseBurst (24000, 4800, 0.8f);
    auto nothing = test::silence (24000);
    test::render (echoing, burst, 512);
    test::render (quiet, nothing, 512);

    // Mid-tail: a glide to a new time and new gains start, then the stop command arrives.
    for (auto* processor : { &echoing, &quiet })
        set (*processor, { { ParamIds::time, 420 }, { ParamIds::mix, 0.8f }, { ParamIds::width, 0.3f } });
    echoing.clearRequested.store (true);

    auto a = noiseBurst (24000, 2000, 0.5f, 9);
    auto b = a;
    test::render (echoing, a, 512);
    test::render (quiet, b, 512);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    EXPECT_GT (test::peak (a, 0, 12000, 24000), 0.01f) << "new echoes after the stop";
}

namespace
{
/** The silence fade over a run of input, from a given fade state, once through the run form and
    once sample by sample; true when gains and end states are identical. */
bool fadeRunMatchesSampleBySample (const std::vector<float>& left, const std::vector<float>& right, float fadeCurrent,
                                   float fadeTarget, int64_t silentSamples)
{
    TailGuard::State run, single;
    for (auto* state : { &run, &single })
    {
        state->fade.reset (2400);
        state->fade.setCurrentAndTargetValue (fadeCurrent);
        state->fade.setTargetValue (fadeTarget);
        state->silentSamples = silentSamples;
        state->muted = true;
    }

    const auto count = static_cast<int> (left.size());
    constexpr int64_t hold = 20;
    std::vector<float> runFades (left.size()), singleFades (left.size());
    TailGuard::fadeRun (left.data(), right.data(), count, hold, run, runFades.data());
    for (int j = 0; j < count; ++j)
        singleFades[static_cast<size_t> (j)] = TailGuard::fadeSample (left[static_cast<size_t> (j)],
                                                                      right[static_cast<size_t> (j)], hold, single);

    return std::memcmp (runFades.data(), singleFades.data(), runFades.size() * sizeof (float)) == 0 && run == single;
}
} // namespace

TEST (TailGuard, TheFadeOverARunMatchesTheFadeSampleBySample)
{
    // Runs of sounding input, with a quiet sample, one exactly at the silence level, a NaN, or all
    // silent, at lengths around the four-sample steps; from a fade at rest, fading out, fading
    // back in, and muted.
    const float level = 0.0001f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 random (5);
    std::uniform_real_distribution<float> sound (-0.5f, 0.5f);
    struct FadeState { float current, target; int64_t silent; };
    const FadeState fadeStates[] = { { 1.0f, 1.0f, 0 }, { 1.0f, 0.0f, 30 }, { 0.0f, 1.0f, 0 }, { 0.0f, 0.0f, 40 } };

    int mismatches = 0;
    for (const int count : { 1, 3, 4, 5, 17, 64 })
        for (const float odd : { 0.3f, 0.0f, level, -level, nan })
            for (const bool allSilent : { false, true })
                for (const auto& fade : fadeStates)
                {
                    std::vector<float> left (static_cast<size_t> (count)), right (static_cast<size_t> (count));
                    for (int j = 0; j < count; ++j)
                    {
                        left[static_cast<size_t> (j)] = allSilent ? 0.0f : sound (random);
                        right[static_cast<size_t> (j)] = allSilent ? 0.0f : sound (random);
                    }
                    left[static_cast<size_t> (count / 2)] = odd;
                    right[static_cast<size_t> (count / 2)] = allSilent ? odd : 0.0f;
                    mismatches += fadeRunMatchesSampleBySample (left, right, fade.current, fade.target, fade.silent) ? 0 : 1;
                }
    EXPECT_EQ (mismatches, 0);
}
