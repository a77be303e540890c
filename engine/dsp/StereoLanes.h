#pragma once

#include <emmintrin.h>

// The per-sample steps of the stages must be inlined into the engine's sample loop, where its
// state is a local the compiler keeps in registers; a step called out of line spills and reloads
// that state at every sample. GCC's inliner weighs each call against the size of the loop it
// would grow, so the steps say it.
#if defined(__GNUC__)
 #define VELVIK_ALWAYS_INLINE inline __attribute__ ((always_inline))
#else
 #define VELVIK_ALWAYS_INLINE inline
#endif

// A left and a right sample side by side in the two low lanes of one SSE2 register, for the
// stages whose arithmetic is the same on both sides (filters, curve, width, limiter, mix).
// Every operation is the lane-wise IEEE operation of the scalar expression it stands for, with
// the same operand order, so a stage written on Stereo gives bit for bit what the same stage
// gives on the left and then on the right sample. The two upper lanes carry no meaning.
// Any thread; nothing allocates.

struct Stereo
{
    __m128 v;

    /** The pair (left, right). */
    static Stereo of (float left, float right) noexcept { return { _mm_setr_ps (left, right, 0.0f, 0.0f) }; }
    /** The pair (*left, *right), read from memory. */
    static Stereo load (const float* left, const float* right) noexcept
    {
        return { _mm_unpacklo_ps (_mm_load_ss (left), _mm_load_ss (right)) };
    }

    /** The same value on both sides. */
    static Stereo both (float x) noexcept { return { _mm_set1_ps (x) }; }

    /** A constant on both sides, zero in the two lanes that carry no meaning. For a literal this
        is a 16-byte constant that the instruction using it reads from memory; GCC builds a
        constant that fills all four lanes from a scalar load and a shuffle instead, two
        instructions at every use in a loop short of registers. */
    static Stereo constant (float c) noexcept { return { _mm_setr_ps (c, c, 0.0f, 0.0f) }; }

    float left() const noexcept { return _mm_cvtss_f32 (v); }
    float right() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 2, 0, 1))); }

    /** Left and right exchanged. */
    Stereo swapped() const noexcept { return { _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 2, 0, 1)) }; }

    /** The larger of the two sides, as juce::jmax (left, right) for values that are not -0. */
    float larger() const noexcept { return _mm_cvtss_f32 (_mm_max_ss (swapped().v, v)); }
};

/** One float in the lowest lane of a register (the others carry no meaning), for the envelope
    followers and their gains. Kept in vector registers and combined with the scalar (ss)
    instructions, they need none of the moves between plain floats and vectors that GCC places
    around intrinsics. Every operation is the IEEE operation of the scalar expression. */
struct Lane
{
    __m128 v;

    static Lane of (float x) noexcept { return { _mm_set_ss (x) }; }
    float value() const noexcept { return _mm_cvtss_f32 (v); }

    /** The value on both sides of a Stereo. */
    Stereo onBoth() const noexcept { return { _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 0, 0, 0)) }; }
};

inline Lane operator+ (Lane a, Lane b) noexcept { return { _mm_add_ss (a.v, b.v) }; }
inline Lane operator- (Lane a, Lane b) noexcept { return { _mm_sub_ss (a.v, b.v) }; }
inline Lane operator* (Lane a, Lane b) noexcept { return { _mm_mul_ss (a.v, b.v) }; }
inline Lane operator/ (Lane a, Lane b) noexcept { return { _mm_div_ss (a.v, b.v) }; }

inline Stereo operator+ (Stereo a, Stereo b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
inline Stereo operator- (Stereo a, Stereo b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
inline Stereo operator* (Stereo a, Stereo b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
inline Stereo operator/ (Stereo a, Stereo b) noexcept { return { _mm_div_ps (a.v, b.v) }; }

/** A lane mask, all ones where a comparison holds. */
struct StereoMask
{
    __m128 m;
};

inline StereoMask operator< (Stereo a, Stereo b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
inline StereoMask operator> (Stereo a, Stereo b) noexcept { return { _mm_cmpgt_ps (a.v, b.v) }; }
inline StereoMask operator>= (Stereo a, Stereo b) noexcept { return { _mm_cmpge_ps (a.v, b.v) }; }

namespace stereo
{
/** mask ? a : b, lane by lane. */
inline Stereo select (StereoMask mask, Stereo a, Stereo b) noexcept
{
    return { _mm_or_ps (_mm_and_ps (mask.m, a.v), _mm_andnot_ps (mask.m, b.v)) };
}

/** |x|, as std::abs. */
inline Stereo abs (Stereo x) noexcept { return { _mm_andnot_ps (Stereo::constant (-0.0f).v, x.v) }; }

/** std::copysign (magnitude, sign) for a magnitude without a sign bit. */
inline Stereo withSignOf (Stereo magnitude, Stereo sign) noexcept
{
    return { _mm_or_ps (magnitude.v, _mm_and_ps (Stereo::constant (-0.0f).v, sign.v)) };
}

/** juce::jmax (low, x): x < low ? low : x (a NaN stays NaN). */
inline Stereo atLeast (Stereo x, float low) noexcept { return { _mm_max_ps (Stereo::constant (low).v, x.v) }; }

/** juce::jmin (x, high): high < x ? high : x (a NaN stays NaN). */
inline Stereo atMost (Stereo x, float high) noexcept { return { _mm_min_ps (Stereo::constant (high).v, x.v) }; }

/** juce::jlimit (low, high, x) (a NaN stays NaN). */
inline Stereo limit (float low, float high, Stereo x) noexcept
{
    return { _mm_max_ps (Stereo::constant (low).v, _mm_min_ps (Stereo::constant (high).v, x.v)) };
}

/** a > b, as for floats (false when either is NaN). */
inline bool isGreater (Lane a, Lane b) noexcept { return _mm_comigt_ss (a.v, b.v) != 0; }

/** The larger of the two sides of x, as Stereo::larger, in a Lane. */
inline Lane larger (Stereo x) noexcept { return { _mm_max_ss (x.swapped().v, x.v) }; }

/** juce::jmin (a, b): b < a ? b : a (the first when either is NaN). */
inline Lane smaller (Lane a, Lane b) noexcept { return { _mm_min_ss (b.v, a.v) }; }

/** x > y ? a : b, without a branch: envelopes follow noisy signals, whose attack and release
    choices a branch predictor cannot learn. Both a and b are evaluated. */
inline Lane ifGreater (Lane x, Lane y, Lane a, Lane b) noexcept
{
    const __m128 mask = _mm_cmplt_ss (y.v, x.v); // not _mm_cmpgt_ss, which also moves x's upper lanes in
    return { _mm_or_ps (_mm_and_ps (mask, a.v), _mm_andnot_ps (mask, b.v)) };
}

/** One step of a one-pole envelope follower: the coefficient is `attack` while the peak is above
    the envelope and `release` otherwise; the new envelope is (1 - a) * peak + a * envelope. */
inline Lane follow (Lane envelope, Lane peak, Lane attack, Lane release) noexcept
{
    const Lane a = ifGreater (peak, envelope, attack, release);
    return (Lane::of (1.0f) - a) * peak + a * envelope;
}

/** juce::jmax (peak, x) for the non-negative values of a running peak. */
inline Stereo peak (Stereo peak, Stereo x) noexcept { return { _mm_max_ps (x.v, peak.v) }; }
} // namespace stereo
