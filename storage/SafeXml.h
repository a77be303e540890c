#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>

/** The one way this code reads XML that comes from outside: the plug-in state, the settings
    file and the update cache. juce::XmlDocument on its own follows a document type's external
    file (a FIFO there blocks, "/dev/zero" there never ends), expands the entities it declares,
    recurses once per nesting level and loops for ever on a processing instruction followed by
    text inside an element; the text is therefore checked first and handed to the parser only
    when it is a plain document. Any thread; allocates. */
namespace SafeXml
{
    /** Deepest element nesting a document may have. The framework's parser and the tree
        conversions recurse once per level, so an outside document nested deeply enough
        exhausts the stack; ours nest two deep. */
    inline constexpr int maximumNesting = 256;

    /** Most elements, attributes and text runs a document may hold (a state holds 65). The
        framework's name pool, attribute setting and text removal grow with the square of
        these, so a document of a few megabytes with a million of them would stall the host
        for minutes. */
    inline constexpr int maximumItems = 10000;

    /** Largest file `parseFile` reads. The settings file and the update cache hold well under
        ten kilobytes. */
    inline constexpr std::size_t maximumFileBytes = 256 * 1024;

    /** The document in `size` bytes of UTF-8 text, or nullptr unless the text is strict UTF-8
        (no stray, cut or overlong sequences, surrogates or code points past U+10FFFF) and a
        plain document: an optional declaration, comments and processing instructions, then
        one element tree with quoted, uniquely named attributes, well-formed entity references,
        closed comments, CDATA sections and tags, no document type declaration, no processing
        instruction inside an element, nested at most `maximumNesting` deep and holding at most
        `maximumItems` elements, attributes and text runs. Anything after the root's closing
        tag is ignored, as the parser does. */
    std::unique_ptr<juce::XmlElement> parse (const char* text, std::size_t size);

    /** The document in `file` (read with `readSmallFile` up to `maximumFileBytes`, a leading
        UTF-8 byte-order mark skipped, then `parse`), or nullptr when the file is missing,
        refused or not a plain document. Reads the disk. */
    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file);
}
