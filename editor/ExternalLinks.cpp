#include "editor/ExternalLinks.h"

#include "storage/UpdateCheck.h"

#if JUCE_LINUX || JUCE_BSD
 #include <spawn.h>
 #include <sys/wait.h>
 #include <string>
 #include <thread>
 #include <vector>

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
    bool spawn (std::vector<std::string> arguments, pid_t& pid)
    {
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        return posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
    }

    void startOpener (const juce::String& url)
    {
        // The opener may stay running as long as the browser it starts, and this code may be
        // unloaded with the plug-in long before that: "setsid --fork" starts it in a session of
        // its own and ends at once, so nothing here waits for the opener itself.
        pid_t pid = 0;
        if (spawn ({ "setsid", "--fork", "xdg-open", url.toStdString() }, pid))
        {
            int status = 0;
            waitpid (pid, &status, 0);
            return;
        }

        // Without setsid the opener is started directly, and reaped when it ends.
        if (spawn ({ "xdg-open", url.toStdString() }, pid))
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
