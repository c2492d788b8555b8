/*
 * Opens a regular file for reading and hands out read-only mmap views of ranges in it. Each view
 * is recorded under its page-aligned start with its full length, which UnmapView and Close need
 * for munmap. Close unmaps whatever views are left, so no pointer from MapView may be used after
 * Close, a new Open or destruction.
 */
#include "io/memorymappedfile.h"

#include "io/pathutils.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME
{

namespace
{

size_t Granularity()
{
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? size_t(size) : 4096;
}

} // namespace

MemoryMappedFile::MemoryMappedFile() = default;

MemoryMappedFile::~MemoryMappedFile()
{
    Close();
}

bool MemoryMappedFile::Open(const std::string& path)
{
    Close();
    struct stat info
    {
    };
    mHandle = OpenRegularFileForRead(path, info);
    if (mHandle < 0)
    {
        return false;
    }
    if (info.st_size == 0)
    {
        Close();
        return false;
    }
    mSize = uint64_t(info.st_size);
    mLength = uint32_t(mSize);
    return true;
}

void MemoryMappedFile::Close()
{
    {
        CriticalSectionLock lock(mViewsLock);
        for (const auto& [view, length] : mViews)
        {
            munmap(const_cast<void*>(view), length);
        }
        mViews.clear();
    }
    if (mHandle >= 0)
    {
        close(mHandle);
    }
    mHandle = -1;
    mLength = 0;
    mSize = 0;
}

// The sum is made in 64 bits so that offset + length cannot wrap. mmap needs a page-aligned file
// offset: with 4096-byte pages, offset 5000 maps from 4096 and returns the view plus 904.
const void* MemoryMappedFile::MapView(unsigned int offset, unsigned int length)
{
    if (mHandle < 0 || length == 0 || uint64_t(offset) + length > mSize)
    {
        return nullptr;
    }
    const size_t granularity = Granularity();
    const size_t lead = offset % granularity;
    void* view = mmap(nullptr, lead + length, PROT_READ, MAP_PRIVATE, mHandle, off_t(offset - lead));
    if (view == MAP_FAILED)
    {
        return nullptr;
    }
    CriticalSectionLock lock(mViewsLock);
    mViews[view] = lead + length;
    return static_cast<const uint8_t*>(view) + lead;
}

// Needs the offset that was given to MapView, since the view's start is worked out from it. An
// unknown pointer is ignored.
void MemoryMappedFile::UnmapView(const void* pointer, unsigned int offset)
{
    if (pointer == nullptr)
    {
        return;
    }
    const void* view = static_cast<const uint8_t*>(pointer) - offset % Granularity();
    CriticalSectionLock lock(mViewsLock);
    auto found = mViews.find(view);
    if (found == mViews.end())
    {
        return;
    }
    munmap(const_cast<void*>(view), found->second);
    mViews.erase(found);
}

} // namespace GAME
