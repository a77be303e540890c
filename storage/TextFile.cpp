#include "storage/TextFile.h"

#include "storage/UserFolders.h"

bool replaceTextFile (const juce::File& target, const juce::String& text)
{
    if (target == juce::File())
        return false;

    // Named apart from the target's own pattern, so a write cut short never looks like a
    // finished file of that kind.
    const auto temp = UserFolders::childOf (target.getParentDirectory(),
                                            "." + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                                + ".tmp");
    if (temp == juce::File() || temp.exists())
        return false;

    bool written = false;
    {
        juce::FileOutputStream out (temp);
        if (out.openedOk())
        {
            written = out.writeText (text, false, false, "\r\n");
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }

    if (written)
    {
        // A few attempts, as another program may briefly hold the target open.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            if (temp.replaceFileIn (target))
                return true;
            juce::Thread::sleep (100);
        }
    }

    temp.deleteFile();
    return false;
}
