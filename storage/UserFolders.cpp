/*
 * Finds the per-user base folders, either from the platform or from a process-wide override, and
 * builds paths beneath them. Both base functions go through `lookUp`, which reads the override
 * under its mutex, and an empty file passes through `childOf` to tell callers that no folder is
 * known.
 */
#include "storage/UserFolders.h"

#include <mutex>

namespace
{
    struct Overrides
    {
        std::mutex lock;
        bool active = false;
        juce::File roamingAppData, documents;
    };

    Overrides& overrides()
    {
        static Overrides instance;
        return instance;
    }

    // The member pointer picks which override applies. An active override is returned even if
    // empty, without falling back to the platform; the copy is made before the lock is released.
    juce::File lookUp (juce::File Overrides::*overridden, juce::File::SpecialLocationType location)
    {
        {
            auto& o = overrides();
            const std::lock_guard<std::mutex> guard (o.lock);
            if (o.active)
                return o.*overridden;
        }

        return juce::File::getSpecialLocation (location);
    }
}

juce::File UserFolders::roamingAppData()
{
    return lookUp (&Overrides::roamingAppData, juce::File::userApplicationDataDirectory);
}

juce::File UserFolders::documents()
{
    return lookUp (&Overrides::documents, juce::File::userDocumentsDirectory);
}

juce::File UserFolders::getUserDataFolder()
{
    const auto folder = childOf (roamingAppData(), "Velvik Delay");
    // Without this test an unknown base would lead to creating a folder from an empty path.
    if (folder != juce::File())
        folder.createDirectory();
    return folder;
}

juce::File UserFolders::childOf (const juce::File& folder, const juce::String& fileName)
{
    if (folder == juce::File() || fileName.isEmpty())
        return {};

    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);
}

UserFolders::ScopedOverride::ScopedOverride (const juce::File& roamingAppDataBase, const juce::File& documentsBase)
{
    auto& o = overrides();
    const std::lock_guard<std::mutex> guard (o.lock);
    // All three fields change under one lock, so no look-up sees the override active with a folder
    // not yet set.
    o.active = true;
    o.roamingAppData = roamingAppDataBase;
    o.documents = documentsBase;
}

// Clears the override instead of restoring an earlier one, so ending an inner override would also
// end the outer one.
UserFolders::ScopedOverride::~ScopedOverride()
{
    auto& o = overrides();
    const std::lock_guard<std::mutex> guard (o.lock);
    o.active = false;
    o.roamingAppData = juce::File();
    o.documents = juce::File();
}
