/*
 * Serves file access to streams through callbacks over the engine's file system. Open allocates a
 * handle that holds the file and a read position; seek, read and tell share that position, and
 * close releases both file and handle. Seek, read and tell expect a handle that open stored, while
 * close also accepts null.
 */
#include "audio/soundsystem.h"

#include "engine/engine.h"
#include "io/filesource.h"
#include "io/filesystem.h"

#include <algorithm>
#include <cstring>

namespace GAME
{

namespace
{

struct StreamHandle
{
    File* file;
    uint32_t position;
};

FileSystem* GetEngineFileSystem()
{
    return gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
}

} // namespace

unsigned SoundSystem::StreamOpenCallback(const char* name, void** handle)
{
    FileSystem* files = GetEngineFileSystem();
    if (files == nullptr || name == nullptr || handle == nullptr)
    {
        return 0;
    }
    File* file = files->OpenFile(name, kFileModeRead);
    if (file == nullptr)
    {
        return 0;
    }
    *handle = new StreamHandle{file, 0};
    return 1;
}

void SoundSystem::StreamCloseCallback(void* handle)
{
    StreamHandle* stream = static_cast<StreamHandle*>(handle);
    if (stream == nullptr)
    {
        return;
    }
    if (FileSystem* files = GetEngineFileSystem())
    {
        files->CloseFile(stream->file);
    }
    else
    {
        // With no file system to take the file back, the handle's file is deleted directly.
        delete stream->file;
    }
    delete stream;
}

int SoundSystem::StreamSeekCallback(void* handle, int offset, int origin)
{
    StreamHandle* stream = static_cast<StreamHandle*>(handle);
    const int64_t length = stream->file->GetLength();
    // Signed and 64 bits wide, so a negative offset can pass below zero and be clamped instead of
    // wrapping.
    int64_t position = stream->position;
    switch (origin)
    {
    case 0:
        position = offset;
        break;
    case 1:
        position += offset;
        break;
    case 2:
        // The offset counts backwards: in a 100-byte file, 10 gives position 90.
        position = length - offset;
        break;
    default:
        break;
    }
    // Before the start is the start, as past the end is the end.
    stream->position = uint32_t(std::clamp<int64_t>(position, 0, length));
    return int(stream->position);
}

int SoundSystem::StreamReadCallback(void* handle, void* buffer, unsigned size)
{
    StreamHandle* stream = static_cast<StreamHandle*>(handle);
    const unsigned length = stream->file->GetLength();
    // In a 100-byte file at position 90, a request for 64 bytes gives 10. The inner min keeps the
    // subtraction from wrapping.
    const unsigned count = std::min(size, length - std::min(length, stream->position));
    if (count == 0)
    {
        return 0;
    }
    const void* bytes = stream->file->Lock(stream->position, count);
    if (bytes == nullptr)
    {
        // The position has not moved, so the same read can be tried again.
        return -1;
    }
    std::memcpy(buffer, bytes, count);
    stream->position += count;
    stream->file->Unlock();
    return int(count);
}

long SoundSystem::StreamTellCallback(void* handle)
{
    return long(static_cast<StreamHandle*>(handle)->position);
}

} // namespace GAME
