/*
 * Serves a clip's bytes through read, seek and tell, either from a file on disk or from a block of
 * memory. Both sources return a short count near the end and 0 once nothing is left. A file that
 * failed to open stays usable as an object: reads give 0 and seeks fail.
 */
#include "platform/video/theoradatasource.h"

#include <algorithm>
#include <cstring>

namespace GAME
{

TheoraFileDataSource::TheoraFileDataSource(const std::string& fileName) : mFileName(fileName)
{
    mFile = std::fopen(fileName.c_str(), "rb");
    if (mFile == nullptr)
    {
        return;
    }
    if (std::fseek(mFile, 0, SEEK_END) == 0)
    {
        const long end = std::ftell(mFile);
        mSize = end > 0 ? uint64_t(end) : 0;
    }
    // Measuring the size left the position at the end; reading has to begin at the first byte.
    std::fseek(mFile, 0, SEEK_SET);
}

TheoraFileDataSource::~TheoraFileDataSource()
{
    if (mFile != nullptr)
    {
        std::fclose(mFile);
    }
}

int TheoraFileDataSource::Read(void* buffer, int size)
{
    if (mFile == nullptr || size <= 0)
    {
        return 0;
    }
    return int(std::fread(buffer, 1, size_t(size), mFile));
}

bool TheoraFileDataSource::Seek(uint64_t position)
{
    // A position equal to the size is accepted, and the next read then returns 0.
    return mFile != nullptr && position <= mSize && std::fseek(mFile, long(position), SEEK_SET) == 0;
}

uint64_t TheoraFileDataSource::Tell() const
{
    const long at = mFile != nullptr ? std::ftell(mFile) : 0;
    return at > 0 ? uint64_t(at) : 0;
}

TheoraMemoryDataSource::TheoraMemoryDataSource(const void* data, size_t size, const std::string& name)
    : mData(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size), mName(name)
{
}

int TheoraMemoryDataSource::Read(void* buffer, int size)
{
    if (size <= 0)
    {
        return 0;
    }
    // Seek refuses positions past the end and Read advances by at most what remains, which keeps
    // this subtraction from wrapping. With 10 bytes and position 8, a request for 4 copies 2.
    const size_t count = std::min<uint64_t>(uint64_t(size), mData.size() - mPosition);
    if (count > 0)
    {
        std::memcpy(buffer, mData.data() + mPosition, count);
    }
    mPosition += count;
    return int(count);
}

bool TheoraMemoryDataSource::Seek(uint64_t position)
{
    if (position > mData.size())
    {
        return false;
    }
    mPosition = position;
    return true;
}

} // namespace GAME
