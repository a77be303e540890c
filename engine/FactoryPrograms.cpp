/*
 * Parses a JSON table into programs and makes the payload that loads one at a given tempo. The
 * embedded table is parsed on the first call of all() and kept.
 */
#include "engine/FactoryPrograms.h"
#include "engine/ParameterLayout.h"

#include <VelvikPageData.h>

#include <cmath>

namespace FactoryPrograms
{
std::vector<Program> read (const juce::String& json)
{
    std::vector<Program> programs;
    const auto table = juce::JSON::parse (json);
    // Text that fails to parse yields a void value, whose getArray is null, so the list stays
    // empty.
    if (const auto* entries = table.getArray())
    {
        for (const auto& entry : *entries)
        {
            const auto name = entry.getProperty ("name", {}).toString();
            const auto params = entry.getProperty ("params", {});
            if (name.isNotEmpty() && params.getDynamicObject() != nullptr)
                programs.push_back ({ name, params });
        }
    }
    return programs;
}

const std::vector<Program>& all()
{
    static const auto programs = read (juce::String::fromUTF8 (VelvikPage::factory_presets_json,
                                                               VelvikPage::factory_presets_jsonSize));
    return programs;
}

juce::var payloadAtTempo (const Program& program, double bpm)
{
    // Copies of a var share one object, so without the clone setProperty would change the stored
    // program.
    auto payload = program.params.clone();
    auto* object = payload.getDynamicObject();
    if (object == nullptr)
        return payload;

    const auto division = divisionNames().indexOf (object->getProperty ("div").toString());
    if ((bool) object->getProperty ("sync") && division >= 0)
    {
        const auto tempo = juce::jlimit (40.0, 240.0, std::isfinite (bpm) && bpm > 0.0 ? std::round (bpm) : 120.0);
        // At 120 bpm half a beat gives 250 ms; four beats at 40 bpm come to 6000 ms and are held
        // at 2000.
        const auto ms = 60000.0 / tempo * (double) beatsPerDivision[(size_t) division];
        object->setProperty ("time", juce::jlimit (20.0, 2000.0, ms));
    }
    return payload;
}
} // namespace FactoryPrograms
