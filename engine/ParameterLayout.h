#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/stages/DelayTime.h"

#include <array>

/** The twenty parameter identifiers, in host order. */
namespace ParamIds
{
inline constexpr const char* time     = "time";
inline constexpr const char* fb       = "fb";
inline constexpr const char* hp       = "hp";
inline constexpr const char* lp       = "lp";
inline constexpr const char* res      = "res";
inline constexpr const char* drive    = "drive";
inline constexpr const char* wob      = "wob";
inline constexpr const char* mix      = "mix";
inline constexpr const char* width    = "width";
inline constexpr const char* pan      = "pan";
inline constexpr const char* crazy    = "crazy";
inline constexpr const char* duck     = "duck";
inline constexpr const char* pingpong = "pingpong";
inline constexpr const char* sat      = "sat";
inline constexpr const char* satType  = "satType";
inline constexpr const char* agc      = "agc";
inline constexpr const char* dryKill  = "dryKill";
inline constexpr const char* bypass   = "bypass";
inline constexpr const char* sync     = "sync";
inline constexpr const char* div      = "div";

inline constexpr std::array<const char*, 20> all { time, fb, hp, lp, res, drive, wob, mix, width, pan, crazy,
                                                   duck, pingpong, sat, satType, agc, dryKill, bypass, sync, div };
} // namespace ParamIds

/** Length of one echo in quarter-note beats for each `div` choice, in list order. */
inline constexpr const std::array<float, 8>& beatsPerDivision = DelayTime::beatsPerDivision;

/** The choice texts of `satType` and `div`, in list order. */
const juce::StringArray& saturationTypeNames();
const juce::StringArray& divisionNames();

/** The value-tree type of the parameter tree, also the root tag of the plug-in state. */
inline constexpr const char* parameterTreeType = "VelvikDelay";
