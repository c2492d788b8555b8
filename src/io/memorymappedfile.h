#pragma once
// A read-only mapping of a whole file; callers map and unmap views of the parts they need.
#include "engine/core/criticalsection.h"

#include <cstdint>
#include <map>
#include <string>

namespace GAME
{

class MemoryMappedFile
{
public:
    MemoryMappedFile();
    virtual ~MemoryMappedFile();
    MemoryMappedFile(const MemoryMappedFile&) = delete;
    MemoryMappedFile& operator=(const MemoryMappedFile&) = delete;

    // False (and closed) when the file cannot be opened or is empty.
    bool Open(const std::string& path);
    void Close();
    unsigned int GetLength() const { return mLength; }
    // `length` bytes at `offset`, or null when the range is not inside the file.
    // Several views may be mapped at once; each is unmapped once with UnmapView.
    const void* MapView(unsigned int offset, unsigned int length);
    void UnmapView(const void* pointer, unsigned int offset);

private:
    int mHandle = -1;
    unsigned int mLength = 0;
    uint64_t mSize = 0;
    // The system needs each view's length to unmap it.
    CriticalSection mViewsLock;
    std::map<const void*, size_t> mViews;
};

} // namespace GAME
