#include "engine/VelvikAudioProcessor.h"

#include "storage/SafeXml.h"

#include <cmath>
#include <limits>

// The plug-in state block: the parameter tree plus the four view settings as XML, inside the
// framework's binary XML wrapper (magic, text length, the text, one zero byte).

namespace
{
//==============================================================================
constexpr juce::uint32 blockMagic = 0x21324356; // "VC2!" read little-endian
constexpr int headerSize = 8;

constexpr const char* tintKey = "uiTint";
constexpr const char* scaleKey = "uiScale";
constexpr const char* negKey = "uiNeg";
constexpr const char* skinKey = "uiSkin";
constexpr const char* paramType = "PARAM";
constexpr const char* idKey = "id";
constexpr const char* valueKey = "value";

/** The document inside a state block, or nullptr when the block is unusable: not longer
    than the header, another magic number, a length field that is not positive as a signed
    number, text that is not strict UTF-8 or not a plain XML document. The text is the next
    min (length, bytes present) bytes. */
std::unique_ptr<juce::XmlElement> readStateDocument (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= headerSize)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != blockMagic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};

    const auto textSize = juce::jmin (length, sizeInBytes - headerSize);
    return SafeXml::parse (bytes + headerSize, (size_t) textSize);
}

/** Text children carry nothing for the tree and the tree conversion does not accept them. */
void removeTextElements (juce::XmlElement& element)
{
    element.deleteAllTextElements();
    for (auto* child : element.getChildIterator())
        removeTextElements (*child);
}

/** The child the framework sets a parameter from: the last one whose "id" matches. */
juce::ValueTree childForParameter (const juce::ValueTree& tree, const char* id)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i)[idKey].toString() == id)
            return tree.getChild (i);
    return {};
}

/** True when a stored parameter value is a plain number that reads as `value` by the rule the
    framework keeps a text by ("0.3" for 0.3f stays as written), so that only such a text is
    written back as it came. */
bool isTextOfValue (const juce::var& stored, float value)
{
    if (stored.isVoid())
        return false;

    const auto text = stored.toString();
    if (text.isEmpty() || ! text.containsOnly ("0123456789+-.eE"))
        return false;

    const auto number = text.getDoubleValue();
    return std::abs (number) <= (double) std::numeric_limits<float>::max()
        && juce::approximatelyEqual ((float) number, value);
}

/** A stored view number narrowed to float, or 0 when the attribute is absent or the number
    is not finite ("nan", "inf", "1e99"), which the page and the window scale cannot use. */
float readViewNumber (const juce::ValueTree& tree, const char* key)
{
    const auto value = (float) (double) tree.getProperty (key, 0.0);
    return std::isfinite (value) ? value : 0.0f;
}
} // namespace

//==============================================================================
void VelvikAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

    // The framework writes a parameter's value into its child only when the value changed, so
    // a restored text whose limited value equals the one already in force ("1e39" for a
    // parameter already at its top) would otherwise be written back as it came.
    for (const auto* id : ParamIds::all)
    {
        const auto inForce = parameters.getRawParameterValue (id)->load();
        auto child = childForParameter (state, id);
        if (child.isValid() && ! isTextOfValue (child[valueKey], inForce))
            child.setProperty (valueKey, inForce, nullptr);
    }

    state.setProperty (tintKey, (double) uiTint.load(), nullptr);
    state.setProperty (scaleKey, (double) uiScale.load(), nullptr);
    state.setProperty (negKey, uiNeg.load(), nullptr);
    state.setProperty (skinKey, uiSkin.load(), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VelvikAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = readStateDocument (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameterTreeType))
        return;

    // The tree keeps its own type whatever the letter case of the stored tag.
    xml->setTagName (parameterTreeType);
    removeTextElements (*xml);
    auto tree = juce::ValueTree::fromXml (*xml);

    // Before the parameters change, so that anything reacting to them sees these already.
    uiTint.store (readViewNumber (tree, tintKey));
    uiScale.store (readViewNumber (tree, scaleKey));
    uiNeg.store ((bool) tree.getProperty (negKey, false));
    uiSkin.store ((int) tree.getProperty (skinKey, -1));

    // The framework resets a parameter without a "PARAM" child to its default (and takes a
    // value that reads as NaN as it is), so each of those is given a child holding the
    // parameter's current value: it keeps that value and the next save carries it.
    for (const auto* id : ParamIds::all)
    {
        const auto current = (double) parameters.getRawParameterValue (id)->load();
        auto child = childForParameter (tree, id);

        if (! child.isValid())
        {
            child = juce::ValueTree (paramType);
            child.setProperty (idKey, juce::String (id), nullptr);
            child.setProperty (valueKey, current, nullptr);
            tree.appendChild (child, nullptr);
        }
        else if (std::isnan ((double) child[valueKey]))
        {
            child.setProperty (valueKey, current, nullptr);
        }
    }

    parameters.replaceState (tree);
}

void VelvikAudioProcessor::applyUiPayload (const juce::var& payload)
{
    const auto* object = payload.getDynamicObject();
    if (object == nullptr)
        return;

    // A tint that does not fit a float is refused (the state block and the page could not
    // carry it), and a skin number beyond int is held at int's ends before the conversion.
    if (object->hasProperty ("tint"))
    {
        const auto tint = (float) (double) object->getProperty ("tint");
        if (std::isfinite (tint))
            uiTint.store (tint);
    }
    if (object->hasProperty ("neg"))
        uiNeg.store ((bool) object->getProperty ("neg"));
    if (object->hasProperty ("skin"))
    {
        const auto skin = (double) object->getProperty ("skin");
        if (! std::isnan (skin))
            uiSkin.store ((int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                                              (double) std::numeric_limits<int>::max(), skin));
    }
}
