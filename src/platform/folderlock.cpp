#include "platform/folderlock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace GAME
{

namespace
{

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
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
    for (const std::string& path : paths)
    {
        if (path.empty())
        {
            continue;
        }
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
                        { return f.device == status.st_dev && f.inode == status.st_ino; }))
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
        if (locked != 0)
        {
            close(folder.descriptor);
            continue;
        }
        mDescriptors.push_back(folder.descriptor);
    }
}

FolderLock::~FolderLock()
{
    // Closing the descriptor ends its lock.
    for (auto fd = mDescriptors.rbegin(); fd != mDescriptors.rend(); ++fd)
    {
        close(*fd);
    }
}

} // namespace GAME
