#pragma once

#include <array>
#include <cmath>

// Cheaper forms of the engine's hottest transcendental calls. Each gives the same result as its
// plain form (named beside it) within float rounding; the engine tests compare the two.

namespace fastMaths
{
constexpr double twoPi = 6.283185307179586;

//==============================================================================
/** Plain form of the curve's tanh. */
inline float plainTanh (float x) noexcept { return std::tanh (x); }

/** tanh(x) through one double-precision exp: at most one float ulp from the correctly rounded
    value (the C library's tanhf is within two), about twice as fast. Any thread. */
inline float fastTanh (float x) noexcept
{
    const double d = x;
    const double magnitude = std::abs (d);

    if (magnitude < 0.001) // (t - 1) would cancel; the series is exact to double rounding here
        return static_cast<float> (d - d * d * d * (1.0 / 3.0));

    if (magnitude > 10.0) // tanh is 1 to float precision from about 9.1 on
        return std::copysign (1.0f, x);

    const double t = std::exp (2.0 * d);
    return static_cast<float> ((t - 1.0) / (t + 1.0));
}

//==============================================================================
/**
    Sines of four phase accumulators (phases in cycles), advanced by rotation.

    Plain form: sin(2 pi phase) for every phase at every sample. Here the sine and cosine of each
    phase are computed exactly every resyncInterval samples and carried between by a fixed rotation
    through the phase increment, in double precision; over one interval the rotation drifts by
    about 1e-13, far below float rounding of the values the engine uses. The resync follows its
    own countdown, not the host's blocks, so the result does not depend on the block size.
    The phases themselves are advanced and wrapped exactly as in the plain form by the caller.
    Audio thread; allocates nothing.
*/
class SineQuartet
{
public:
    static constexpr int resyncInterval = 1024;

    /** The plain form for one phase. */
    static double plainSine (double phase) noexcept { return std::sin (twoPi * phase); }

    /** Forces an exact resync at the next sample (after prepare or any change of phases). */
    void invalidate() noexcept { countdown = 0; }

    /** Sines of the given phases for this sample, then advances the rotation by the increments.
        The caller advances its phases by the same increments afterwards. */
    const std::array<double, 4>& next (const std::array<double, 4>& phases,
                                       const std::array<double, 4>& increments) noexcept
    {
        if (countdown <= 0 || increments != rotationIncrements)
            resync (phases, increments);

        current = sine;
        for (size_t n = 0; n < 4; ++n)
        {
            const double s = sine[n] * stepCos[n] + cosine[n] * stepSin[n];
            const double c = cosine[n] * stepCos[n] - sine[n] * stepSin[n];
            sine[n] = s;
            cosine[n] = c;
        }
        --countdown;
        return current;
    }

private:
    void resync (const std::array<double, 4>& phases, const std::array<double, 4>& increments) noexcept
    {
        if (increments != rotationIncrements)
        {
            rotationIncrements = increments;
            for (size_t n = 0; n < 4; ++n)
            {
                stepCos[n] = std::cos (twoPi * increments[n]);
                stepSin[n] = std::sin (twoPi * increments[n]);
            }
        }

        for (size_t n = 0; n < 4; ++n)
        {
            sine[n] = std::sin (twoPi * phases[n]);
            cosine[n] = std::cos (twoPi * phases[n]);
        }
        countdown = resyncInterval;
    }

    std::array<double, 4> sine {}, cosine {}, current {};
    std::array<double, 4> stepCos {}, stepSin {}, rotationIncrements {};
    int countdown = 0;
};
} // namespace fastMaths
