/*
 * Turns one stereo sample of the loop's output into the finished output sample. The wet signal is
 * widened and panned, scaled by ducking, wet level and make-up, then limited. Only after that is
 * the dry input added, so the limiter never touches it. Both envelopes live in the loop state and
 * carry over between samples.
 */
#pragma once

#include "engine/VelvikAudioProcessor.h"

#include <cmath>

/** Width, balance, ducking, mix, make-up and limiter for one sample of both sides. */
template <bool ramping>
inline Stereo VelvikAudioProcessor::outputSample (Stereo in, Stereo s, float o, const BlockSettings& settings,
                                                  const Followers& followers, LoopState& state) noexcept
{
    const float direct = SmoothedGains::next<ramping> (state.gains.direct);
    const float cross = SmoothedGains::next<ramping> (state.gains.cross);
    const float panL = SmoothedGains::next<ramping> (state.gains.panLeft);
    const float panR = SmoothedGains::next<ramping> (state.gains.panRight);

    /* Direct 1 and cross 0 keep the sides apart; 0.5 and 0.5 give both their mean. */
    Stereo e = (Stereo::both (direct) * s + Stereo::both (cross) * s.swapped()) * Stereo::of (panL, panR);

    const Lane one = Lane::of (1.0f);
    state.duckEnvelope = stereo::follow (state.duckEnvelope, stereo::larger (stereo::abs (in)), followers.duckAttack,
                                         followers.duckRelease);
    /* Ducking is complete from an envelope of 0.25 up; at 0.1 the level is 0.4, so a duck amount
       of 0.5 gives gain 0.8. */
    const Lane duckLevel = stereo::smaller (Lane::of (4.0f) * state.duckEnvelope, one);
    const Lane duckGain = one - Lane::of (SmoothedGains::next<ramping> (state.gains.duck)) * duckLevel;

    const float dry = SmoothedGains::next<ramping> (state.gains.dry);
    const Lane wetFactor = duckGain * Lane::of (SmoothedGains::next<ramping> (state.gains.wet)) * Lane::of (settings.makeupGain);
    e = e * wetFactor.onBoth();

    state.limiterEnvelope = stereo::follow (state.limiterEnvelope, stereo::larger (stereo::abs (e)),
                                            followers.limiterAttack, followers.limiterRelease);
    const Lane threshold = Lane::of (settings.limiterThreshold);
    const Lane limiterGain = stereo::isGreater (state.limiterEnvelope, threshold) ? threshold / state.limiterEnvelope : one;
    /* The clamp catches peaks that the envelope's attack has not yet followed. */
    e = stereo::limit (-1.0f, 1.0f, e * limiterGain.onBoth());

    Stereo out = Stereo::both (dry) * in + e;

    /* At 0 this yields the input alone; at 1 the mix stays untouched by rounding. */
    if (o < 1.0f)
        out = (out - in) * Stereo::both (o) + in;

    return out;
}
