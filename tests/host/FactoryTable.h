#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** The page's factory presets as the build wrote them for the native side (page/factory-presets.mjs),
    and the check that a hosted instance shows a preset's values. */
namespace factory
{
/** The table: an array of { name, params }, params being the page's `params` payload. */
juce::var table();

/** A hosted parameter by name. */
using Lookup = std::function<juce::AudioProcessorParameter* (const juce::String& name)>;

/** Every value of `params` as the host shows it (switches and choices by their words, knobs
    by value); a synced time is the division at `bpm` (the table holds it at 120 BPM). */
void expectValues (const Lookup& parameter, const juce::var& params, double bpm);
} // namespace factory
