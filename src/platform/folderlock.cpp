/*
 * Takes an exclusive flock on the folder of each path and of the file its links resolve to. The
 * constructor opens the folders, drops repeats and those this thread already holds, sorts the rest
 * and waits for each lock in turn. A process-wide list behind a mutex records which thread holds
 * which folder, and nested locks consult it. The destructor removes those entries by thread id and
 * then closes the descriptors, so the object must go on the thread that made it.
 */
#include "platform/folderlock.h"

#include "platform/atomicreplace.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace GAME
{

namespace
{

std::string FolderOf(const std::string& path)
{
    // "a/b" gives "a", "b" gives "." and "/b" gives "/", where the plain substr would be empty.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The folders each thread of the process holds: a second flock of one folder through another
// descriptor would wait for the thread's own first.
struct HeldFolder
{
    unsigned long long device;
    unsigned long long inode;
    std::thread::id holder;
};

std::mutex& HeldFoldersLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<HeldFolder>& HeldFolders()
{
    static std::vector<HeldFolder> folders;
    return folders;
}

// Compares device and inode, not names, so a folder reached by two spellings or through a link is
// still recognised.
bool IsHeldByThisThread(const struct stat& status)
{
    const std::lock_guard<std::mutex> guard(HeldFoldersLock());
    const std::thread::id self = std::this_thread::get_id();
    return std::any_of(HeldFolders().begin(), HeldFolders().end(),
                       [&](const HeldFolder& f)
                       { return f.device == status.st_dev && f.inode == status.st_ino && f.holder == self; });
}

} // namespace

FolderLock::FolderLock(const std::vector<std::string>& paths)
{
    struct Folder
    {
        dev_t device;
        ino_t inode;
        int descriptor;
    };
    std::vector<Folder> folders;
    std::vector<std::string> named;
    for (const std::string& path : paths)
    {
        if (path.empty())
        {
            continue;
        }
        named.push_back(path);
        const std::string resolved = ResolveLastLinks(path);
        if (resolved != path)
        {
            named.push_back(resolved);
        }
    }
    for (const std::string& path : named)
    {
        // A flock belongs to the open file description, so without O_CLOEXEC a program started
        // meanwhile could keep the folder locked after this object has gone.
        const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
        {
            continue;
        }
        // Two locks of one folder through two descriptors would wait for each other.
        struct stat status;
        if (fstat(fd, &status) != 0 ||
            std::any_of(folders.begin(), folders.end(),
                        [&](const Folder& f)
                        { return f.device == status.st_dev && f.inode == status.st_ino; }) ||
            IsHeldByThisThread(status))
        {
            close(fd);
            continue;
        }
        folders.push_back({status.st_dev, status.st_ino, fd});
    }
    // Taken in one order by every holder, so that two holders of the same two folders cannot
    // each wait for the other.
    std::sort(folders.begin(), folders.end(),
              [](const Folder& a, const Folder& b)
              { return std::pair(a.device, a.inode) < std::pair(b.device, b.inode); });
    for (const Folder& folder : folders)
    {
        int locked;
        while ((locked = flock(folder.descriptor, LOCK_EX)) != 0 && errno == EINTR)
        {
        }
        // Left out of mHeld, so the destructor does not close this descriptor a second time.
        if (locked != 0)
        {
            close(folder.descriptor);
            continue;
        }
        mHeld.push_back({folder.device, folder.inode, folder.descriptor});
    }
    // The mutex is taken only after the waits. Held during flock, it would stop another thread's
    // destructor at its own guard, before the close that ends the lock waited for here.
    const std::lock_guard<std::mutex> guard(HeldFoldersLock());
    for (const Held& held : mHeld)
    {
        HeldFolders().push_back({held.device, held.inode, std::this_thread::get_id()});
    }
}

FolderLock::~FolderLock()
{
    {
        const std::lock_guard<std::mutex> guard(HeldFoldersLock());
        std::vector<HeldFolder>& folders = HeldFolders();
        const std::thread::id self = std::this_thread::get_id();
        for (const Held& held : mHeld)
        {
            const auto entry =
                std::find_if(folders.begin(), folders.end(),
                             [&](const HeldFolder& f) {
                                 return f.device == held.device && f.inode == held.inode && f.holder == self;
                             });
            if (entry != folders.end())
            {
                folders.erase(entry);
            }
        }
    }
    // Closing the descriptor ends its lock.
    for (auto held = mHeld.rbegin(); held != mHeld.rend(); ++held)
    {
        close(held->descriptor);
    }
}

} // namespace GAME
