// The stages driven on their own, without a processor: the feedback limit's peak rule against
// the filters' measured response, the tail guard's timings, and the output stage's equal-power
// mix and limiter.

#include "engine/stages/FeedbackLimit.h"
#include "engine/stages/OutputStage.h"
#include "engine/stages/ResonantFilters.h"
#include "engine/stages/TailGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
/** The largest magnitude of the two resonant filters in series, measured from their impulse
    response on a fine logarithmic grid from 10 Hz to just below Nyquist. */
double measuredSeriesPeak (double rate, float lowCut, float highCut, float resonanceDb)
{
    // Runs the real filter stage and takes nothing from FeedbackLimit, so the test compares the
    // limit with an independent measurement. The result is a linear gain, not decibels, because
    // the caller multiplies it by a feedback factor.
    ResonantFilters filters;
    ResonantFilters::State state;
    filters.prepare (rate, 512, state);
    filters.set (lowCut, highCut, resonanceDb, state);

    // 8192 samples are about 171 ms at 48 kHz and 85 ms at 96 kHz. The ringing has to die away
    // within that length, or the cut-off tail would distort the measured peak; a sharper or lower
    // resonance may need more.
    std::vector<double> response (1 << 13);
    for (size_t n = 0; n < response.size(); ++n)
    {
        using Type = FeedbackFilter::Type;
        // A single 1 followed by zeros: the output is then the impulse response itself. Both
        // channels get the same input, so reading the left one is enough.
        const Stereo x = Stereo::both (n == 0 ? 1.0f : 0.0f);
        response[n] = state.highCut.process<Type::lowpass> (state.lowCut.process<Type::highpass> (x)).left();
    }

    double largest = 0.0;
    // Each step multiplies the frequency by about 1.0072, 96 steps to the octave, which keeps a
    // narrow resonance from slipping between two grid points.
    for (double hz = 10.0; hz < 0.49 * rate; hz *= std::pow (2.0, 1.0 / 96.0))
    {
        // Hertz to radians per sample, the unit the sum below needs: at 48 kHz, 12000 Hz gives pi
        // / 2.
        const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
        std::complex<double> sum;
        // The Fourier sum is taken directly at this one frequency, so the grid can be logarithmic
        // instead of following the even spacing of FFT bins.
        for (size_t n = 0; n < response.size(); ++n)
            sum += response[n] * std::polar (1.0, -w * static_cast<double> (n));
        largest = std::max (largest, std::abs (sum));
    }
    return largest;
}
} // namespace

//==============================================================================
TEST (FeedbackLimitStage, HoldsTheLoopGainAt097ThroughTheFiltersResonantPeak)
{
    struct Case
    {
        const char* name;
        bool saturation, autoGain;
        double rate;
        float lowCut, highCut, resonanceDb;
        float expected; // < 0: 0.97 over the measured series peak
    };
    // Every case asks for a feedback of 1.1. The first two expect it back unchanged despite 14 dB
    // of resonance, the next two expect the plain 0.97, and the -1 rows are checked against the
    // measurement.
    const Case cases[] {
        { "a curve bounds the loop", true, false, 48000.0, 120.0f, 6000.0f, 14.0f, 1.1f },
        { "the auto gain bounds the loop", false, true, 48000.0, 120.0f, 6000.0f, 14.0f, 1.1f },
        { "no resonance", false, false, 48000.0, 120.0f, 6000.0f, 0.0f, 0.97f },
        { "negative resonance", false, false, 44100.0, 300.0f, 3000.0f, -6.0f, 0.97f },
        { "resonance, wide band", false, false, 48000.0, 120.0f, 6000.0f, 14.0f, -1.0f },
        { "resonance, narrow band", false, false, 96000.0, 900.0f, 1200.0f, 9.0f, -1.0f },
        { "resonance, low cut near the high cut", false, false, 44100.0, 2000.0f, 2200.0f, 3.0f, -1.0f },
    };

    for (const auto& c : cases)
    {
        FeedbackLimit limit;
        const float feedback = limit.limit (1.1f, c.saturation, c.autoGain, c.rate, c.lowCut, c.highCut, c.resonanceDb);
        if (c.expected > 0.0f)
        {
            EXPECT_EQ (feedback, c.expected) << c.name;
            continue;
        }

        // A band narrow enough to lose level counts as a peak of 1: the loop never runs above 0.97.
        const double peak = std::max (1.0, measuredSeriesPeak (c.rate, c.lowCut, c.highCut, c.resonanceDb));
        // Together the two bounds accept a loop gain from 0.9603 to 0.97097: a tenth of a percent
        // of slack above, where the loop could build up, and one percent below.
        EXPECT_LE (feedback * peak, 0.97 * 1.001) << c.name << ": the loop's gain stays below 0.97";
        EXPECT_GE (feedback * peak, 0.97 * 0.99) << c.name << ": and is not held lower than it needs";
        // This holds only while the limit itself is at least 0.2, which means a series peak of no
        // more than about 0.97 / 0.2 = 4.85. Keep that in mind when adding a case with more
        // resonance.
        EXPECT_EQ (limit.limit (0.2f, false, false, c.rate, c.lowCut, c.highCut, c.resonanceDb), 0.2f)
            << c.name << ": a feedback below the limit passes";
    }
}

//==============================================================================
TEST (TailGuardStage, HoldsForTheEchoesToDieThenFadesOverFiftyMillisecondsAndLatchesOnce)
{
    struct Case
    {
        double rate;
        float echoMs, feedback;
        bool pingpong;
        double holdSeconds;
    };
    // The number of passes n after which f to the power n has fallen to 0.001, or -60 dB. For 0.5
    // it is about 9.97, so 250 ms echoes give 0.25 * 9.97 + 0.5, about 2.99 seconds; ping-pong
    // counts twice the echo time per pass and gives about 5.48.
    const auto repeats = [] (float f) { return std::log (0.001f) / std::log (f); };
    const Case cases[] {
        { 48000.0, 250.0f, 0.5f, false, 0.25 * repeats (0.5f) + 0.5 },
        { 48000.0, 250.0f, 0.5f, true, 0.5 * repeats (0.5f) + 0.5 },
        { 44100.0, 400.0f, 0.0f, false, 0.4 * repeats (0.01f) + 0.5 }, // feedback taken as 0.01
        { 96000.0, 20.0f, 0.001f, false, 1.0 },                           // at least a second
        { 48000.0, 2000.0f, 0.99f, true, 30.0 },                          // at most 30 s
    };

    for (const auto& c : cases)
    {
        TailGuard guard;
        TailGuard::State state;
        guard.prepare (c.rate, state);
        const int64_t hold = guard.holdSamples (c.echoMs, c.feedback, c.pingpong);
        EXPECT_NEAR (static_cast<double> (hold), c.holdSeconds * c.rate, 0.002 * c.rate) << c.echoMs << " ms, " << c.feedback;

        // The fade: full level until the hold is reached, then 50 ms down to zero, then one latch.
        const auto fadeSamples = static_cast<int64_t> (std::floor (0.05 * c.rate));
        int latches = 0;
        int64_t firstBelowOne = -1, firstZero = -1;
        // The ten samples past the end of the fade are there to catch a second latch while the
        // output stays muted.
        for (int64_t n = 0; n < hold + fadeSamples + 10; ++n)
        {
            const float o = TailGuard::fadeSample (0.0f, 0.0f, hold, state);
            if (o < 1.0f && firstBelowOne < 0)
                firstBelowOne = n;
            if (o <= 0.0f && firstZero < 0)
                firstZero = n;
            // Asked after every faded sample, not just at the end, so that a latch that came more
            // than once would be counted.
            latches += TailGuard::latch (state) ? 1 : 0;
        }
        // Counting starts at 0, so the silent sample that brings the count up to the hold has
        // index hold - 1.
        EXPECT_EQ (firstBelowOne, hold - 1) << "the sample that reaches the hold starts the fade";
        // Both end samples belong to the fade: at 48 kHz it has 2400 samples, so the first zero
        // lies 2399 after the first sample below one.
        EXPECT_EQ (firstZero - firstBelowOne, fadeSamples - 1);
        EXPECT_EQ (latches, 1);
        EXPECT_TRUE (state.muted);

        // A sound above -80 dBFS brings full level back at once.
        EXPECT_EQ (TailGuard::fadeSample (0.0f, 0.0002f, hold, state), 1.0f);
        // Leaving the mute also restarts the silence count, so a whole new hold must pass before
        // the next fade.
        EXPECT_FALSE (state.muted);
        EXPECT_EQ (state.silentSamples, 0);
    }
}

TEST (TailGuardStage, AGapIsAPauseOfMoreThanASecondBeyondTheBlockInRealTimeOnly)
{
    struct Case
    {
        double pauseMs;
        bool realtime, gap;
    };
    // A block of 480 samples at 48 kHz lasts 10 ms, which puts the boundary at 1010 ms. Exactly
    // 1010 is still no gap, 1011 is one, and 5000 is none when not in real time.
    const Case cases[] { { 1000.0, true, false }, { 1010.0, true, false }, { 1011.0, true, true },
                         { 5000.0, false, false }, { 0.0, true, false } };

    for (const auto& c : cases)
    {
        TailGuard guard;
        TailGuard::State state;
        guard.prepare (48000.0, state);
        // This call must come first: it gives the guard the time that the next call is measured
        // from.
        EXPECT_FALSE (guard.gapBefore (480, 1000.0, c.realtime)) << "the first block has nothing before it";
        EXPECT_EQ (guard.gapBefore (480, 1000.0 + c.pauseMs, c.realtime), c.gap) << c.pauseMs << " ms";
    }
}

TEST (TailGuardStage, AStoppedTransportHoldsTheFeedbackUntilInputArrivesUnlessGoCrazy)
{
    struct Step
    {
        bool playing;
        float inputPeak, crazy, expected;
    };
    // The steps share one guard and state, so each result depends on those before it, and
    // inserting or reordering a step changes what the later ones should expect. Each asks for a
    // feedback of 1.
    const Step steps[] {
        { false, 0.0f, 0.0f, 1.0f },    // never played: no guard
        { true, 0.5f, 0.0f, 1.0f },     // playing
        { false, 0.0f, 0.0f, 0.85f },   // stopped: held at 0.85
        { false, 0.0f, 0.02f, 1.0f },   // Go Crazy lets it run
        { false, 0.0f, 0.0f, 0.85f },   // still guarded
        { false, 0.001f, 0.0f, 1.0f },  // input above -80 dBFS ends the guard
        { false, 0.0f, 0.0f, 1.0f },    // and it stays off until the next stop
    };

    TailGuard guard;
    TailGuard::State state;
    guard.prepare (48000.0, state);
    int n = 0;
    for (const auto& s : steps)
        EXPECT_EQ (guard.guardFeedback (1.0f, s.crazy, s.playing, [&s] { return s.inputPeak; }), s.expected) << "step " << n++;
}

//==============================================================================
TEST (OutputStageAlone, MixesAtEqualPowerAndBypassOrKillDrySetTheDryAndWetGains)
{
    struct Case
    {
        float mix;
        bool bypass, killDry;
        float dry, wet; // < 0: the equal-power pair
    };
    const Case cases[] { { 0.0f, false, false, 1.0f, 0.0f }, { 0.4f, false, false, -1.0f, -1.0f },
                         { 0.5f, false, false, -1.0f, -1.0f }, { 1.0f, false, false, -1.0f, -1.0f },
                         { 0.7f, true, false, 1.0f, 0.0f },    { 0.7f, false, true, 0.0f, -1.0f } };

    for (const auto& c : cases)
    {
        OutputStage stage;
        OutputStage::State state;
        SmoothedGains gains;
        stage.prepare (48000.0, state);
        stage.setTargets (gains, c.mix, c.bypass, c.killDry, 1.0f, 0.0f, 0.0f);
        const float dry = gains.dry.getTargetValue(), wet = gains.wet.getTargetValue();

        // Mix 0 to 1 becomes a quarter turn: 0.4 is 36 degrees, giving a dry gain of about 0.809
        // and a wet gain of about 0.588, whose squares add up to 1.
        const double angle = c.mix * juce::MathConstants<double>::halfPi;
        EXPECT_NEAR (dry, c.dry >= 0.0f ? c.dry : std::cos (angle), 1.0e-6) << "mix " << c.mix;
        EXPECT_NEAR (wet, c.wet >= 0.0f ? c.wet : std::sin (angle), 1.0e-6) << "mix " << c.mix;
        // Kill dry drops the dry half of the pair, so the power is not kept there: mix 0.7 leaves
        // only the wet gain of about 0.891, a power of 0.794.
        if (! c.bypass && ! c.killDry)
            EXPECT_NEAR (dry * dry + wet * wet, 1.0f, 1.0e-6f) << "mix " << c.mix << " keeps the power";

        // Below the limiter's threshold a sample is exactly dry input plus wet feedback signal.
        const Stereo out = OutputStage::step<false> (stage.settings (1.0f), state, gains, Stereo::of (0.3f, -0.2f),
                                                     Stereo::of (0.1f, 0.05f), 1.0f);
        // The expected sums use the target gains, so this first step must already be at the
        // targets and not partway along a ramp.
        EXPECT_FLOAT_EQ (out.left(), dry * 0.3f + wet * 0.1f) << "mix " << c.mix;
        EXPECT_FLOAT_EQ (out.right(), dry * -0.2f + wet * 0.05f) << "mix " << c.mix;
    }
}

TEST (OutputStageAlone, TheLimiterHoldsALoudWetSignalAtMinusOneDecibelAndNeverAboveFullScale)
{
    struct Case
    {
        float level, makeup;
    };
    // -1 dB as a linear level, 10 to the power -1/20, about 0.891.
    const float threshold = std::pow (10.0f, -0.05f);
    for (const auto& c : { Case { 0.5f, 1.0f }, Case { 2.0f, 1.0f }, Case { 1.5f, 1.5f }, Case { 30.0f, 2.0f } })
    {
        OutputStage stage;
        OutputStage::State state;
        SmoothedGains gains;
        stage.prepare (48000.0, state);
        stage.setTargets (gains, 1.0f, false, true, 1.0f, 0.0f, 0.0f); // wet only
        gains.reset (0);
        const auto settings = stage.settings (c.makeup);

        float largest = 0.0f, last = 0.0f;
        for (int n = 0; n < 48000; ++n)
        {
            // Flipping the sign each sample keeps the magnitude constant, so once the limiter has
            // settled, any sample, including the last, shows its level.
            const float x = (n % 2 == 0 ? 1.0f : -1.0f) * c.level;
            const Stereo out = OutputStage::step<false> (settings, state, gains, Stereo::both (0.0f), Stereo::both (x), 1.0f);
            largest = std::max (largest, std::abs (out.left()));
            last = std::abs (out.left());
        }
        // The level without a limiter: 1.5 with a makeup of 1.5 would reach 2.25 and must come
        // down to 0.891, while 0.5 stays below the threshold and must pass unchanged.
        const float wet = c.level * c.makeup * gains.wet.getTargetValue();
        // The largest value covers the whole second, including the first samples before the
        // limiter has settled, so full scale is the bound here and not the threshold.
        EXPECT_LE (largest, 1.0f) << c.level;
        EXPECT_NEAR (last, std::min (wet, threshold), 1.0e-4f) << c.level << ": settles at the threshold or below it";
    }
}
