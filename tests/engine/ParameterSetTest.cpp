/*
 * Pins down the parameter list that hosts see: order, ids, names, ranges, defaults, skews and
 * choice texts. The expected ids and values are mostly written out as literals, so an edit to the
 * processor's own constants shows up as a failure instead of moving the expectation along with it.
 */
#include "support/OfflineRender.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// centre is the value that the middle of the knob should give. The 0 that marks a linear row costs
// nothing: "pan" and "res" are linear, and pan has its 0 in the middle anyway.
struct FloatRow { const char* id; const char* name; float minimum, maximum, defaultValue, centre; const char* label; };

// centre 0 means a linear range.
const FloatRow floatRows[] {
    { "time", "Time", 20, 2000, 250, 250, "ms" },      { "fb", "Feedback", 0, 1.1f, 0.13f, 0, "" },
    { "hp", "Low Cut", 20, 2000, 120, 200, "Hz" },     { "lp", "High Cut", 400, 18000, 6000, 2700, "Hz" },
    { "res", "Resonance", -6, 14, 0, 0, "dB" },        { "drive", "Heat", 0, 1, 0, 0, "" },
    { "wob", "Wobble", 0, 1, 0.2f, 0, "" },            { "mix", "Mix", 0, 1, 0.4f, 0, "" },
    { "width", "Width", 0, 1, 1, 0, "" },              { "pan", "Pan", -1, 1, 0, 0, "" },
    { "crazy", "Go Crazy", 0, 1, 0, 0, "" },           { "duck", "Ducking", 0, 1, 0, 0, "" },
};
} // namespace

TEST (ParameterSet, TwentyParametersInHostOrder)
{
    VelvikAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // Has to be an ASSERT: the loop below indexes both lists up to 19 and must not run on a
    // shorter one.
    ASSERT_EQ (parameters.size(), 20);

    for (int i = 0; i < 20; ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), ParamIds::all[static_cast<size_t> (i)]);
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_TRUE (withId->isAutomatable());
        EXPECT_FALSE (withId->isMetaParameter());
    }
    // The root type of the state tree, which is also the tag name of XML made from it.
    EXPECT_EQ (processor.parameters.state.getType().toString(), "VelvikDelay");
}

TEST (ParameterSet, FloatRangesDefaultsSkewsAndLabels)
{
    VelvikAudioProcessor processor;
    for (const auto& row : floatRows)
    {
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (processor.parameters.getParameter (row.id));
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        EXPECT_EQ (p->range.start, row.minimum);
        EXPECT_EQ (p->range.end, row.maximum);
        // An interval of 0 means no snapping, so the values are continuous.
        EXPECT_EQ (p->range.interval, 0.0f);
        EXPECT_FLOAT_EQ (p->get(), row.defaultValue);

        // JUCE maps a knob position p to p^(1/skew) of the range, so the centre lands at 0.5 when
        // skew = log 0.5 / log of the centre's share. For "time" that share is (250 - 20) / 1980 =
        // 0.1162, which gives 0.322.
        const float expectedSkew = row.centre > 0.0f
            ? std::log (0.5f) / std::log ((row.centre - row.minimum) / (row.maximum - row.minimum))
            : 1.0f;
        EXPECT_NEAR (p->range.skew, expectedSkew, 1.0e-5f);
        EXPECT_FLOAT_EQ (p->range.convertFrom0to1 (0.0f), row.minimum);
        EXPECT_FLOAT_EQ (p->range.convertFrom0to1 (1.0f), row.maximum);
        if (row.centre > 0.0f)
            EXPECT_NEAR (p->range.convertFrom0to1 (0.5f), row.centre, row.centre * 1.0e-5f);
    }

    // The cast is dereferenced unchecked because the loop has already asserted that these ids are
    // float parameters.
    const auto skew = [&] (const char* id)
    { return dynamic_cast<juce::AudioParameterFloat*> (processor.parameters.getParameter (id))->range.skew; };
    // Fixed numbers as a second check, independent of the formula in the loop.
    EXPECT_NEAR (skew ("time"), 0.32198f, 1.0e-5f);
    EXPECT_NEAR (skew ("hp"), 0.28906f, 1.0e-5f);
    EXPECT_NEAR (skew ("lp"), 0.34061f, 1.0e-5f);
}

TEST (ParameterSet, SwitchesAndChoices)
{
    VelvikAudioProcessor processor;
    struct BoolRow { const char* id; const char* name; bool defaultValue; };
    for (const auto& row : { BoolRow { "pingpong", "Ping-Pong", true }, BoolRow { "sat", "Saturation On", true },
                             BoolRow { "agc", "Auto Gain", false }, BoolRow { "dryKill", "Kill Dry", false },
                             BoolRow { "bypass", "Bypass", false }, BoolRow { "sync", "Sync", true } })
    {
        auto* p = dynamic_cast<juce::AudioParameterBool*> (processor.parameters.getParameter (row.id));
        ASSERT_NE (p, nullptr) << row.id;
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->get(), row.defaultValue) << row.id;
    }

    auto* satType = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("satType"));
    ASSERT_NE (satType, nullptr);
    EXPECT_EQ (satType->getName (100), "Saturation Type");
    EXPECT_EQ (satType->choices, juce::StringArray ({ "Tape", "Tube", "Fuzz" }));
    EXPECT_EQ (satType->getIndex(), 0);

    auto* div = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("div"));
    ASSERT_NE (div, nullptr);
    EXPECT_EQ (div->getName (100), "Division");
    // The order matters as much as the texts, because the parameter's value is an index into this
    // list. Index 2, the default, is "1/8".
    EXPECT_EQ (div->choices, juce::StringArray ({ "1/16", "1/8T", "1/8", "1/4T", "1/8D", "1/4", "1/4D", "1/2" }));
    EXPECT_EQ (div->getIndex(), 2);

    // The framework's atomics carry real values: milliseconds, 0/1, list indices.
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("time")->load(), 250.0f);
    // The raw value is the index itself, 2, not the normalised 2/7 that a host would see.
    EXPECT_EQ (processor.parameters.getRawParameterValue ("div")->load(), 2.0f);
    EXPECT_EQ (processor.parameters.getRawParameterValue ("sync")->load(), 1.0f);
}
