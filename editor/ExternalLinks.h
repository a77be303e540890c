#pragma once

#include <juce_core/juce_core.h>

/** Opening the maker's pages in the system's web browser. The page asks for it (`openUrl`) with
    an address that may come from the update feed, so only plain https addresses on the trusted
    hosts are opened, and never through a shell. */
namespace ExternalLinks
{
/** True for an https address on one of the trusted hosts (exact, letter case included; a port
    may follow), with no user part, made only of the characters an address needs: no spaces,
    quotes, backquotes, backslashes, "$" or control characters, which a shell or the desktop's
    opener could act on. Any thread; allocates. */
bool isOpenable (const juce::String& url);

/** Opens a trusted address in the system browser; anything else is ignored. On Linux the
    desktop's opener ("xdg-open", looked up on the PATH) gets the address as its one argument,
    never through a shell, in a session of its own, so that nothing of the plug-in waits for it.
    Message thread; returns at once. */
void openInSystemBrowser (const juce::String& url);
} // namespace ExternalLinks
