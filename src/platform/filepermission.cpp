/*
 * Adds the owner's read and write bits to a file's mode, calling chmod only when one is missing.
 */
#include "platform/filepermission.h"

#include <sys/stat.h>

namespace GAME
{

bool MakeFileOwnerWritable(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
    {
        return false;
    }
    // The mask drops the file type bits: 0100444 becomes 0644.
    const mode_t wanted = (info.st_mode & 07777) | S_IRUSR | S_IWUSR;
    if (wanted == (info.st_mode & 07777))
    {
        return true;
    }
    return chmod(path.c_str(), wanted) == 0;
}

} // namespace GAME
