// Ten minutes of audio per case with random automation between blocks: every sample finite,
// the wet part never beyond full scale, and no denormal left in any recursive state after silence.

#include "EngineTestAccess.h"
#include "RandomAutomation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct SoakCase
{
    double rate;
    int blockSize;
};

/** A cheap noise source for the input (xorshift). */
struct Noise
{
    uint32_t state = 0x9e3779b9u;
    float next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float> (state) * (2.0f / 4294967296.0f) - 1.0f;
    }
};

class Soak : public ::testing::TestWithParam<SoakCase>
{
};
} // namespace

TEST_P (Soak, TenMinutesOfRandomAutomationStayFiniteAndBounded)
{
    const auto [rate, blockSize] = GetParam();
    const auto totalSamples = static_cast<int64_t> (rate * 600.0);

    VelvikAudioProcessor processor;
    test::FakePlayHead head;
    processor.setPlayHead (&head);
    test::prepare (processor, rate, blockSize);

    test::RandomAutomation automation (static_cast<unsigned> (rate) + static_cast<unsigned> (blockSize));
    auto& random = automation.engine();
    Noise noise;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    // The input alternates between stretches of noise at a random level (up to +6 dBFS) and silence.
    int64_t segmentLeft = 0;
    float level = 0.0f;
    int64_t untilAutomation = 0;
    int64_t silentChecks = 0, nonFinite = 0, beyondFullScale = 0, denormalStates = 0;

    for (int64_t done = 0; done < totalSamples; done += blockSize)
    {
        if (untilAutomation <= 0)
        {
            automation.move (processor, 1 + static_cast<int> (random() % 3));
            if (random() % 8 == 0)
                head.playing = ! head.playing;
            if (random() % 16 == 0)
                head.bpm = static_cast<double> (random() % 300);
            untilAutomation = static_cast<int64_t> (rate * 0.005) + static_cast<int64_t> (random() % 4096);
        }
        untilAutomation -= blockSize;

        if (segmentLeft <= 0)
        {
            if (level == 0.0f && done > 0)
            {
                // A silent stretch just ended: every recursive state must be clean.
                denormalStates += EngineTestAccess::denormalStates (processor);
                ++silentChecks;
            }
            level = random() % 5 < 2 ? 0.0f : std::pow (10.0f, -static_cast<float> (random() % 400) / 100.0f) * 2.0f;
            segmentLeft = static_cast<int64_t> (rate * (0.05 + static_cast<double> (random() % 3000) / 1000.0));
        }
        segmentLeft -= blockSize;

        for (int i = 0; i < blockSize; ++i)
        {
            block.setSample (0, i, level * noise.next());
            block.setSample (1, i, level * noise.next());
        }
        const float inputPeak = level;

        processor.processBlock (block, midi);

        // The dry part is the input times a gain of at most 1, so |out| <= |in| + 1 bounds the wet
        // part; in silence it is the wet part itself.
        for (int c = 0; c < 2; ++c)
        {
            const float* out = block.getReadPointer (c);
            for (int i = 0; i < blockSize; ++i)
            {
                nonFinite += std::isfinite (out[i]) ? 0 : 1;
                beyondFullScale += std::abs (out[i]) <= inputPeak + 1.0f + 1.0e-5f ? 0 : 1;
            }
        }
    }

    // Finally 25 seconds of silence, long enough for the slowest envelope (the ducking follower,
    // which no clear resets) to sink below the normal range if it were not flushed.
    block.clear();
    for (int64_t done = 0; done < static_cast<int64_t> (rate * 25.0); done += blockSize)
        processor.processBlock (block, midi);
    denormalStates += EngineTestAccess::denormalStates (processor);

    EXPECT_EQ (nonFinite, 0);
    EXPECT_EQ (beyondFullScale, 0);
    EXPECT_EQ (denormalStates, 0);
    EXPECT_GT (silentChecks, 50);
    processor.setPlayHead (nullptr);
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, Soak,
                          ::testing::Values (SoakCase { 44100.0, 1 }, SoakCase { 44100.0, 17 }, SoakCase { 44100.0, 512 },
                                             SoakCase { 44100.0, 4096 }, SoakCase { 48000.0, 1 }, SoakCase { 48000.0, 17 },
                                             SoakCase { 48000.0, 512 }, SoakCase { 48000.0, 4096 }, SoakCase { 96000.0, 1 },
                                             SoakCase { 96000.0, 17 }, SoakCase { 96000.0, 512 }, SoakCase { 96000.0, 4096 }),
                          [] (const auto& info)
                          {
                              return std::to_string (static_cast<int> (info.param.rate)) + "Hz_block"
                                     + std::to_string (info.param.blockSize);
                          });
