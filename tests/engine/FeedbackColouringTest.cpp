/*
 * Tests the saturation curve, the fast maths and the loop's gain at two levels. The curve and the
 * maths are swept directly and compared with a plain or exact form, while the loop is judged on
 * whole processors rendered offline. prepareWith brings a processor to the wanted settings, after
 * which a test reads derived values through EngineTestAccess or renders audio and examines the
 * result. Where the feedback signal itself matters, it is read from the scope ring after each
 * block, before the next block overwrites it.
 */
#include "engine/EngineTestAccess.h"
#include "support/OfflineRender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
using test::Setting;

/** A processor at 48 kHz with the given parameters, after one short block of silence. */
void prepareWith (VelvikAudioProcessor& processor, std::initializer_list<Setting> settings, double rate = 48000.0)
{
    test::set (processor, settings);
    test::prepare (processor, rate, 512);
    auto block = test::silence (64);
    test::render (processor, block, 64);
}

// Counts the float steps between two values by placing their bit patterns on one integer scale.
// Positive patterns already rise with magnitude; negative ones are mirrored below zero, so -0 and
// +0 both become 0 and the smallest denormals of either sign lie 2 apart. The final subtraction
// has to fit an int32, which holds for neighbouring values but not for large ones of opposite
// sign.
int ulpDistance (float a, float b)
{
    int32_t ia, ib;
    std::memcpy (&ia, &a, 4);
    std::memcpy (&ib, &b, 4);
    if (ia < 0)
        ia = std::numeric_limits<int32_t>::min() - ia;
    if (ib < 0)
        ib = std::numeric_limits<int32_t>::min() - ib;
    return std::abs (ia - ib);
}

/** Renders `audio` in blocks of 1024 and returns the feedback signal (left) of every sample,
    collected from the scope ring after each block. */
std::vector<float> renderWithScope (VelvikAudioProcessor& processor, juce::AudioBuffer<float>& audio)
{
    std::vector<float> feedback;
    juce::MidiBuffer midi;
    // Only whole blocks are rendered, so a remainder below 1024 stays unprocessed and the result
    // is shorter than the audio: 480000 samples give 468 blocks and 479232 values. The block
    // refers to the audio's own memory, so the output replaces the input in place.
    for (int start = 0; start + 1024 <= audio.getNumSamples(); start += 1024)
    {
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, start, 1024);
        processor.processBlock (block, midi);
        // After a block as long as the ring, the write index points at that block's first sample,
        // so reading onwards from it restores time order. With an index of 1000, i = 24 wraps to
        // slot 0. Another block length would repeat or lose samples.
        const int end = processor.scopeWriteIndex.load();
        for (int i = 0; i < 1024; ++i)
            feedback.push_back (processor.scopeLeft[static_cast<size_t> ((end + i) & 1023)].load());
    }
    return feedback;
}
} // namespace

//==============================================================================
TEST (FeedbackColouring, TapeAtHeatZeroKeepsQuietEchoesAtTheFeedbackSetting)
{
    VelvikAudioProcessor processor;
    prepareWith (processor, { { ParamIds::sat, 1 }, { ParamIds::satType, 0 }, { ParamIds::drive, 0 }, { ParamIds::crazy, 0 } });

    // The curve here is tanh (x) / tanh (1), so its slope at 0 is 1 / 0.7616 = 1.313, and a trim
    // of 0.7616 brings a quiet echo back to a gain of 1.
    EXPECT_NEAR (EngineTestAccess::saturationNorm (processor), std::tanh (1.0f), 1.0e-6f);
    EXPECT_NEAR (EngineTestAccess::saturationSlope (processor), 1.313f, 1.0e-3f);
    EXPECT_NEAR (EngineTestAccess::trimTarget (processor), 0.7616f, 1.0e-4f);
    EXPECT_NEAR (EngineTestAccess::trimTarget (processor) * EngineTestAccess::saturationSlope (processor), 1.0f, 1.0e-6f)
        << "the trim cancels the curve's small-signal gain";
}

TEST (FeedbackColouring, MakeUpLiftsTheWetSignalUntilGoCrazyReleasesTheLoop)
{
    struct Case { float crazy, makeup; };
    for (const auto c : { Case { 0.0f, 1.146f }, Case { 1.0f, 1.0f } })
    {
        VelvikAudioProcessor processor;
        // With the dry signal killed and no feedback, the output holds the wet signal alone, and
        // dividing it by the feedback signal at the same sample leaves just the make-up gain.
        prepareWith (processor, { { ParamIds::sync, 0 }, { ParamIds::time, 50 }, { ParamIds::fb, 0 }, { ParamIds::pingpong, 0 },
                                  { ParamIds::wob, 0 }, { ParamIds::mix, 1 }, { ParamIds::dryKill, 1 }, { ParamIds::crazy, c.crazy } });

        auto audio = test::impulse (8192, 0, 100);
        audio.applyGain (0.01f);
        const auto feedback = renderWithScope (processor, audio);

        int compared = 0;
        for (size_t j = 0; j < feedback.size(); ++j)
        {
            // Samples near zero are skipped because their ratio would be mostly rounding error, or
            // a division by zero.
            if (std::abs (feedback[j]) > 1.0e-5f)
            {
                EXPECT_NEAR (audio.getSample (0, static_cast<int> (j)) / feedback[j], c.makeup, 1.0e-3f) << "crazy " << c.crazy;
                ++compared;
            }
        }
        // Without this count the test would also pass if no echo ever came through.
        EXPECT_GT (compared, 10);
    }
}

TEST (FeedbackColouring, CurveCeilings)
{
    SaturationCurve curve;
    for (const float heat : { 0.0f, 0.4f, 1.0f })
    {
        curve.set (true, SaturationCurve::fuzz, heat);
        const float norm = curve.norm();
        EXPECT_LE (norm, 1.0f);
        // The sweep runs well past full scale, since the ceiling has to hold for overshoots too.
        // ASSERT stops at the first failure instead of reporting thousands of points.
        for (float x = -4.0f; x <= 4.0f; x += 0.001f)
            ASSERT_LE (std::abs (curve.apply (x)), 1.0f / norm) << "fuzz at heat " << heat << ", x " << x;
    }

    for (const int type : { 0, 1, 2 })
    {
        curve.set (true, type, 0.7f);
        float largest = 0.0f;
        // Steps of 1/32 are exact in float, so i = 0 gives exactly -1 and i = 64 exactly 1; the
        // peak at the end of the range is therefore really sampled.
        for (int i = 0; i <= 64; ++i)
            largest = std::max (largest, std::abs (curve.apply (-1.0f + static_cast<float> (i) / 32.0f)));
        EXPECT_FLOAT_EQ (largest, 1.0f) << "type " << type << " is normalised to 1";
    }
}

TEST (FeedbackColouring, TubeTreatsTheNegativeHalfMoreSoftly)
{
    SaturationCurve curve;
    curve.set (true, SaturationCurve::tube, 1.0f);

    // The sweep starts above 0, where both halves give 0 and a strict comparison would fail.
    for (float x = 0.01f; x <= 1.0f; x += 0.01f)
        EXPECT_LT (std::abs (curve.apply (-x)), curve.apply (x)) << x;

    // At full heat the squared term weighs 0.02: it lifts the curve at -1 by 0.02 before normalising.
    const float norm = curve.norm();
    // Multiplying by the norm undoes the normalising. tanh (-8.25) is almost -1, so the expected
    // value is about -0.85 + 0.02 = -0.83.
    EXPECT_NEAR (curve.apply (-1.0f) * norm, 0.85f * std::tanh (-0.55f * 15.0f) + 0.02f, 1.0e-6f);
}

TEST (FeedbackColouring, FastFormsAgreeWithThePlainFormsWithinTheirBounds)
{
    // The fast functions against the exact value (in double, rounded once), in float ulps: every
    // 257th float magnitude up to `top`, of both signs down to `bottom`, all from the tiniest up.
    struct Function
    {
        const char* name;
        float (*fast) (float);
        double (*exact) (double);
        float bottom, top;
        int ulps;
    };
    // The ranges keep the exact results within normal floats: exp (-40) is about 4e-18 and exp
    // (80) about 6e34. For tanh, 12 lies well beyond the point where the float result rounds to 1.
    const Function functions[] {
        { "tanh", [] (float x) { return fastMaths::fastTanh (x); }, [] (double x) { return std::tanh (x); }, -12.0f, 12.0f, 2 },
        { "exp, lanes", [] (float x) { return fastMaths::exp (Stereo::both (x)).left(); }, [] (double x) { return std::exp (x); }, -40.0f, 80.0f, 2 },
    };
    for (const auto& f : functions)
    {
        int worst = 0;
        uint32_t top;
        std::memcpy (&top, &f.top, 4);
        // Counting through bit patterns visits every order of magnitude, denormals included, which
        // even steps in x would miss. A stride of 257 also moves the lowest byte by one each time,
        // so the low mantissa bits vary. Up to 12 this makes about 4.3 million magnitudes.
        for (uint32_t bits = 0; bits < top; bits += 257)
        {
            float x;
            std::memcpy (&x, &bits, 4);
            for (const float v : { x, -x })
                if (v >= f.bottom)
                    worst = std::max (worst, ulpDistance (f.fast (v), static_cast<float> (f.exact (v))));
        }
        EXPECT_LE (worst, f.ulps) << f.name;
    }

    // Each curve's fast forms against its plain form: |fast - plain| <= bound * FLT_EPSILON *
    // max (|plain|, floor). The lanes' Fuzz bound is absolute, 2.4e-7 (its plain 1 - exp (-a) is
    // itself no more precise than that near 0); its output is at most 1. (Tape's and Tube's lanes
    // are apply bit for bit: see StereoLanesTest.)
    using Curve = SaturationCurve;
    struct Form
    {
        const char* name;
        int type;
        float (*apply) (const Curve&, float);
        float bound, floor;
    };
    const auto oneSide = [] (const Curve& c, float x) { return c.apply (x); };
    const auto lanes = [] (const Curve& c, float x) { return c.applyPair (Stereo::both (x)).left(); };
    // The floor turns the relative bound into an absolute one near zero, where a relative error
    // means little. At a plain value of 0.5 the one-sided forms may be off by 4 * 1.19e-7 * 0.5 =
    // 2.4e-7, but never by less than about 4.8e-10.
    const Form forms[] {
        { "one side", Curve::tape, oneSide, 4.0f, 1.0e-3f }, { "one side", Curve::tube, oneSide, 4.0f, 1.0e-3f },
        { "one side", Curve::fuzz, oneSide, 4.0f, 1.0e-3f }, { "lanes", Curve::fuzz, lanes, 2.0f, 1.0f },
    };
    SaturationCurve curve;
    for (const auto& form : forms)
    {
        for (const float heat : { 0.0f, 0.35f, 1.0f })
        {
            curve.set (true, form.type, heat);
            // A step of 1/4096 adds up without rounding, so the sweep meets 0 and both ends
            // exactly.
            for (float x = -2.0f; x <= 2.0f; x += 1.0f / 4096.0f)
            {
                const float plain = curve.applyPlain (x);
                ASSERT_NEAR (form.apply (curve, x), plain, form.bound * FLT_EPSILON * std::max (std::abs (plain), form.floor))
                    << form.name << ", type " << form.type << ", heat " << heat << ", x " << x;
            }
        }
    }
}

TEST (FeedbackColouring, RotatedWobbleSinesAgreeWithThePlainSines)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const std::array<double, 4> start { unit (random), unit (random), unit (random), unit (random) };
    // Phases count in cycles, so these are rates in Hz divided by the sample rate. Over the run
    // the slowest sine makes about 1.2 cycles and the fastest about 9.3, so each phase wraps at
    // least once.
    const std::array<double, 4> increments { 0.61 / 44100.0, 0.53 / 44100.0, 3.7 / 44100.0, 4.1 / 44100.0 };

    fastMaths::SineQuartet sines;
    sines.setIncrements (increments);
    sines.reset (start);

    // Against the exact phase of each sample (long double), and against the phase accumulated as
    // the plain form does, whose own rounding drifts by about 1e-11 over these 100 000 samples.
    std::array<double, 4> accumulated = start;
    double worstExact = 0.0, worstAccumulated = 0.0;
    int floatDifferences = 0;
    for (int j = 0; j < 100000; ++j)
    {
        const auto fast = sines.next();
        for (size_t n = 0; n < 4; ++n)
        {
            // The phase is multiplied out from j rather than summed, so no error builds up in the
            // reference.
            const long double phase = start[n] + static_cast<long double> (j) * increments[n];
            const auto exact = static_cast<double> (std::sin (2.0L * juce::MathConstants<long double>::pi
                                                              * (phase - std::floor (phase))));
            worstExact = std::max (worstExact, std::abs (fast[n] - exact));
            worstAccumulated = std::max (worstAccumulated, std::abs (fast[n] - fastMaths::SineQuartet::plainSine (accumulated[n])));
            floatDifferences += ulpDistance (static_cast<float> (fast[n]), static_cast<float> (exact));

            // The phase advances after the comparison because the first call to next gives the
            // sine at the start phase. One subtraction is enough to wrap, as each increment is far
            // below 1.
            accumulated[n] += increments[n];
            if (accumulated[n] >= 1.0)
                accumulated[n] -= 1.0;
        }
    }
    EXPECT_LT (worstExact, 1.0e-12);
    EXPECT_LT (worstAccumulated, 1.0e-10);
    EXPECT_LT (floatDifferences, 40) << "as floats they differ only at rare rounding ties";
}

//==============================================================================
TEST (FeedbackColouring, FilterSettings)
{
    struct Case { double rate; float hp, lp, res, lowCutHz, highCutHz, lowQ, highQ; };
    // The cut-offs are held to 0.45 of the sample rate: 14400 Hz at 32 kHz and 1350 Hz at 3 kHz.
    // The high cut's Q is 0.7071 raised by the full resonance in dB, so 14 dB gives 3.54; the low
    // cut's follows 0.6 of it, so 8.4 dB gives 1.86.
    const Case cases[] = {
        { 32000.0, 2000.0f, 18000.0f, 0.0f, 2000.0f, 14400.0f, 0.7071f, 0.7071f },
        { 48000.0, 120.0f, 18000.0f, 14.0f, 120.0f, 18000.0f, 1.86f, 3.54f },
        { 48000.0, 120.0f, 6000.0f, -6.0f, 120.0f, 6000.0f, 0.467f, 0.354f },
        { 3000.0, 2000.0f, 6000.0f, 0.0f, 1350.0f, 1350.0f, 0.7071f, 0.7071f }, // both below Nyquist
    };
    for (const auto& c : cases)
    {
        VelvikAudioProcessor processor;
        prepareWith (processor, { { ParamIds::hp, c.hp }, { ParamIds::lp, c.lp }, { ParamIds::res, c.res } }, c.rate);
        EXPECT_NEAR (EngineTestAccess::lowCutHz (processor), c.lowCutHz, 0.01f);
        EXPECT_FLOAT_EQ (EngineTestAccess::highCutHz (processor), c.highCutHz);
        EXPECT_NEAR (EngineTestAccess::lowCutQ (processor), c.lowQ, 0.005f);
        EXPECT_NEAR (EngineTestAccess::highCutQ (processor), c.highQ, 0.005f);
    }
}

TEST (FeedbackColouring, LowSampleRatesKeepTheLoopFinite)
{
    // At 3 kHz a low cut of 2 kHz lies above Nyquist, where the filter would be unstable.
    VelvikAudioProcessor processor;
    // Feedback above 1 with the curve off leaves the gain control to hold the level, so an
    // unstable filter would show up in the output.
    test::set (processor, { { ParamIds::hp, 2000.0f }, { ParamIds::res, 14.0f }, { ParamIds::fb, 1.1f },
                            { ParamIds::sat, 0.0f }, { ParamIds::agc, 1.0f } });
    test::prepare (processor, 3000.0, 64);
    auto audio = test::noise (3000 * 20, 0.5f);
    test::render (processor, audio, 64);

    // Counting with isfinite catches NaN as well as infinity; a peak search could pass over NaN,
    // since comparisons with it are false.
    int nonFinite = 0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            nonFinite += std::isfinite (audio.getSample (channel, i)) ? 0 : 1;
    EXPECT_EQ (nonFinite, 0);
}

TEST (FeedbackColouring, WithoutCurveOrGainControlTheLoopRunsAt097AndDies)
{
    // At flat resonance the loop runs at 0.97; with resonance the feedback is held lower, so that
    // the filters' peak cannot lift the loop's gain above 0.97 and run it away.
    for (const float resonanceDb : { 0.0f, 6.0f, 14.0f })
    {
        VelvikAudioProcessor processor;
        prepareWith (processor, { { ParamIds::sync, 0 }, { ParamIds::time, 100 }, { ParamIds::fb, 1.1f }, { ParamIds::sat, 0 },
                                  { ParamIds::agc, 0 }, { ParamIds::pingpong, 0 }, { ParamIds::wob, 0 }, { ParamIds::hp, 20 },
                                  { ParamIds::lp, 18000 }, { ParamIds::res, resonanceDb } });
        if (resonanceDb == 0.0f)
            EXPECT_FLOAT_EQ (EngineTestAccess::feedbackTarget (processor), 0.97f);
        else
            EXPECT_LT (EngineTestAccess::feedbackTarget (processor), 0.97f);

        auto audio = test::noise (48000 * 40, 0.5f, 3, 48000 * 20);
        test::render (processor, audio, 512);

        int nonFinite = 0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
            nonFinite += std::isfinite (audio.getSample (0, i)) ? 0 : 1;
        EXPECT_EQ (nonFinite, 0) << resonanceDb << " dB";

        // The early window opens 0.1 s after the 20 s mark and the late one is the final second.
        // At 0.97 a pass it takes 152 passes to fall to 1 percent, so the windows have to lie far
        // apart.
        const float early = test::peak (audio, 0, 20 * 48000 + 4800, 22 * 48000);
        const float late = test::peak (audio, 0, 39 * 48000, 40 * 48000);
        EXPECT_GT (early, 0.01f) << resonanceDb << " dB";
        EXPECT_LT (late, early * 0.01f) << resonanceDb << " dB: the echoes die away";
    }
}

TEST (FeedbackColouring, AutoGainHoldsAnOverdrivenLoopNearMinus14dBFS)
{
    VelvikAudioProcessor processor;
    prepareWith (processor, { { ParamIds::sync, 0 }, { ParamIds::time, 100 }, { ParamIds::fb, 1.1f }, { ParamIds::sat, 0 },
                              { ParamIds::agc, 1 }, { ParamIds::pingpong, 0 }, { ParamIds::wob, 0 } });
    EXPECT_FLOAT_EQ (EngineTestAccess::feedbackTarget (processor), 1.1f);

    // A new buffer's contents are undefined, hence the clear. Only the first 0.1 s gets noise, at
    // most 0.05, so the level at the end comes from the loop's own growth: at 1.1 a pass, about 15
    // passes would lift 0.05 to 0.2.
    juce::AudioBuffer<float> audio (2, 48000 * 10);
    audio.clear();
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4800; ++i)
            audio.setSample (c, i, noise (random));

    const auto feedback = renderWithScope (processor, audio);
    float loud = 0.0f;
    for (size_t j = feedback.size() - 48000; j < feedback.size(); ++j)
        loud = std::max (loud, std::abs (feedback[j]));

    EXPECT_GT (loud, 0.15f);
    EXPECT_LT (loud, 0.35f) << "held near 10^-0.7 (the follower lets short peaks through)";
    // The reduction is published as negative dB. A steady loop needs a net gain of 1, and undoing
    // 1.1 alone takes about 0.83 dB.
    EXPECT_LT (processor.gainReductionDb.load(), -0.5f);
    EXPECT_GT (processor.gainReductionDb.load(), -60.0f);

    // One block with the gain control off has to return the meter to exactly 0, not leave the last
    // reduction showing.
    test::setParameter (processor, ParamIds::agc, 0.0f);
    auto block = test::silence (64);
    test::render (processor, block, 64);
    EXPECT_EQ (processor.gainReductionDb.load(), 0.0f);
}
