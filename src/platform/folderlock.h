#pragma once
#include <string>
#include <vector>

namespace GAME
{

// Makes what a writer does with the files at some paths (look at them, then replace them) one
// step with respect to every other holder for any of their folders, in this process or another
// on the machine: an exclusive advisory lock (flock) on each folder, waited for while another
// holds it, kept until the object goes. The folder is what writers of files beside each other
// share and what no rename over them replaces, so no file of ours is added beside the user's.
// A folder that cannot be opened, or whose file system keeps no locks, is gone on without, as
// writes went before. A thread that already holds a folder's lock (a save that writes through
// another's write) holds it on: the nested holder takes nothing and gives nothing back. The folder
// a path's last links name is held with the path's own, as a replacement writes there.
class FolderLock
{
public:
    explicit FolderLock(const std::vector<std::string>& paths);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    struct Held
    {
        unsigned long long device;
        unsigned long long inode;
        int descriptor;
    };
    std::vector<Held> mHeld;
};

} // namespace GAME
