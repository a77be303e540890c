#include "engine/VelvikAudioProcessor.h"

#include <cmath>
#include <cstring>

// The plug-in state block: the parameter tree plus the four view settings as XML, inside the
// framework's binary XML wrapper (magic, text length, the text, one zero byte).

namespace
{
//==============================================================================
constexpr juce::uint32 blockMagic = 0x21324356; // "VC2!" read little-endian
constexpr int headerSize = 8;

/** Deepest element nesting a restored document may have. The framework's parser and the tree
    conversions recurse once per level, so an outside document nested deeply enough exhausts
    the stack; ours nest two deep. */
constexpr int maximumNesting = 256;

constexpr const char* tintKey = "uiTint";
constexpr const char* scaleKey = "uiScale";
constexpr const char* negKey = "uiNeg";
constexpr const char* skinKey = "uiSkin";
constexpr const char* paramType = "PARAM";
constexpr const char* idKey = "id";
constexpr const char* valueKey = "value";

//==============================================================================
/**
    Walks XML text the way juce::XmlDocument does, without building anything and without
    recursion, and accepts only a plain document: optional declaration, comments and
    processing instructions, then one element tree with quoted attributes, well-formed
    entity references, closed comments, CDATA sections and tags, nested at most
    maximumNesting deep. Anything after the root's closing tag is ignored, as the parser does.

    A document type declaration is refused: its entities are expanded by the parser
    recursively, and one that refers to itself never ends.
*/
class PlainXmlCheck
{
public:
    explicit PlainXmlCheck (juce::String::CharPointerType text) noexcept : p (text) {}

    bool accepts() noexcept
    {
        if (! skipSpaceAndMarkup() || *p != '<')
            return false;

        bool hasContent = false;
        if (! readStartTag (hasContent))
            return false;

        for (int depth = hasContent ? 1 : 0; depth > 0;)
        {
            if (! skipSpaceAndMarkup() || p.isEmpty())
                return false;

            if (*p != '<')
            {
                if (! readText())
                    return false;
                continue;
            }

            if (p[1] == '/')
            {
                const auto end = p.indexOf ((juce::juce_wchar) '>');
                if (end < 0)
                    return false;
                p += end + 1;
                --depth;
                continue;
            }

            if (p[1] == '!' && (p + 2).compareUpTo (juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
            {
                p += 9;
                if (! skipPast ("]]>"))
                    return false;
                continue;
            }

            if (! readStartTag (hasContent))
                return false;
            if (hasContent && ++depth > maximumNesting)
                return false;
        }
        return true;
    }

private:
    /** The parser's identifier characters (tag and attribute names). */
    static bool isNameChar (juce::juce_wchar c) noexcept
    {
        if (c < 160)
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '_' || c == '-' || c == ':' || c == '.';
        return juce::CharacterFunctions::isLetterOrDigit (c);
    }

    bool skipPast (const char* marker) noexcept
    {
        const auto found = p.indexOf (juce::CharPointer_ASCII (marker));
        if (found < 0)
            return false;
        p += found + (int) std::strlen (marker);
        return true;
    }

    bool atComment() const noexcept { return *p == '<' && p[1] == '!' && p[2] == '-' && p[3] == '-'; }

    /** White space, comments and processing instructions, as the parser skips them between
        tokens. False for an unterminated comment or instruction. */
    bool skipSpaceAndMarkup() noexcept
    {
        for (;;)
        {
            p.incrementToEndOfWhitespace();

            if (atComment())
            {
                p += 4;
                if (! skipPast ("-->"))
                    return false;
            }
            else if (*p == '<' && p[1] == '?')
            {
                p += 2;
                if (! skipPast ("?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    void skipName() noexcept
    {
        while (isNameChar (*p))
            ++p;
    }

    /** "&name;", "&#digits;" or "&#xhex;", with the parser's digit limits. */
    bool readEntity() noexcept
    {
        ++p;
        if (*p == '#')
        {
            ++p;
            const bool hex = (*p == 'x' || *p == 'X');
            if (hex)
                ++p;

            int digits = 0;
            for (; *p != ';'; ++p)
            {
                const bool isDigit = hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0
                                         : (*p >= '0' && *p <= '9');
                if (! isDigit || ++digits > (hex ? 8 : 12))
                    return false;
            }
            ++p;
            return digits > 0;
        }

        if (! isNameChar (*p))
            return false;
        skipName();
        if (*p != ';')
            return false;
        ++p;
        return true;
    }

    /** Character data up to the next tag; comments inside it are skipped. */
    bool readText() noexcept
    {
        for (;;)
        {
            const auto c = *p;
            if (c == 0)
                return false;

            if (c == '<')
            {
                if (! atComment())
                    return true;
                p += 4;
                if (! skipPast ("-->"))
                    return false;
            }
            else if (c == '&')
            {
                if (! readEntity())
                    return false;
            }
            else
            {
                ++p;
            }
        }
    }

    /** An element's start tag from its '<'; hasContent tells whether it is "<a ...>" (so
        children and a closing tag follow) rather than "<a .../>". */
    bool readStartTag (bool& hasContent) noexcept
    {
        ++p;
        if (! isNameChar (*p))
            return false;
        skipName();

        for (;;)
        {
            if (! skipSpaceAndMarkup())
                return false;

            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                hasContent = false;
                return true;
            }

            if (*p == '>')
            {
                ++p;
                hasContent = true;
                return true;
            }

            if (! isNameChar (*p))
                return false;
            skipName();

            if (! skipSpaceAndMarkup() || *p != '=')
                return false;
            ++p;
            if (! skipSpaceAndMarkup())
                return false;

            const auto quote = *p;
            if (quote != '"' && quote != '\'')
                return false;
            ++p;

            while (*p != quote)
            {
                if (*p == 0)
                    return false;
                if (*p == '&')
                {
                    if (! readEntity())
                        return false;
                }
                else
                {
                    ++p;
                }
            }
            ++p;
        }
    }

    juce::String::CharPointerType p;
};

//==============================================================================
/** The document inside a state block, or nullptr when the block is unusable: not longer
    than the header, another magic number, a length field that is not positive as a signed
    number, or text that is not a plain XML document. The text is the next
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

    // The string keeps the bytes as they are and adds its own terminator, so a sequence cut
    // short at the end of the block cannot make a reader run past it.
    const auto* text = bytes + headerSize;
    const juce::String document (juce::CharPointer_UTF8 (text),
                                 juce::CharPointer_UTF8 (text + juce::jmin (length, sizeInBytes - headerSize)));

    if (! PlainXmlCheck (document.getCharPointer()).accepts())
        return {};

    return juce::parseXML (document);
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

/** A stored number, or the fallback when the attribute is absent or not finite. */
double readNumber (const juce::ValueTree& tree, const char* key, double fallback)
{
    const auto value = (double) tree.getProperty (key, fallback);
    return std::isfinite (value) ? value : fallback;
}
} // namespace

//==============================================================================
void VelvikAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();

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

    removeTextElements (*xml);

    // The tree keeps its own type whatever the letter case of the stored tag.
    juce::ValueTree tree (parameterTreeType);
    tree.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);

    // Before the parameters change, so that anything reacting to them sees these already.
    uiTint.store ((float) readNumber (tree, tintKey, 0.0));
    uiScale.store ((float) readNumber (tree, scaleKey, 0.0));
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

    if (object->hasProperty ("tint"))
        uiTint.store ((float) object->getProperty ("tint"));
    if (object->hasProperty ("neg"))
        uiNeg.store ((bool) object->getProperty ("neg"));
    if (object->hasProperty ("skin"))
        uiSkin.store ((int) object->getProperty ("skin"));
}
