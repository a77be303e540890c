/*
 * Checks that a prepare leaves nothing of the earlier sound behind, whatever the rate was before.
 * One processor goes through five rates three times, is filled with echoes each time, prepared
 * again, and then has to delay an impulse by exactly the set time.
 */
#include "EngineTestAccess.h"
#include "support/OfflineRender.h"

#include <gtest/gtest.h>

TEST (Prepare, ANewRateAndManyPreparesLeaveSilentLinesAndNoGlide)
{
    VelvikAudioProcessor processor;
    for (const auto& [id, value] : std::initializer_list<std::pair<const char*, float>> {
             { ParamIds::sync, 0 }, { ParamIds::time, 500 }, { ParamIds::fb, 0.6f }, { ParamIds::pingpong, 0 },
             { ParamIds::wob, 0 }, { ParamIds::sat, 0 }, { ParamIds::dryKill, 1 }, { ParamIds::mix, 1 } })
        test::setParameter (processor, id, value);

    const double rates[] = { 44100.0, 96000.0, 48000.0, 32000.0, 96000.0 };
    for (int round = 0; round < 3; ++round)
    {
        for (const double rate : rates)
        {
            // Echoes in the lines and a glide under way, then a prepare at another rate...
            auto busy = test::impulse (static_cast<int> (rate), 0, 0);
            test::render (processor, busy, 256);
            // Rounds 0 and 2 start a glide towards 700 ms, round 1 stays at 500. The time is then
            // set back with no block rendered, so only the prepare can pick it up.
            test::setParameter (processor, ParamIds::time, round % 2 == 0 ? 700.0f : 500.0f);
            test::render (processor, busy, 256);
            test::setParameter (processor, ParamIds::time, 500.0f);

            for (int again = 0; again < 4; ++again)
                test::prepare (processor, rate, 256);

            // ...leaves silent lines, and the first block starts at the set time.
            EXPECT_TRUE (EngineTestAccess::linesSilent (processor)) << rate;
            // The length follows the rate down as well as up: 432008 at 96000 Hz, then 216008 at
            // 48000.
            EXPECT_EQ (EngineTestAccess::delayLineLength (processor), 8 + static_cast<int> (4.5 * rate));

            auto audio = test::impulse (static_cast<int> (rate * 0.75), 0, 0);
            test::render (processor, audio, 256);
            const int echoAt = static_cast<int> (rate * 0.5);
            EXPECT_EQ (test::peak (audio, 0, 0, echoAt - 1), 0.0f) << "nothing stale, at " << rate;
            EXPECT_NEAR (test::firstAbove (audio, 0, 1.0e-4f), echoAt, 1) << "no glide, at " << rate;
            EXPECT_NEAR (EngineTestAccess::smoothedDelayLeft (processor), rate * 0.5, 0.01);
        }
    }
}
