#include "storage/PluginState.h"

#include "engine/ParameterLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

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

/** Most elements, attributes and text runs a restored document may hold (ours hold 65). The
    framework's name pool, attribute setting and text removal grow with the square of these,
    so a document of a few megabytes with a million of them would stall the host for minutes. */
constexpr int maximumItems = 10000;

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
    processing instructions, then one element tree with quoted, uniquely named attributes,
    well-formed entity references, closed comments, CDATA sections and tags, nested at most
    maximumNesting deep and holding at most maximumItems elements, attributes and text runs.
    Anything after the root's closing tag is ignored, as the parser does.

    Two things the parser itself cannot survive are refused: a document type declaration (its
    entities are expanded recursively, and one that refers to itself never ends) and a
    processing instruction inside an element (followed by text, it sends the parser round
    the same loop forever).
*/
class PlainXmlCheck
{
public:
    explicit PlainXmlCheck (juce::String::CharPointerType text) noexcept : p (text) {}

    bool accepts()
    {
        if (! skipSpaceAndMarkup() || *p != '<')
            return false;

        bool hasContent = false;
        if (! readStartTag (hasContent))
            return false;

        for (int depth = hasContent ? 1 : 0; depth > 0;)
        {
            if (! skipSpaceAndMarkup (false) || p.isEmpty())
                return false;

            if (*p != '<')
            {
                if (! countItem() || ! readText())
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
                if (! countItem() || ! skipPast ("]]>"))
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

    bool countItem() noexcept { return ++items <= maximumItems; }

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
        tokens. False for an unterminated comment or instruction, or for any instruction when
        they are not allowed. */
    bool skipSpaceAndMarkup (bool allowInstructions = true) noexcept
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
                if (! allowInstructions)
                    return false;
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
    bool readStartTag (bool& hasContent)
    {
        ++p;
        if (! countItem() || ! isNameChar (*p))
            return false;
        skipName();
        attributeNames.clear();

        for (;;)
        {
            if (! skipSpaceAndMarkup())
                return false;

            if ((*p == '/' && p[1] == '>') || *p == '>')
            {
                hasContent = (*p == '>');
                p += hasContent ? 1 : 2;
                return attributeNamesAreUnique();
            }

            if (! countItem() || ! isNameChar (*p))
                return false;
            const auto nameStart = p.getAddress();
            skipName();
            attributeNames.emplace_back (nameStart, (size_t) (p.getAddress() - nameStart));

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

    bool attributeNamesAreUnique()
    {
        std::sort (attributeNames.begin(), attributeNames.end());
        return std::adjacent_find (attributeNames.begin(), attributeNames.end()) == attributeNames.end();
    }

    juce::String::CharPointerType p;
    int items = 0;
    std::vector<std::string_view> attributeNames;
};

//==============================================================================
/** Strict UTF-8: no stray continuation bytes, cut sequences, overlong forms, surrogates or
    code points past U+10FFFF. The framework's decoder reads such bytes leniently while its
    number conversion stops at them, so a value could mean one thing now and, once written
    back in clean UTF-8, another after the next restore. */
bool isStrictUtf8 (const juce::uint8* text, size_t size) noexcept
{
    for (size_t i = 0; i < size;)
    {
        const auto lead = text[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        juce::uint32 codePoint = 0;
        if (lead >= 0xc2 && lead <= 0xdf)      { extra = 1; codePoint = lead & 0x1fu; }
        else if (lead >= 0xe0 && lead <= 0xef) { extra = 2; codePoint = lead & 0x0fu; }
        else if (lead >= 0xf0 && lead <= 0xf4) { extra = 3; codePoint = lead & 0x07u; }
        else                                   return false;

        if (size - i <= extra)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            const auto next = text[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        if ((extra == 2 && (codePoint < 0x800 || (codePoint >= 0xd800 && codePoint <= 0xdfff)))
            || (extra == 3 && (codePoint < 0x10000 || codePoint > 0x10ffff)))
            return false;

        i += extra + 1;
    }
    return true;
}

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

    const auto* text = bytes + headerSize;
    const auto textSize = juce::jmin (length, sizeInBytes - headerSize);
    if (! isStrictUtf8 (reinterpret_cast<const juce::uint8*> (text), (size_t) textSize))
        return {};

    const juce::String document (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + textSize));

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

/** A stored view number narrowed to float, or 0 when the attribute is absent or the number
    is not finite ("nan", "inf", "1e99"), which the page and the window scale cannot use. */
float readViewNumber (const juce::ValueTree& tree, const char* key)
{
    const auto value = (float) (double) tree.getProperty (key, 0.0);
    return std::isfinite (value) ? value : 0.0f;
}
} // namespace

//==============================================================================
void writeStateBlock (const StateSnapshot& snapshot, juce::MemoryBlock& destData)
{
    auto state = snapshot.parameters.createCopy();

    state.setProperty (tintKey, (double) snapshot.view.tint, nullptr);
    state.setProperty (scaleKey, (double) snapshot.view.scale, nullptr);
    state.setProperty (negKey, snapshot.view.neg, nullptr);
    state.setProperty (skinKey, snapshot.view.skin, nullptr);

    if (const auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destData);
}

std::optional<StateSnapshot> readStateBlock (const void* data, int sizeInBytes,
                                             const std::function<double (const char* id)>& valueInForce)
{
    const auto xml = readStateDocument (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameterTreeType))
        return std::nullopt;

    // The tree keeps its own type whatever the letter case of the stored tag.
    xml->setTagName (parameterTreeType);
    removeTextElements (*xml);
    auto tree = juce::ValueTree::fromXml (*xml);

    StateSnapshot snapshot;
    snapshot.view.tint = readViewNumber (tree, tintKey);
    snapshot.view.scale = readViewNumber (tree, scaleKey);
    snapshot.view.neg = (bool) tree.getProperty (negKey, false);
    snapshot.view.skin = (int) tree.getProperty (skinKey, -1);

    // The framework resets a parameter without a "PARAM" child to its default (and takes a
    // value that reads as NaN as it is), so each of those is given a child holding the
    // parameter's current value: it keeps that value and the next save carries it.
    for (const auto* id : ParamIds::all)
    {
        const auto current = valueInForce (id);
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

    snapshot.parameters = tree;
    return snapshot;
}
