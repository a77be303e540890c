/*
 * Builds parameter trees and XML blocks by hand, passes them through writeStateBlock and
 * readStateBlock, and compares the results by parameter id. The writer and the reader each take a
 * callback that supplies a value for an id; the tests give them different ones, so that a filled
 * gap shows which side filled it. A second group of inputs goes to the reader alone and must give
 * an empty optional.
 */
#include "engine/ParameterLayout.h"
#include "storage/PluginState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// The state block's reader and writer on their own, without a processor: what a block holds
// comes back as it was, a parameter it lacks or holds as NaN takes the value in force, and an
// unusable block yields nothing.

namespace
{
// The root itself carries no properties, which the round-trip test relies on later. An empty list
// gives a root without children.
juce::ValueTree parameterTree (std::initializer_list<std::pair<const char*, double>> values)
{
    juce::ValueTree tree (parameterTreeType);
    for (const auto& [id, value] : values)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", juce::String (id), nullptr);
        child.setProperty ("value", value, nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

// An absent parameter and a stored NaN both come out as NaN, so one isnan check covers both.
double valueOf (const juce::ValueTree& tree, const char* id)
{
    for (const auto& child : tree)
        if (child["id"].toString() == id)
            return child["value"];
    return std::nan ("");
}

// Text that does not parse leaves the block empty.
juce::MemoryBlock blockOfText (const std::string& xml)
{
    juce::MemoryBlock block;
    if (const auto element = juce::parseXML (xml))
        juce::AudioProcessor::copyXmlToBinary (*element, block);
    return block;
}

// Neither number is stored by a case below, so finding one after a read proves that the gap was
// filled.
const auto valueInForce = [] (const char* id) { return std::string (id) == ParamIds::fb ? 0.42f : 7.0f; };
} // namespace

TEST (StateBlock, WrittenSnapshotsReadBackWithGapsFilledFromTheValuesInForce)
{
    struct Case
    {
        const char* name;
        juce::ValueTree parameters;
        double expectedTime, expectedFeedback;
    };
    // The cast matters: 0.42f widened to double is not the double 0.42, and the comparison is
    // exact.
    const Case cases[] {
        { "every value stored", parameterTree ({ { ParamIds::time, 480.0 }, { ParamIds::fb, 0.9 } }), 480.0, 0.9 },
        { "feedback missing", parameterTree ({ { ParamIds::time, 480.0 } }), 480.0, (double) 0.42f },
        { "feedback NaN", parameterTree ({ { ParamIds::time, 30.0 }, { ParamIds::fb, std::nan ("") } }), 30.0, (double) 0.42f },
        { "nothing stored", parameterTree ({}), 7.0, (double) 0.42f },
    };

    for (const auto& c : cases)
    {
        juce::MemoryBlock block;
        // The values in force are those the tree holds, as for a processor whose tree it is.
        const auto stored = [&c] (const char* id) { return (float) valueOf (c.parameters, id); };
        // For a missing parameter this callback returns NaN, so the 0.42 expected after reading
        // has to come from valueInForce.
        writeStateBlock ({ c.parameters, { 0.25f, 1.5f, true, 2 } }, stored, block);
        const auto read = readStateBlock (block.getData(), (int) block.getSize(), valueInForce);
        ASSERT_TRUE (read.has_value()) << c.name;

        EXPECT_EQ (valueOf (read->parameters, ParamIds::time), c.expectedTime) << c.name;
        EXPECT_EQ (valueOf (read->parameters, ParamIds::fb), c.expectedFeedback) << c.name;
        // Also covers the parameters that no case stores.
        for (const auto* id : ParamIds::all)
            EXPECT_FALSE (std::isnan (valueOf (read->parameters, id))) << c.name << ": " << id;
        EXPECT_EQ (read->view.tint, 0.25f) << c.name;
        EXPECT_EQ (read->view.scale, 1.5f) << c.name;
        EXPECT_TRUE (read->view.neg) << c.name;
        EXPECT_EQ (read->view.skin, 2) << c.name;
        // A copied ValueTree refers to the same node, so view settings written straight onto the
        // passed tree would show up here.
        EXPECT_TRUE (c.parameters.getNumProperties() == 0) << c.name << ": the writer leaves the snapshot as it was";
    }
}

TEST (StateBlock, UnusableBlocksYieldNothing)
{
    const std::string wrongRoot = "<Other><PARAM id=\"time\" value=\"5\"/></Other>";
    const auto good = blockOfText ("<VelvikDelay uiTint=\"nan\" uiSkin=\"1\"><PARAM id=\"time\" value=\"5\"/></VelvikDelay>");
    const auto other = blockOfText (wrongRoot);
    const char random[] = "not a state block at all";

    EXPECT_FALSE (readStateBlock (nullptr, 0, valueInForce).has_value());
    // The size counts the terminating zero, 25 bytes in all, so the block is longer than a header.
    EXPECT_FALSE (readStateBlock (random, (int) sizeof (random), valueInForce).has_value());
    EXPECT_FALSE (readStateBlock (other.getData(), (int) other.getSize(), valueInForce).has_value());
    // Eight bytes hold the two leading integers, and the length among them still announces text
    // that is not passed.
    EXPECT_FALSE (readStateBlock (good.getData(), 8, valueInForce).has_value()) << "header only";

    const auto read = readStateBlock (good.getData(), (int) good.getSize(), valueInForce);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->view.tint, 0.0f) << "a view number that is not finite reads as 0";
    EXPECT_EQ (read->view.skin, 1);
    EXPECT_EQ (valueOf (read->parameters, ParamIds::time), 5.0);
}
