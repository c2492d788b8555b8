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
// writes went before.
class FolderLock
{
public:
    explicit FolderLock(const std::vector<std::string>& paths);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    std::vector<int> mDescriptors;
};

} // namespace GAME
