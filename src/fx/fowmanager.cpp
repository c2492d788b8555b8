#include "fx/fowmanager.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "fx/fogofwar.h"
#include "io/savemanager.h"

#include <lz4.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace GAME
{

// A fog store file: the uncompressed stream's size (u32), then the stream as one LZ4 block
// filling the rest of the file. The stream, little-endian u32s: magic "FOWX", version 1, entry
// count, then per entry the name's length, its bytes (at most 0x100000, no terminator), the
// record's size and its bytes.

namespace
{

constexpr uint32_t kStreamHeader = 12;

uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A save builds the whole stream and its compressed copy, each as large as the store. Freed, two
// blocks that large leave the heap's free top past the allocator's trim threshold, so it goes back
// to the system and the next save faults every page in again, which made a save take four times
// its compression. Kept for the thread, a save after the first writes into pages already there.
// Past kKeptSaveBytes they go with the save that needed them.
struct SaveBuffers
{
    std::vector<uint8_t> stream;
    std::vector<char> block;
};
constexpr size_t kKeptSaveBytes = size_t(64) << 20;

SaveBuffers& ThreadSaveBuffers()
{
    thread_local SaveBuffers buffers;
    return buffers;
}

template <class Buffer> void GrowTo(Buffer& buffer, size_t size)
{
    if (buffer.size() < size)
    {
        buffer.resize(size);
    }
}

} // namespace

FOWManager::~FOWManager()
{
    Reset();
}

void FOWManager::Store(const std::string& name, const uint8_t* data, unsigned size)
{
    LogUncategorised(kLogNormal, "FOWManager::Store %s, %u bytes", name.c_str(), size);
    std::vector<uint8_t>& record = mRecords[name];
    mTotal -= unsigned(record.size());
    record.assign(data, data + (data != nullptr ? size : 0u));
    mTotal += unsigned(record.size());
    mDirty = true;
}

bool FOWManager::Retrieve(const std::string& name, FogOfWar& fog) const
{
    LogUncategorised(kLogNormal, "FOWManager::Retrieve %s", name.c_str());
    const auto found = mRecords.find(name);
    if (found == mRecords.end())
    {
        return false;
    }
    if (!fog.Read(found->second.data(), unsigned(found->second.size())))
    {
        LogRelease(kLogError, "FOWManager: the stored fog of %s is damaged; a fresh grid replaces it",
                   name.c_str());
        return false;
    }
    return true;
}

const std::vector<uint8_t>* FOWManager::FindRecord(const std::string& name) const
{
    const auto found = mRecords.find(name);
    return found != mRecords.end() ? &found->second : nullptr;
}

void FOWManager::Write(const std::string& path, bool cloud) const
{
    LogUncategorised(kLogNormal, "FOWManager::Write %s", path.c_str());
    if (gEngine == nullptr)
    {
        LogRelease(kLogError, "FOWManager: no engine to save %s through", path.c_str());
        return;
    }
    std::vector<uint8_t> file;
    if (!WriteToMemory(file))
    {
        LogRelease(kLogError, "FOWManager: %s was not saved", path.c_str());
        return;
    }
    gEngine->GetSaveManager().AddJob(path, file.data(), uint32_t(file.size()), cloud,
                                     gEngine->GetAtomicCommit());
    mDirty = false;
}

bool FOWManager::Read(const std::string& path, bool cloud)
{
    LogUncategorised(kLogNormal, "FOWManager::Read %s", path.c_str());
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (gEngine == nullptr || !gEngine->GetSaveManager().DirectRead(path, data, size, true, cloud))
    {
        return false;
    }
    const bool read = ReadFromMemory(data, size);
    delete[] data;
    if (!read)
    {
        LogRelease(kLogError, "FOWManager: the fog store %s is damaged", path.c_str());
    }
    return read;
}

bool FOWManager::WriteStream(std::vector<uint8_t>& stream, uint32_t& size) const
{
    // Sized first, so that the buffer grows at most once.
    uint64_t length = kStreamHeader;
    for (const auto& [name, record] : mRecords)
    {
        if (name.size() > kMaxNameLength)
        {
            LogRelease(kLogError, "FOWManager: the name %.64s... is too long for a store file", name.c_str());
            return false;
        }
        length += 8 + name.size() + record.size();
    }
    if (length > kMaxStreamSize)
    {
        LogRelease(kLogError, "FOWManager: a fog stream of %llu bytes is past LZ4's limit",
                   static_cast<unsigned long long>(length));
        return false;
    }
    GrowTo(stream, size_t(length));
    uint8_t* at = stream.data();
    const auto put = [&at](const void* bytes, size_t count)
    {
        // An empty record has no bytes to copy (and may have no buffer).
        if (count > 0)
        {
            std::memcpy(at, bytes, count);
            at += count;
        }
    };
    const auto putU32 = [&put](uint32_t value)
    {
        const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                  uint8_t(value >> 24)};
        put(bytes, 4);
    };
    putU32(kMagic);
    putU32(kVersion);
    putU32(uint32_t(mRecords.size()));
    for (const auto& [name, record] : mRecords)
    {
        putU32(uint32_t(name.size()));
        put(name.data(), name.size());
        putU32(uint32_t(record.size()));
        put(record.data(), record.size());
    }
    size = uint32_t(length);
    return true;
}

bool FOWManager::WriteToMemory(std::vector<uint8_t>& file) const
{
    file.clear();
    SaveBuffers& buffers = ThreadSaveBuffers();
    uint32_t length = 0;
    bool written = WriteStream(buffers.stream, length);
    if (written)
    {
        const int bound = LZ4_compressBound(int(length));
        GrowTo(buffers.block, size_t(bound));
        const int packed = LZ4_compress_fast(reinterpret_cast<const char*>(buffers.stream.data()),
                                             buffers.block.data(), int(length), bound, 1);
        written = packed > 0;
        if (written)
        {
            file.resize(4 + size_t(packed));
            std::memcpy(file.data(), &length, 4);
            std::memcpy(file.data() + 4, buffers.block.data(), size_t(packed));
        }
        else
        {
            LogRelease(kLogError, "FOWManager: a fog stream of %u bytes did not compress", length);
        }
    }
    if (buffers.stream.size() + buffers.block.size() > kKeptSaveBytes)
    {
        buffers = SaveBuffers();
    }
    return written;
}

bool FOWManager::ReadFromMemory(const uint8_t* file, uint32_t size)
{
    if (file == nullptr || size < 4)
    {
        LogRelease(kLogError, "FOWManager: a fog store of %u bytes has no header", size);
        return false;
    }
    const uint32_t length = GetU32(file);
    const uint32_t packed = size - 4;
    // LZ4 expands a block at most about 255 times: a larger claim is damage, not data.
    if (length < kStreamHeader || length > kMaxStreamSize || uint64_t(length) > uint64_t(packed) * 255 ||
        packed > uint32_t(INT32_MAX))
    {
        LogRelease(kLogError, "FOWManager: a fog store claims %u bytes from %u compressed; refused", length,
                   packed);
        return false;
    }
    std::unique_ptr<uint8_t[]> stream(new uint8_t[length]);
    const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(file + 4),
                                        reinterpret_cast<char*>(stream.get()), int(packed), int(length));
    if (got < 0 || uint32_t(got) != length)
    {
        LogRelease(kLogError, "FOWManager: a fog store does not decompress to its %u bytes", length);
        return false;
    }
    return ReadStream(stream.get(), length);
}

bool FOWManager::ReadStream(const uint8_t* stream, uint32_t size)
{
    const uint32_t magic = GetU32(stream);
    const uint32_t version = GetU32(stream + 4);
    if (magic != kMagic || version != kVersion)
    {
        LogRelease(kLogError, "FOWManager: not a fog store (magic 0x%08X, version %u)", magic, version);
        return false;
    }
    const uint32_t count = GetU32(stream + 8);
    uint32_t at = kStreamHeader;
    // Each length is checked against what remains before it is used; offsets stay below size.
    const auto take = [&](uint32_t& value)
    {
        if (size - at < 4)
        {
            return false;
        }
        value = GetU32(stream + at);
        at += 4;
        return true;
    };
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t nameLength = 0;
        if (!take(nameLength) || nameLength > kMaxNameLength || nameLength > size - at)
        {
            LogRelease(kLogError, "FOWManager: fog store entry %u of %u has a bad name; %u kept", i, count,
                       i);
            return false;
        }
        std::string name(reinterpret_cast<const char*>(stream + at), nameLength);
        at += nameLength;
        uint32_t recordSize = 0;
        if (!take(recordSize) || recordSize > size - at)
        {
            LogRelease(kLogError, "FOWManager: the fog of %.64s runs past the store's end; %u of %u kept",
                       name.c_str(), i, count);
            return false;
        }
        const auto [entry, added] = mRecords.try_emplace(std::move(name));
        if (added)
        {
            entry->second.assign(stream + at, stream + at + recordSize);
            mTotal += recordSize;
        }
        at += recordSize;
    }
    return true;
}

void FOWManager::Reset()
{
    LogUncategorised(kLogNormal, "FOWManager::Reset");
    mRecords.clear();
    mTotal = 0;
    mDirty = false;
}

} // namespace GAME
