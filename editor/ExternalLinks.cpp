#include "editor/ExternalLinks.h"

#include "storage/UpdateCheck.h"

#if JUCE_LINUX || JUCE_BSD
 #include <spawn.h>
 #include <sys/wait.h>
 #include <thread>

extern char** environ;
#endif

namespace
{
    bool isAddressCharacter (juce::juce_wchar c) noexcept
    {
        if (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128)
            return true;
        return juce::String ("-._~:/?#[]@!&()*+,;=%").containsChar (c);
    }

#if JUCE_LINUX || JUCE_BSD
    void startOpener (const juce::String& url)
    {
        std::string program ("xdg-open"), address (url.toStdString());
        char* argv[] = { program.data(), address.data(), nullptr };

        pid_t pid = 0;
        if (posix_spawnp (&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            return;

        // The opener usually hands over to the browser and ends at once; it is reaped off the
        // message thread so that no zombie stays behind.
        std::thread ([pid] { int status = 0; waitpid (pid, &status, 0); }).detach();
    }
#else
    void startOpener (const juce::String& url) { juce::URL (url).launchInDefaultBrowser(); }
#endif
} // namespace

bool ExternalLinks::isOpenable (const juce::String& url)
{
    for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isAddressCharacter (*p))
            return false;

    return UpdateCheck::isTrustedDownloadUrl (url);
}

void ExternalLinks::openInSystemBrowser (const juce::String& url)
{
    if (isOpenable (url))
        startOpener (url);
}
