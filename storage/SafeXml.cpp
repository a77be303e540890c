#include "storage/SafeXml.h"

#include "storage/TextFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace
{
using SafeXml::maximumItems;
using SafeXml::maximumNesting;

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

} // namespace

//==============================================================================
std::unique_ptr<juce::XmlElement> SafeXml::parse (const char* text, std::size_t size)
{
    if (text == nullptr || size == 0 || size > (std::size_t) std::numeric_limits<int>::max()
        || ! isStrictUtf8 (reinterpret_cast<const juce::uint8*> (text), size))
        return {};

    const juce::String document (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + size));

    if (! PlainXmlCheck (document.getCharPointer()).accepts())
        return {};

    return juce::parseXML (document);
}

std::unique_ptr<juce::XmlElement> SafeXml::parseFile (const juce::File& file)
{
    const auto content = readSmallFile (file, maximumFileBytes);
    if (! content)
        return {};

    const auto* text = static_cast<const char*> (content->getData());
    auto size = content->getSize();

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (text))
    {
        text += 3;
        size -= 3;
    }

    return parse (text, size);
}
