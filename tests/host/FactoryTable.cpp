/*
 * Reads the build's preset table from disk at each call and compares one preset with the
 * parameters of a hosted instance. Each key of the preset is translated to the host's parameter
 * name, resolved through the caller's lookup, then compared as text or as a normalised value,
 * whichever suits the JSON value.
 */
#include "host/FactoryTable.h"

#include <gtest/gtest.h>

#include <map>

namespace factory
{
juce::var table()
{
    return juce::JSON::parse (juce::File (VELVIK_FACTORY_PRESETS).loadFileAsString());
}

void expectValues (const Lookup& parameter, const juce::var& params, double bpm)
{
    static const std::map<juce::String, juce::String> hostNames {
        { "time", "Time" },      { "fb", "Feedback" },       { "hp", "Low Cut" },                { "lp", "High Cut" },
        { "res", "Resonance" },  { "drive", "Heat" },        { "wob", "Wobble" },                { "mix", "Mix" },
        { "width", "Width" },    { "pan", "Pan" },           { "duck", "Ducking" },              { "crazy", "Go Crazy" },
        { "mode", "Ping-Pong" }, { "sat", "Saturation On" }, { "satType", "Saturation Type" }, { "agc", "Auto Gain" },
        { "bypass", "Bypass" },  { "sync", "Sync" },         { "div", "Division" },
    };

    const auto* object = params.getDynamicObject();
    // ASSERT leaves only this function, so the calling test carries on after a failure here.
    ASSERT_NE (object, nullptr);
    EXPECT_EQ (object->getProperties().size(), 19) << "every parameter but Kill Dry";
    for (const auto& [key, value] : object->getProperties())
    {
        SCOPED_TRACE (key.toString());
        // Comes before the lookup because at() throws on an unknown key.
        ASSERT_EQ (hostNames.count (key.toString()), 1u);
        auto* p = parameter (hostNames.at (key.toString()));
        ASSERT_NE (p, nullptr);
        const auto text = p->getText (p->getValue(), 100);
        // Precedes the string case: the page holds a word here, while the host shows a switch.
        if (key.toString() == "mode")
            EXPECT_EQ (text, value.toString() == "pp" ? "On" : "Off");
        else if (value.isBool())
            EXPECT_EQ (text, (bool) value ? "On" : "Off");
        else if (value.isString())
            EXPECT_TRUE (text.equalsIgnoreCase (value.toString())) << text << " vs " << value.toString();
        else
        {
            auto expected = (double) value;
            // A stored 750 ms at 100 BPM is expected as 750 * 120 / 100 = 900 ms.
            if (key.toString() == "time" && (bool) params["sync"])
                expected *= 120.0 / bpm;
            EXPECT_NEAR (p->getValue(), p->getValueForText (juce::String (expected)), 1.0e-4) << text;
        }
    }
}
} // namespace factory
