#include "storage/TextFile.h"

#include "storage/UserFolders.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <climits>
 #include <cstdlib>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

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

//==============================================================================
#if ! JUCE_WINDOWS
namespace
{
    // The path with every link and every "." and ".." resolved, or nothing when some part of
    // it is missing or unreadable. Nothing is opened on the way.
    std::optional<juce::String> realPathOf (const juce::String& path)
    {
        char resolved[PATH_MAX];
        if (::realpath (path.toRawUTF8(), resolved) == nullptr)
            return std::nullopt;
        return juce::String::fromUTF8 (resolved);
    }

    struct ScopedDescriptor
    {
        int fd;
        ~ScopedDescriptor() { if (fd >= 0) ::close (fd); }
    };
}

std::optional<juce::MemoryBlock> readSmallFile (const juce::File& file, size_t maxBytes, const juce::File& within)
{
    auto path = file.getFullPathName();
    if (path.isEmpty())
        return std::nullopt;

    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    juce::String folderPrefix;

    if (within != juce::File())
    {
        const auto real = realPathOf (path);
        const auto folder = realPathOf (within.getFullPathName());
        if (! folder)
            return std::nullopt;
        folderPrefix = folder->trimCharactersAtEnd ("/") + "/";
        if (! real || ! real->startsWith (folderPrefix))
            return std::nullopt;

        // The resolved path names no link; one put there since is not followed.
        path = *real;
        flags |= O_NOFOLLOW;
    }

    // Looked at before the open too, so that nothing but a regular file is ever opened
    // (opening a device can have effects of its own); the open descriptor is asked again below.
    struct stat info {};
    if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size < 0
        || (juce::uint64) info.st_size > (juce::uint64) maxBytes)
        return std::nullopt;

    // Without blocking: a FIFO opens at once instead of waiting for a writer, and is then
    // refused as not being a regular file.
    const ScopedDescriptor descriptor { ::open (path.toRawUTF8(), flags) };
    if (descriptor.fd < 0)
        return std::nullopt;

   #if JUCE_LINUX
    // A folder on the way may have been swapped for a link since the path was resolved: what
    // was opened is asked for its own path.
    if (folderPrefix.isNotEmpty())
    {
        const auto opened = realPathOf ("/proc/self/fd/" + juce::String (descriptor.fd));
        if (opened && ! opened->startsWith (folderPrefix))
            return std::nullopt;
    }
   #endif

    if (::fstat (descriptor.fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size < 0
        || (juce::uint64) info.st_size > (juce::uint64) maxBytes)
        return std::nullopt;

    // The file may grow while it is read: one byte more than allowed tells.
    juce::MemoryBlock buffer (maxBytes + 1);
    auto* const bytes = static_cast<char*> (buffer.getData());
    size_t length = 0;
    while (length <= maxBytes)
    {
        const auto got = ::read (descriptor.fd, bytes + length, maxBytes + 1 - length);
        if (got == 0)
            break;
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        length += (size_t) got;
    }

    if (length > maxBytes)
        return std::nullopt;

    buffer.setSize (length);
    return buffer;
}
#else
std::optional<juce::MemoryBlock> readSmallFile (const juce::File& file, size_t maxBytes, const juce::File& within)
{
    if (! file.existsAsFile() || file.isSymbolicLink() || file.getSize() > (juce::int64) maxBytes)
        return std::nullopt;
    if (within != juce::File() && ! file.isAChildOf (within))
        return std::nullopt;

    juce::MemoryBlock block;
    juce::FileInputStream in (file);
    if (! in.openedOk() || in.readIntoMemoryBlock (block, (juce::ssize_t) maxBytes + 1) > maxBytes)
        return std::nullopt;
    return block;
}
#endif

std::optional<juce::String> readSmallTextFile (const juce::File& file, size_t maxBytes, const juce::File& within)
{
    const auto content = readSmallFile (file, maxBytes, within);
    if (! content)
        return std::nullopt;
    return juce::String::createStringFromData (content->getData(), (int) content->getSize());
}
