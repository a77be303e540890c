#pragma once

#include "engine/VelvikAudioProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iomanip>
#include <optional>
#include <string>
#include <ostream>
#include <vector>

/** Helpers for the plug-in state tests: blocks, fixtures and comparable snapshots. */
namespace statetest
{
//==============================================================================
/** Every parameter (normalised, host order) and the four view settings. */
struct Snapshot
{
    std::array<float, 20> parameters {};
    float tint = 0.0f, scale = 0.0f;
    bool neg = false;
    int skin = 0;

    bool operator== (const Snapshot& other) const
    {
        return parameters == other.parameters && tint == other.tint && scale == other.scale
            && neg == other.neg && skin == other.skin;
    }

    /** Equal up to what a text round trip of the real values can change in the normalised ones. */
    bool restores (const Snapshot& other) const
    {
        for (size_t i = 0; i < parameters.size(); ++i)
            if (std::abs (parameters[i] - other.parameters[i]) > 1.0e-6f)
                return false;
        return tint == other.tint && scale == other.scale && neg == other.neg && skin == other.skin;
    }
};

/** For EXPECT_PRED2: `restored` is `expected` after a round trip through a block. */
inline bool roundTripEqual (const Snapshot& restored, const Snapshot& expected)
{
    return restored.restores (expected);
}

inline std::ostream& operator<< (std::ostream& out, const Snapshot& s)
{
    out << std::setprecision (9) << "{";
    for (size_t i = 0; i < s.parameters.size(); ++i)
        out << ParamIds::all[i] << "=" << s.parameters[i] << " ";
    return out << "uiTint=" << s.tint << " uiScale=" << s.scale << " uiNeg=" << s.neg << " uiSkin=" << s.skin << "}";
}

inline juce::RangedAudioParameter& parameter (VelvikAudioProcessor& processor, const char* id)
{
    return *processor.parameters.getParameter (id);
}

inline Snapshot snapshot (VelvikAudioProcessor& processor)
{
    Snapshot s;
    for (size_t i = 0; i < ParamIds::all.size(); ++i)
        s.parameters[i] = parameter (processor, ParamIds::all[i]).getValue();
    s.tint = processor.uiTint.load();
    s.scale = processor.uiScale.load();
    s.neg = processor.uiNeg.load();
    s.skin = processor.uiSkin.load();
    return s;
}

/** Normalised value for a parameter: floats get `floatValue`, switches are turned away from
    their default, choices move `choiceSteps` entries on from theirs. */
inline float otherValue (juce::RangedAudioParameter& p, float floatValue, int choiceSteps)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p))
    {
        const auto count = choice->choices.size();
        const auto index = (juce::roundToInt (p.convertFrom0to1 (p.getDefaultValue())) + choiceSteps) % count;
        return p.convertTo0to1 ((float) index);
    }
    if (p.isBoolean())
        return p.getDefaultValue() > 0.5f ? 0.0f : 1.0f;
    return floatValue;
}

/** Every parameter and view setting away from its initial value ("changed.state" holds these). */
inline void applyChangedSettings (VelvikAudioProcessor& processor)
{
    for (size_t i = 0; i < ParamIds::all.size(); ++i)
    {
        auto& p = parameter (processor, ParamIds::all[i]);
        p.setValueNotifyingHost (otherValue (p, 0.05f + 0.043f * (float) i, 2));
    }
    processor.uiTint = 0.35f;
    processor.uiScale = 1.25f;
    processor.uiNeg = true;
    processor.uiSkin = 2;
}

/** A third setting of everything, unlike both the defaults and the changed settings, so that
    a restore that wrongly changes anything shows. */
inline void applyDistinctSettings (VelvikAudioProcessor& processor)
{
    for (size_t i = 0; i < ParamIds::all.size(); ++i)
    {
        auto& p = parameter (processor, ParamIds::all[i]);
        p.setValueNotifyingHost (otherValue (p, 0.9f - 0.037f * (float) i, 1));
    }
    processor.uiTint = 0.8f;
    processor.uiScale = 1.5f;
    processor.uiNeg = true;
    processor.uiSkin = 1;
}

//==============================================================================
inline juce::MemoryBlock save (VelvikAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void restore (VelvikAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

/** The XML text of a block as written (between the header and the final zero byte). */
/** A named state block. */
struct NamedBlock
{
    const char* name;
    juce::MemoryBlock block;
};

/** Each block, restored into an instance with distinct settings, changes nothing. */
inline void expectEachLeavesTheStateAlone (const std::vector<NamedBlock>& blocks)
{
    for (const auto& c : blocks)
    {
        SCOPED_TRACE (c.name);
        VelvikAudioProcessor processor;
        applyDistinctSettings (processor);
        const auto before = snapshot (processor);
        restore (processor, c.block);
        EXPECT_EQ (snapshot (processor), before);
    }
}

inline juce::String textOf (const juce::MemoryBlock& block)
{
    if (block.getSize() < 9)
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

/** A block in the framework's layout around `text`; `lengthField` replaces the true length. */
inline juce::MemoryBlock wrap (const juce::String& text, std::optional<juce::uint32> lengthField = {},
                               bool zeroByte = true)
{
    const auto length = text.getNumBytesAsUTF8();
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt ((int) 0x21324356);
        out.writeInt ((int) lengthField.value_or ((juce::uint32) length));
        out.write (text.toRawUTF8(), length);
        if (zeroByte)
            out.writeByte (0);
    }
    return block;
}

/** A block around raw bytes, which need not be valid UTF-8. */
inline juce::MemoryBlock wrapBytes (const std::string& bytes)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        out.writeInt ((int) 0x21324356);
        out.writeInt ((int) bytes.size());
        out.write (bytes.data(), bytes.size());
        out.writeByte (0);
    }
    return block;
}

/** The block's document as a tree, for editing and re-wrapping. */
inline juce::ValueTree treeOf (const juce::MemoryBlock& block)
{
    if (const auto xml = juce::parseXML (textOf (block)))
        return juce::ValueTree::fromXml (*xml);
    return {};
}

inline juce::MemoryBlock wrap (const juce::ValueTree& tree)
{
    return wrap (tree.createXml()->toString (juce::XmlElement::TextFormat().singleLine()));
}

//==============================================================================
inline juce::File fixture (const char* name)
{
    return juce::File (VELVIK_STATE_FIXTURES).getChildFile (name);
}

inline juce::MemoryBlock loadFixture (const char* name)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (fixture (name).loadFileAsData (block)) << name;
    return block;
}
} // namespace statetest
