// The sample loop runs the left and right sides side by side in two lanes; each paired form must
// give exactly the samples of its one-side form (Fuzz's curve, whose lanes have an exponential of
// their own, exactly what each side gives alone).

#include "engine/EngineTestAccess.h"
#include "support/OfflineRender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

namespace
{
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }
} // namespace

TEST (StereoLanes, PairedTanhAndCurvesGiveTheOneSideSamplesExactly)
{
    // Every 251st float up to 12 in both signs, paired with a neighbour of another range so that
    // the two lanes take different forms.
    const float twelve = 12.0f;
    uint32_t top;
    std::memcpy (&top, &twelve, 4);
    int mismatches = 0;
    for (uint32_t bits = 0; bits < top; bits += 251)
    {
        float x;
        std::memcpy (&x, &bits, 4);
        for (const float other : { -x, 0.25f, -3.0f, 11.0f })
        {
            const Stereo t = fastMaths::fastTanh (Stereo::of (x, other));
            mismatches += sameBits (t.left(), fastMaths::fastTanh (x)) ? 0 : 1;
            mismatches += sameBits (t.right(), fastMaths::fastTanh (other)) ? 0 : 1;
        }
    }
    EXPECT_EQ (mismatches, 0) << "tanh";

    // Fuzz's lanes have an exponential of their own: each side gives what it gives alone (and
    // FeedbackColouringTest bounds that against the plain form).
    SaturationCurve curve;
    for (const bool on : { false, true })
        for (const int type : { 0, 1, 2 })
            for (const float heat : { 0.0f, 0.35f, 1.0f })
            {
                curve.set (on, type, heat);
                const bool ownForm = on && type == SaturationCurve::fuzz;
                const auto oneSide = [&] (float x)
                { return ownForm ? curve.applyPair (Stereo::both (x)).left() : curve.apply (x); };

                int curveMismatches = 0;
                for (float x = -2.0f; x <= 2.0f; x += 1.0f / 2048.0f)
                {
                    const Stereo y = curve.applyPair (Stereo::of (x, -0.5f * x));
                    curveMismatches += sameBits (y.left(), oneSide (x)) ? 0 : 1;
                    curveMismatches += sameBits (y.right(), oneSide (-0.5f * x)) ? 0 : 1;
                }
                EXPECT_EQ (curveMismatches, 0) << "on " << on << ", type " << type << ", heat " << heat;
            }
}

TEST (StereoLanes, PairedFilterGivesBothChannelsExactly)
{
    using Type = juce::dsp::StateVariableTPTFilterType;
    for (const auto type : { Type::highpass, Type::lowpass })
    {
        FeedbackFilter one, paired;
        for (auto* f : { &one, &paired })
        {
            f->prepare ({ 48000.0, 512, 2 });
            f->setType (type);
            f->setCutoffFrequency (900.0f);
            f->setResonance (3.54f);
        }

        std::mt19937 random (3);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        int mismatches = 0;
        for (int block = 0; block < 20; ++block)
        {
            // The pair is taken and given back at every block, as the engine does.
            auto pair = paired.pair();
            for (int i = 0; i < 500; ++i)
            {
                const float l = noise (random), r = noise (random);
                const Stereo y = pair.process (Stereo::of (l, r));
                mismatches += sameBits (y.left(), one.processSample (0, l)) ? 0 : 1;
                mismatches += sameBits (y.right(), one.processSample (1, r)) ? 0 : 1;
            }
            paired.setPairState (pair);
        }
        EXPECT_EQ (mismatches, 0);
    }
}

TEST (StereoLanes, BranchFreeChoiceMatchesTheConditional)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = { -1.0f, -0.0f, 0.0f, 0.25f, 0.2500001f, 1.0e-40f, nan };
    for (float x : values)
        for (float y : values)
            EXPECT_TRUE (sameBits (stereo::ifGreater (Lane::of (x), Lane::of (y), Lane::of (0.5f), Lane::of (-3.0f)).value(),
                                   x > y ? 0.5f : -3.0f)) << x << " " << y;
}
