/*
 * Implements a lock between processes with one nesting count over two mechanisms: an
 * InterProcessLock on Windows, and a POSIX record lock on a file elsewhere. The first enter
 * acquires the system lock into held, nested ones only raise depth, and the exit that brings depth
 * back to 0 releases it. Both run under section, which guards depth and held.
 */
#include "platform/ProcessLock.h"

#if ! defined(_WIN32)
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace vantrellamp::platform
{
#if defined(_WIN32)
struct ProcessLock::Held
{
    explicit Held (const juce::String& name) : lock (name) {}
    juce::InterProcessLock lock;
};
#else
struct ProcessLock::Held
{
    int handle = -1;
};

namespace
{
juce::File lockFolder()
{
    const juce::File shared ("/var/tmp");
    return shared.isDirectory() ? shared : juce::File ("/tmp");
}

bool setRecordLock (int handle, short type)
{
    // Zero start and length make the record cover the whole file, however long it grows.
    struct flock record {};
    record.l_whence = SEEK_SET;
    record.l_type = type;
    for (;;)
    {
        if (fcntl (handle, F_SETLK, &record) == 0)
            return true;
        // A signal only interrupted the call, so it is repeated; other errors, such as a lock held
        // elsewhere, end the try.
        if (errno != EINTR)
            return false;
    }
}

// One try: the open file, locked, still the one the name stands for; -1 otherwise.
int tryLock (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    const int handle = ::open (path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (handle < 0)
        return -1;
    struct stat opened {}, named {};
    if (setRecordLock (handle, F_WRLCK) && ::fstat (handle, &opened) == 0 && ::stat (path.c_str(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
        return handle;
    // Held elsewhere, or removed by its holder while this waited: the name is tried again.
    ::close (handle);
    return -1;
}
} // namespace
#endif

ProcessLock::ProcessLock (const juce::String& lockName) : name (lockName) {}

ProcessLock::~ProcessLock()
{
    const juce::ScopedLock guard (section);
    if (depth > 0)
    {
        // Drops the nesting to one level, so that the single exit below really releases; section
        // is re-entrant, so exit can take it again.
        depth = 1;
        exit();
    }
}

juce::File ProcessLock::lockFile() const
{
#if defined(_WIN32)
    return {};
#else
    return lockFolder().getChildFile (name);
#endif
}

bool ProcessLock::enter (int timeoutMs)
{
    // Kept during the whole wait: another thread calling this object blocks here until the wait
    // ends.
    const juce::ScopedLock guard (section);
    if (depth > 0)
    {
        ++depth;
        return true;
    }
#if defined(_WIN32)
    auto lock = std::make_unique<Held> (name);
    if (! lock->lock.enter (timeoutMs))
        return false;
    held = std::move (lock);
#else
    // A negative timeout counts as 0, and the deadline is tested after a try, so at least one try
    // is made.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMs);
    const auto file = lockFile();
    for (;;)
    {
        if (const int handle = tryLock (file); handle >= 0)
        {
            held = std::make_unique<Held>();
            held->handle = handle;
            break;
        }
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;
        juce::Thread::sleep (1);
    }
#endif
    depth = 1;
    return true;
}

void ProcessLock::exit()
{
    const juce::ScopedLock guard (section);
    jassert (depth > 0);
    // After two enters the first exit leaves depth at 1 and returns with the system lock still
    // held.
    if (depth == 0 || --depth > 0)
        return;
#if defined(_WIN32)
    held->lock.exit();
#else
    // Removed while still held, so that no other process can be holding this very file.
    (void) lockFile().deleteFile();
    (void) setRecordLock (held->handle, F_UNLCK);
    ::close (held->handle);
#endif
    held.reset();
}
} // namespace vantrellamp::platform
