#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace test
{
/** Makes a folder unwritable for as long as it lives, even for a user who may write anywhere
    (then the folder is also marked immutable). `unwritable` says whether that worked. */
class UnwritableFolder
{
public:
    explicit UnwritableFolder (const juce::File& f) : folder (f)
    {
        folder.setReadOnly (true);
        if (probeWritable())
            setImmutable (true);
        unwritable = ! probeWritable();
    }

    ~UnwritableFolder()
    {
        setImmutable (false);
        folder.setReadOnly (false);
    }

    UnwritableFolder (const UnwritableFolder&) = delete;
    UnwritableFolder& operator= (const UnwritableFolder&) = delete;

    bool unwritable = false;

private:
    bool probeWritable() const
    {
        const auto probe = folder.getChildFile ("probe");
        const auto ok = probe.create().wasOk();
        probe.deleteFile();
        return ok;
    }

    void setImmutable (bool on) const
    {
        const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return;
        int flags = 0;
        if (::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
        {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ::ioctl (fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close (fd);
    }

    juce::File folder;
};
} // namespace test
