#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Replaces `target` with `text` as UTF-8 without a byte-order mark and with CRLF line ends.
    The text goes to a hidden ".tmp" file beside the target first, which then takes the
    target's place; when any step fails the temporary file is removed and the previous target
    stays as it was. Returns true when the target now holds the text. Any thread; allocates. */
bool replaceTextFile (const juce::File& target, const juce::String& text);

/** The bytes of a small regular file (a link to one counts). Nothing when the file is missing
    or cannot be opened, is not a regular file (a folder, a FIFO, a device, a socket), or holds
    more than `maxBytes`; and, when `within` names a folder, when the file's real path (every
    link resolved) does not lie inside that folder's real path. Nothing but a regular file is
    opened, nothing outside the folder, and opening never waits for a writer or a device: the
    read costs at most `maxBytes`. Any thread; allocates. */
std::optional<juce::MemoryBlock> readSmallFile (const juce::File& file, size_t maxBytes, const juce::File& within = {});

/** `readSmallFile`'s bytes as text, decoded the way `juce::File::loadFileAsString` decodes
    (UTF-8, or UTF-16 after its byte-order mark). Any thread; allocates. */
std::optional<juce::String> readSmallTextFile (const juce::File& file, size_t maxBytes, const juce::File& within = {});
