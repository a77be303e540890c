/*
 * Finds leftover helper programs in a folder and deletes those no running process was started
 * from. `removeFrom` narrows the folder by name, type, owner and age, and only if something
 * remains does it list the processes and unlink the rest. On platforms other than Linux and BSD it
 * does nothing and returns 0.
 */
#include "editor/StaleWebHelpers.h"

#include <set>
#include <utility>
#include <vector>

#if JUCE_LINUX || JUCE_BSD
 #include <dirent.h>
 #include <sys/stat.h>
 #include <time.h>
 #include <unistd.h>
#endif

namespace StaleWebHelpers
{
bool isHelperName (const juce::String& fileName)
{
    static const juce::String prefix ("temp_"), suffix ("_juce_linux_subprocess");

    if (! fileName.startsWith (prefix) || ! fileName.endsWith (suffix))
        return false;

    // "temp_1f_juce_linux_subprocess" leaves "1f" and passes. In "temp_juce_linux_subprocess"
    // prefix and suffix share an underscore, so the end (4) lies before the start (5), the
    // substring is empty and the name is refused.
    const auto digits = fileName.substring (prefix.length(), fileName.length() - suffix.length());
    return digits.isNotEmpty() && digits.containsOnly ("0123456789abcdef");
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
    using FileId = std::pair<dev_t, ino_t>;

    /** The files every process readable here was started from. */
    std::set<FileId> runningPrograms()
    {
        std::set<FileId> programs;
        auto* proc = opendir ("/proc");
        if (proc == nullptr)
            return programs;

        while (const auto* entry = readdir (proc))
        {
            const juce::String name (entry->d_name);
            if (name.isEmpty() || ! name.containsOnly ("0123456789"))
                continue;

            struct stat info {};
            // stat follows the exe link to the program file itself; a process whose link cannot be
            // read is left out.
            if (stat (("/proc/" + name + "/exe").toRawUTF8(), &info) == 0)
                programs.insert ({ info.st_dev, info.st_ino });
        }

        closedir (proc);
        return programs;
    }
} // namespace

int removeFrom (const juce::File& folder, std::chrono::seconds minimumAge)
{
    struct Candidate
    {
        juce::File file;
        // Device and inode together identify the file, since inode numbers repeat across file
        // systems and paths may be spelled differently.
        FileId id;
    };
    std::vector<Candidate> candidates;

    const auto now = ::time (nullptr);
    const auto user = ::geteuid();

    // Only the names are read first: in the usual case there is no helper to look at, and the
    // processes are never listed.
    if (auto* dir = opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (const auto* entry = readdir (dir))
        {
            const auto name = juce::String::fromUTF8 (entry->d_name);
            if (! isHelperName (name))
                continue;

            const auto file = folder.getChildFile (name);
            struct stat info {};
            // lstat looks at the entry itself, so a symbolic link fails the regular-file test
            // instead of passing as its target.
            if (lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != user)
                continue;
            // With a 60 second minimum, a file written 45 seconds ago stays; one dated in the
            // future gives a negative age and stays too.
            if (now - info.st_mtime < static_cast<time_t> (minimumAge.count()))
                continue;

            candidates.push_back ({ file, { info.st_dev, info.st_ino } });
        }
        closedir (dir);
    }

    if (candidates.empty())
        return 0;

    // Listed after the candidates are gathered, so a helper started in the meantime still counts
    // as running.
    const auto running = runningPrograms();
    int removed = 0;

    for (const auto& c : candidates)
        if (running.count (c.id) == 0 && ::unlink (c.file.getFullPathName().toRawUTF8()) == 0)
            ++removed;

    return removed;
}
#else
int removeFrom (const juce::File&, std::chrono::seconds) { return 0; }
#endif

void removeFromTemporaryFolder()
{
    removeFrom (juce::File::getSpecialLocation (juce::File::tempDirectory), std::chrono::minutes (1));
}
} // namespace StaleWebHelpers
