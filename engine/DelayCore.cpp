#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

// The delay core: echo time, glide, wobble, the interpolated line reads and writes, and the
// per-sample order of the whole engine. Audio thread; no allocation.
//
// This file is compiled twice: on its own as the baseline build (Engine::renderSamplesBaseline),
// and through DelayCoreAvx2.cpp for AVX2 (Engine::renderSamplesAvx2), which defines
// VELVIK_SAMPLE_LOOP_NAME and VELVIK_SAMPLE_LOOP_ATTRIBUTES first. Both builds are compiled
// without contraction into fused multiply-adds, so they round alike and give the same output.
#ifndef VELVIK_SAMPLE_LOOP_NAME
 #define VELVIK_SAMPLE_LOOP_NAME renderSamplesBaseline
 #define VELVIK_SAMPLE_LOOP_ATTRIBUTES
#endif

// The sample loop is written once as a lambda and instantiated for each of its variants; each
// must be inlined into renderSamples, where the block's state is a local the compiler can keep in
// registers, and not called through the closure's references.
#if defined(__GNUC__)
 #define VELVIK_INLINE_LAMBDA __attribute__ ((always_inline))
#else
 #define VELVIK_INLINE_LAMBDA
#endif

namespace
{
/** Filters, then curve with trim, for one sample of both line outputs. */
template <bool ramping, int curveType>
inline Stereo curveSample (Stereo y, const SaturationCurve::Paired& curve, ResonantFilters::State& filters,
                           juce::SmoothedValue<float>& trim) noexcept
{
    using Type = FeedbackFilter::Type;
    const Stereo f = filters.highCut.process<Type::lowpass> (filters.lowCut.process<Type::highpass> (y));
    return curve.apply<curveType> (f) * Stereo::both (SmoothedGains::next<ramping> (trim));
}
} // namespace

VELVIK_SAMPLE_LOOP_ATTRIBUTES
Engine::BlockResult Engine::VELVIK_SAMPLE_LOOP_NAME (juce::AudioBuffer<float>& buffer, int start, int numSamples,
                                                     const BlockSettings& blockSettings, ScopeRing& scope) noexcept
{
    BlockResult result;
    const BlockSettings settings = blockSettings;
    LoopState state = loopState;

    float* __restrict left = buffer.getWritePointer (0) + start;
    float* __restrict right = buffer.getWritePointer (1) + start;
    float* __restrict lineLeft = lines.left();
    float* __restrict lineRight = lines.right();
    const int length = lines.length();
    const double maxDelay = static_cast<double> (length - 4);
    const double target = settings.time.target;
    const double glide = settings.time.glide;
    std::atomic<float>* const scopeLeft = scope.left.data();
    std::atomic<float>* const scopeRight = scope.right.data();
    int scopeIndex = scope.writeIndex.load (std::memory_order_relaxed);
    state.time.sines.setIncrements (settings.time.wobbleIncrement);
    state.time.sines.settle(); // what the quiet path skipped
    Stereo peaks = Stereo::both (0.0f);
    Lane smallestAutoGain = Lane::of (1.0f);

    // The loop in two forms, each once for every curve (below): one for blocks in which a
    // parameter gain ramps, one for the far more common blocks in which all of them hold their
    // targets.
    //
    // Each form runs through the block in chunks, in three passes per chunk. Only the middle pass
    // is recursive through the lines (a read may need the write of the sample before); the read
    // positions and the silence fade depend on nothing it computes, and the output stage only
    // consumes its results, so both run as passes of their own over the chunk. Each pass keeps
    // the per-sample order of its own stage, so the results are those of one pass per sample,
    // while far fewer values compete for registers and the samples of a pass overlap.
    const auto loop = [&] (auto rampingFlag, auto curveFlag) noexcept VELVIK_INLINE_LAMBDA
    {
        constexpr bool ramping = decltype (rampingFlag)::value;
        constexpr int curveType = decltype (curveFlag)::value;
        constexpr int chunkSize = 64;

        alignas (16) int taps[chunkSize][2]; // the left and the right index before the read position
        alignas (16) Stereo fractions[chunkSize];
        alignas (16) float fades[chunkSize];
        alignas (16) Stereo coloured[chunkSize];
        alignas (16) Stereo filtered[chunkSize];

        // The curve's values and the followers' coefficients, read once for the block.
        const SaturationCurve::Paired curve = saturation.paired();
        const AutoGain::Settings autoGainSettings = autoGain.settings (settings.autoGain);
        const OutputStage::Settings outputSettings = outputStage.settings (settings.makeupGain);

        // Glide, wobble and read positions of both sides in the two lanes of double registers.
        __m128d delays = _mm_setr_pd (state.time.left, state.time.right);

        for (int chunkStart = 0; chunkStart < numSamples; chunkStart += chunkSize)
        {
            const int count = juce::jmin (chunkSize, numSamples - chunkStart);
            bool readsAheadOfWrites = false;
            bool fullLevel = false; // every silence fade of the chunk exactly 1
            const float* chunkLeft = left + chunkStart;
            const float* chunkRight = right + chunkStart;

            //==================================================================================
            // Pass 1: glide, wobble, read positions and the silence fade of every sample.
            {
                const __m128d targets = _mm_set1_pd (target);
                const __m128d glides = _mm_set1_pd (glide);
                const __m128d ones = _mm_set1_pd (1.0);
                const __m128d maxDelays = _mm_set1_pd (maxDelay);
                const __m128d lengths = _mm_set1_pd (static_cast<double> (length));
                const Stereo slowDepths = Stereo::both (settings.time.slowDepth);
                const Stereo fastDepths = Stereo::both (settings.time.fastDepth);
                __m128d positions = _mm_set1_pd (static_cast<double> (state.lines.writePosition));
                __m128d shortest = maxDelays;

                for (int j = 0; j < count; ++j)
                {
                    delays = DelayTime::glideStep (delays, targets, glides);
                    const Stereo mod = DelayTime::wobbleStep (state.time.sines, slowDepths, fastDepths);

                    // Delay lengths limited to 1 .. maxDelay, as juce::jlimit; read positions wrapped once.
                    const __m128d d = _mm_max_pd (ones, _mm_min_pd (maxDelays, _mm_add_pd (delays, _mm_cvtps_pd (mod.v))));
                    shortest = _mm_min_pd (shortest, d);
                    __m128d r = _mm_sub_pd (positions, d);
                    r = _mm_add_pd (r, _mm_and_pd (_mm_cmplt_pd (r, _mm_setzero_pd()), lengths));

                    // The linear interpolation's first tap and fraction. A position a hair below 0
                    // wraps to exactly `length` in double arithmetic; the guard samples after the
                    // line then give what index 0 and 1 hold.
                    const __m128i index = _mm_cvttpd_epi32 (r);
                    fractions[j] = Stereo { _mm_cvtpd_ps (_mm_sub_pd (r, _mm_cvtepi32_pd (index))) };
                    _mm_storel_epi64 (reinterpret_cast<__m128i*> (taps[j]), index);

                    // The write position, counted in double: whole numbers, so exact.
                    positions = _mm_add_pd (positions, ones);
                    positions = _mm_sub_pd (positions, _mm_and_pd (_mm_cmpge_pd (positions, lengths), lengths));
                }

                fullLevel = TailGuard::fadeRun (chunkLeft, chunkRight, count, settings.holdSamples, state.tail, fades);

                // With every delay of the chunk at least its length (plus the interpolation's
                // second tap), no read of the chunk reaches a sample the chunk writes.
                const double shortestDelay = _mm_cvtsd_f64 (_mm_min_sd (shortest, _mm_unpackhi_pd (shortest, shortest)));
                readsAheadOfWrites = shortestDelay >= static_cast<double> (count + 2);
            }

            //==================================================================================
            // Pass 2: line reads, colouring and line writes. When no read of the chunk depends on
            // its writes, the reads with the two filters and the curve run first for the whole
            // chunk, then the auto gain with the writes: the curve, the costliest step, depends on
            // no other sample, and each recursive chain (the filters' states, the auto gain's
            // envelope) runs with few instructions between its steps. Otherwise (delays shorter
            // than a chunk, at very low sample rates) sample after sample.
            int writeIndex = state.lines.writePosition;
            const auto writeSample = [&] (auto pingpongFlag, auto fadingFlag, int j, Stereo s) noexcept VELVIK_INLINE_LAMBDA
            {
                const float t = SmoothedGains::next<ramping> (state.gains.feedback);
                const float inL = chunkLeft[j];
                const float inR = chunkRight[j];
                const float sL = s.left();
                const float sR = s.right();
                float wL, wR;
                if constexpr (decltype (pingpongFlag)::value)
                {
                    wL = t * t * sR + (inL + inR) * 0.5f;
                    wR = sL;
                }
                else
                {
                    wL = t * sL + inL;
                    wR = t * sR + inR;
                }

                if constexpr (decltype (fadingFlag)::value)
                {
                    const float o = fades[j];
                    wL = o * wL;
                    wR = o * wR;
                }
                writeIndex = DelayLines::write (lineLeft, lineRight, length, writeIndex, wL, wR);
            };
            const auto read = [&] (int j) noexcept VELVIK_INLINE_LAMBDA
            {
                return DelayLines::read (lineLeft, lineRight, taps[j], fractions[j]);
            };

            if (readsAheadOfWrites)
            {
                using Type = FeedbackFilter::Type;
                const auto filter = [&] (int j) noexcept VELVIK_INLINE_LAMBDA
                {
                    filtered[j] = state.filters.highCut.process<Type::lowpass> (state.filters.lowCut.process<Type::highpass> (read (j)));
                };
                const auto shape = [&] (int j) noexcept VELVIK_INLINE_LAMBDA
                {
                    coloured[j] = curve.apply<curveType> (filtered[j]) * Stereo::both (SmoothedGains::next<ramping> (state.gains.trim));
                };
                // The curve runs `lag` samples behind the filters in the same loop, so that its
                // independent work fills the filters' waits for their states.
                constexpr int lag = 2;
                const int lead = juce::jmin (lag, count);
                for (int j = 0; j < lead; ++j)
                    filter (j);
                for (int j = lead; j < count; ++j)
                {
                    filter (j);
                    shape (j - lag);
                }
                for (int j = count - lead; j < count; ++j)
                    shape (j);
                // The auto gain, ping-pong and the fade hold over the chunk: one form for each.
                const auto writeRun = [&] (auto autoGainFlag, auto pingpongFlag, auto fadingFlag) noexcept VELVIK_INLINE_LAMBDA
                {
                    for (int j = 0; j < count; ++j)
                    {
                        Stereo s = coloured[j];
                        if constexpr (decltype (autoGainFlag)::value)
                        {
                            s = AutoGain::step (autoGainSettings, state.autoGain, s, smallestAutoGain);
                            coloured[j] = s;
                        }
                        writeSample (pingpongFlag, fadingFlag, j, s);
                    }
                };
                const auto writeRunAt = [&] (auto autoGainFlag, auto pingpongFlag) noexcept VELVIK_INLINE_LAMBDA
                {
                    if (fullLevel)
                        writeRun (autoGainFlag, pingpongFlag, std::false_type {});
                    else
                        writeRun (autoGainFlag, pingpongFlag, std::true_type {});
                };
                const auto writeRunWith = [&] (auto autoGainFlag) noexcept VELVIK_INLINE_LAMBDA
                {
                    if (settings.pingpong)
                        writeRunAt (autoGainFlag, std::true_type {});
                    else
                        writeRunAt (autoGainFlag, std::false_type {});
                };
                if (autoGainSettings.on)
                    writeRunWith (std::true_type {});
                else
                    writeRunWith (std::false_type {});
            }
            else
            {
                for (int j = 0; j < count; ++j)
                {
                    const Stereo curved = curveSample<ramping, curveType> (read (j), curve, state.filters, state.gains.trim);
                    const Stereo s = AutoGain::step (autoGainSettings, state.autoGain, curved, smallestAutoGain);
                    coloured[j] = s;
                    if (settings.pingpong)
                        writeSample (std::true_type {}, std::true_type {}, j, s);
                    else
                        writeSample (std::false_type {}, std::true_type {}, j, s);
                }
            }
            state.lines.writePosition = writeIndex;

            // The scope ring: the feedback signal of every sample, then the index once per chunk.
            for (int j = 0; j < count; ++j)
            {
                scopeLeft[scopeIndex].store (coloured[j].left(), std::memory_order_relaxed);
                scopeRight[scopeIndex].store (coloured[j].right(), std::memory_order_relaxed);
                scopeIndex = (scopeIndex + 1) & (scopeSize - 1);
            }
            scope.writeIndex.store (scopeIndex, std::memory_order_relaxed);

            //==================================================================================
            // Pass 3: the output stage, which the line no longer needs.
            // Without ramps, a ducking gain of 0 and a chunk at full level leave steps out.
            float* outLeft = left + chunkStart;
            float* outRight = right + chunkStart;
            const auto outputRun = [&] (auto duckingFlag, auto fadingFlag) noexcept VELVIK_INLINE_LAMBDA
            {
                constexpr bool ducking = decltype (duckingFlag)::value;
                constexpr bool fading = decltype (fadingFlag)::value;
                for (int j = 0; j < count; ++j)
                {
                    const Stereo in = Stereo::load (outLeft + j, outRight + j);
                    const Stereo out = OutputStage::step<ramping, ducking, fading> (outputSettings, state.output, state.gains,
                                                                                   in, coloured[j], fades[j]);
                    outLeft[j] = out.left();
                    outRight[j] = out.right();
                    peaks = stereo::peak (peaks, stereo::abs (out));
                }
            };
            const auto outputRunWith = [&] (auto duckingFlag) noexcept VELVIK_INLINE_LAMBDA
            {
                if (fullLevel)
                    outputRun (duckingFlag, std::false_type {});
                else
                    outputRun (duckingFlag, std::true_type {});
            };
            if (ramping || ! juce::exactlyEqual (state.gains.duck.getTargetValue(), 0.0f))
                outputRunWith (std::true_type {});
            else
                outputRunWith (std::false_type {});
        }

        state.time.left = _mm_cvtsd_f64 (delays);
        state.time.right = _mm_cvtsd_f64 (_mm_unpackhi_pd (delays, delays));
    };

    // One loop for each curve, so that each is compiled with only its own curve's code.
    const auto withCurve = [&] (auto rampingFlag) noexcept VELVIK_INLINE_LAMBDA
    {
        using Curve = SaturationCurve;
        if (! options.curvesInLanes && saturation.isOn())
            loop (rampingFlag, std::integral_constant<int, Curve::oneSide> {});
        else if (! saturation.isOn())
            loop (rampingFlag, std::integral_constant<int, Curve::off> {});
        else if (saturation.type() == Curve::tape)
            loop (rampingFlag, std::integral_constant<int, Curve::tape> {});
        else if (saturation.type() == Curve::tube)
            loop (rampingFlag, std::integral_constant<int, Curve::tube> {});
        else
            loop (rampingFlag, std::integral_constant<int, Curve::fuzz> {});
    };

    if (state.gains.ramping())
        withCurve (std::true_type {});
    else
        withCurve (std::false_type {});

    loopState = state;
    result.smallestAutoGain = smallestAutoGain.value();
    result.peakLeft = peaks.left();
    result.peakRight = peaks.right();
    return result;
}
