#pragma once

#include <juce_core/juce_core.h>

#include "engine/dsp/FastMaths.h"
#include "engine/dsp/StereoLanes.h"

#include <cmath>

/**
    The saturation curve of the feedback path: off, or Tape, Tube or Fuzz at a heat, normalised
    so that its largest magnitude over -1..1 is exactly 1, with its small-signal slope.

    `apply` is the curve through the fast tanh, `applyPlain` the same through the C library's
    tanh (the reference form apply must match within float rounding), and `Paired` the curve on
    a left and a right sample at once in vector lanes, for the sample loop (bit for bit apply on
    each side, but for Fuzz: within a stated error of the plain form). The normaliser and slope
    come from apply. A value type: set it up between blocks, read it anywhere; nothing allocates.
*/
class SaturationCurve
{
public:
    enum Type { off = -1, tape = 0, tube = 1, fuzz = 2 };

    /** The curve for a switch, a type (0 Tape, 1 Tube, anything else Fuzz) and a heat in 0..1.
        The normaliser and slope are derived again only when one of the three moved. */
    void set (bool on, int type, float heat) noexcept;

    bool isOn() const noexcept { return on; }
    int type() const noexcept { return curveType; }
    float norm() const noexcept { return normaliser; }
    /** The curve's gain for small signals, at least 1 (1 when off). */
    float slope() const noexcept { return smallSignalSlope; }

    float apply (float x) const noexcept
    {
        return shape (x, on, curveType, drive, bend, normaliser, [] (float v) noexcept { return fastMaths::fastTanh (v); });
    }

    float applyPlain (float x) const noexcept
    {
        return shape (x, on, curveType, drive, bend, normaliser, [] (float v) noexcept { return fastMaths::plainTanh (v); });
    }

    /** The one-side forms on each side of a pair, in place of the lanes: what the sample loop
        computed before its curves ran in lanes, which tests compare the lanes with. */
    static constexpr int oneSide = 3;

    /** The curve with its values in lanes, for the sample loop, each side's result depending
        only on its own sample. Tape and Tube give bit for bit apply on each side; Fuzz, whose
        knee runs on the lanes' own float exponential (fastMaths::exp on Stereo) without a branch,
        a division or the C library, is within 2 FLT_EPSILON of its plain form (its output is at
        most 1; the plain form's own 1 - exp (-a) is no more precise than that near 0). */
    struct Paired
    {
        bool on;
        int type;
        Stereo drive, softDrive, bend, norm;
        Stereo fuzzDrive, fuzzScale;    // 1.6 drive, and 1 / (0.8 norm)
        const SaturationCurve* scalar;  // the curve itself, for the one-side forms

        /** The curve of a type known where it is used (off when saturation is off, oneSide for
            apply on each side). Tube's two halves are both evaluated and the sign picks one. */
        template <int curveType>
        VELVIK_ALWAYS_INLINE Stereo apply (Stereo x) const noexcept
        {
            if constexpr (curveType == tape)
            {
                return fastMaths::fastTanh (drive * x) / norm;
            }
            else if constexpr (curveType == tube)
            {
                const StereoMask positive = x >= Stereo::constant (0.0f);
                const Stereo t = fastMaths::fastTanh (stereo::select (positive, drive, softDrive) * x);
                const Stereo c = stereo::atLeast (x, -1.0f);
                const Stereo negative = Stereo::constant (0.85f) * t + bend * c * c;
                return stereo::select (positive, t, negative) / norm;
            }
            else if constexpr (curveType == fuzz)
            {
                // The knee's exponential is needed only up to where the ceiling takes over
                // (1 - exp (-a) reaches 0.8 at a = ln 5, about 1.609); the sign is put back last.
                const Stereo a = stereo::atMost (fuzzDrive * stereo::abs (x), 1.7f);
                const Stereo y = stereo::atMost (Stereo::constant (1.0f) - fastMaths::exp (Stereo::constant (0.0f) - a), 0.8f);
                return stereo::withSignOf (y * fuzzScale, x);
            }
            else if constexpr (curveType == SaturationCurve::oneSide)
            {
                return Stereo::of (scalar->apply (x.left()), scalar->apply (x.right()));
            }
            else
            {
                return x;
            }
        }

        Stereo apply (Stereo x) const noexcept
        {
            if (! on)
                return apply<off> (x);

            switch (type)
            {
                case tape: return apply<tape> (x);
                case tube: return apply<tube> (x);
                default:   return apply<fuzz> (x);
            }
        }
    };

    Paired paired() const noexcept
    {
        return { on,
                 curveType,
                 Stereo::both (drive),
                 Stereo::both (0.55f * drive),
                 Stereo::both (bend),
                 Stereo::both (normaliser),
                 Stereo::both (1.6f * drive),
                 Stereo::both (1.0f / (0.8f * normaliser)),
                 this };
    }

    /** Paired's curve on a left and a right sample at once. */
    Stereo applyPair (Stereo x) const noexcept { return paired().apply (x); }

private:
    static float fuzzShape (float x, float drive, float norm) noexcept
    {
        // Exponential knee with a hard ceiling
        float y = 1.0f - std::exp (-std::abs (1.6f * drive * x));
        if (x < 0.0f)
            y = -y;
        y = juce::jlimit (-0.8f, 0.8f, y);
        return y / 0.8f / norm;
    }

    template <typename Tanh>
    static float shape (float x, bool on, int type, float drive, float bend, float norm, Tanh tanh) noexcept
    {
        if (! on)
            return x;

        if (type == tape)
            return tanh (drive * x) / norm;

        if (type == tube) // a softer, lower negative half with an even-harmonic bend
        {
            if (x >= 0.0f)
                return tanh (drive * x) / norm;

            const float c = juce::jmax (x, -1.0f);
            return (0.85f * tanh (0.55f * drive * x) + bend * c * c) / norm;
        }

        return fuzzShape (x, drive, norm);
    }

    bool on = true;
    int curveType = tape;
    float drive = 1.0f, normaliser = 1.0f;
    float bend = 0.0f; // Tube's even-harmonic term, which follows the heat
    float smallSignalSlope = 1.0f;

    // The switch, type and drive the normaliser and slope were derived for.
    bool keyOn = false;
    int keyType = -1;
    float keyDrive = -1.0f;
};
