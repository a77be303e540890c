#pragma once

#include <juce_core/juce_core.h>

/** Replaces `target` with `text` as UTF-8 without a byte-order mark and with CRLF line ends.
    The text goes to a hidden ".tmp" file beside the target first, which then takes the
    target's place; when any step fails the temporary file is removed and the previous target
    stays as it was. Returns true when the target now holds the text. Any thread; allocates. */
bool replaceTextFile (const juce::File& target, const juce::String& text);
