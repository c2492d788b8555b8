/*
 * Makes, hands out and deletes one temporary folder for the process. Get and Remove share its path
 * under one lock, and an empty path means that there is no folder: Get then creates one and Remove
 * does nothing.
 */
#include "world/editortempfolder.h"

#include "engine/core/criticalsection.h"
#include "engine/core/log.h"
#include "io/pathutils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace GAME
{

namespace
{

// The lock and the path are never deleted, so calls made while static objects are destroyed at
// exit still find them.
CriticalSection& FolderLock()
{
    static CriticalSection* const lock = new CriticalSection();
    return *lock;
}

std::string& FolderPath()
{
    static std::string* const path = new std::string();
    return *path;
}

} // namespace

std::string EditorTempFolder::Get()
{
    CriticalSectionLock lock(FolderLock());
    std::string& path = FolderPath();
    if (path.empty())
    {
        // mkdtemp makes the folder exclusively, with mode 0700: no other user can place or
        // read a file in it.
        const std::string pattern = GetTempDirectory() + "engine-levels-XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr)
        {
            LogRelease(kLogError, "Could not make a private folder for temporary levels under %s: %s",
                       GetTempDirectory().c_str(), std::strerror(errno));
            return std::string();
        }
        path.assign(name.data());
        path += '/';
    }
    return path;
}

void EditorTempFolder::Remove()
{
    CriticalSectionLock lock(FolderLock());
    std::string& path = FolderPath();
    if (!path.empty())
    {
        std::error_code error;
        std::filesystem::remove_all(path, error);
        // The path is forgotten even if deletion failed.
        path.clear();
    }
}

} // namespace GAME
