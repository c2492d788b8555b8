/*
 * Writes through the stream's descriptor with pwrite, going on after a short write with the bytes
 * still left.
 */
#include "platform/filewrite.h"

#include <cerrno>
#include <unistd.h>

namespace GAME
{

bool WriteStreamAt(FILE* stream, const void* bytes, size_t size, uint64_t offset)
{
    if (stream == nullptr)
    {
        return false;
    }
    const int handle = fileno(stream);
    const char* at = static_cast<const char*>(bytes);
    while (size > 0)
    {
        const ssize_t written = pwrite(handle, at, size, static_cast<off_t>(offset));
        // Interrupted before any byte was written, so the same range is tried again.
        if (written < 0 && errno == EINTR)
        {
            continue;
        }
        // Zero counts as failure too, since repeating it might never end.
        if (written <= 0)
        {
            return false;
        }
        at += written;
        size -= size_t(written);
        offset += uint64_t(written);
    }
    return true;
}

} // namespace GAME
