#include "support/OfflineRender.h"

#include <gtest/gtest.h>

namespace
{
/** Free-running echoes with nothing in the loop but the filters. */
void plainEchoes (VelvikAudioProcessor& processor, float timeMs, bool pingpong)
{
    test::setParameter (processor, ParamIds::sync, 0.0f);
    test::setParameter (processor, ParamIds::time, timeMs);
    test::setParameter (processor, ParamIds::pingpong, pingpong ? 1.0f : 0.0f);
    test::setParameter (processor, ParamIds::wob, 0.0f);
    test::setParameter (processor, ParamIds::sat, 0.0f);
}
} // namespace

TEST (DelayCore, ImpulseGivesOneEchoAtTheSetTime)
{
    VelvikAudioProcessor processor;
    plainEchoes (processor, 500.0f, false);
    test::setParameter (processor, ParamIds::fb, 0.0f);
    test::prepare (processor, 48000.0, 512);

    auto audio = test::impulse (48000 * 2, 0);
    test::render (processor, audio, 512);

    EXPECT_EQ (test::firstAbove (audio, 0, 1.0e-4f, 1), 24000);
    EXPECT_LT (test::peak (audio, 0, 48000, 96000), 1.0e-4f) << "a second echo with feedback 0";
    EXPECT_LT (test::peak (audio, 1, 0, 96000), 1.0e-6f) << "the right side stays silent";
}
