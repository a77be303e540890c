#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The page's factory presets as the processor's programs, read from the table the page build
    embeds (page/factory-presets.mjs). Each program is the `params` payload the page sends when
    it loads the preset, so that a host's program and the page's preset set the same values
    through the same path. */
namespace FactoryPrograms
{
struct Program
{
    juce::String name;
    juce::var params; // a `params` payload; shared, never changed
};

/** The programs in the page's list order, read once. An embedded table that cannot be read
    gives none (the processor then offers its one unnamed default). Message thread. */
const std::vector<Program>& all();

/** Reads a table: a JSON array of { name, params } objects; entries without a name or an
    object payload are left out, and text that is no such array gives none. */
std::vector<Program> read (const juce::String& json);

/** The payload that loads `program` at the host tempo `bpm`: a synced time follows the
    division at the tempo as the page holds it (whole beats per minute, 40 to 240), as the
    page's time knob does when it loads the preset. A new object; `program` is not changed. */
juce::var payloadAtTempo (const Program& program, double bpm);
} // namespace FactoryPrograms
