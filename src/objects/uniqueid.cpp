/*
 * Turns sixteen random bytes into a 128-bit id, stores and orders such ids, and keeps one shared
 * index from id to entity. A mutex guards the creation and deletion of the index, while a second
 * lock inside it guards each lookup and change. The index holds bare pointers and does not own the
 * entities.
 */
#include "objects/uniqueid.h"

#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "platform/securerandom.h"

#include <mutex>

namespace GAME
{

bool CreateGuidWords(uint32_t (&words)[4])
{
    uint8_t bytes[16];
    if (!GetSecureRandomBytes(bytes, sizeof bytes))
    {
        return false;
    }
    // Only the top four bits change, so a random 0xAB becomes 0x4B; the next line likewise turns
    // 0xFF into 0xBF.
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80); // variant 1
    auto bigEndian = [&](int at) -> uint32_t
    {
        return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) |
               (uint32_t(bytes[at + 2]) << 8) | uint32_t(bytes[at + 3]);
    };
    const uint32_t data1 = bigEndian(0);
    const uint32_t data2 = (uint32_t(bytes[4]) << 8) | bytes[5];
    const uint32_t data3 = (uint32_t(bytes[6]) << 8) | bytes[7];
    words[0] = data1;
    // Bytes 4 to 7 holding 12 34 4B CD give 0x12344BCD.
    words[1] = (data2 << 16) | data3;
    words[2] = bigEndian(8);
    words[3] = bigEndian(12);
    return true;
}

void UniqueId::Write(BinaryWriter& writer) const
{
    for (int word = 3; word >= 0; --word)
    {
        writer.WriteUInt32(mWords[word]);
    }
}

void UniqueId::Read(BinaryReader& reader)
{
    // Must mirror the order in Write, or stored ids come back with their words reversed.
    for (int word = 3; word >= 0; --word)
    {
        mWords[word] = reader.ReadUInt32();
    }
}

bool UniqueId::operator==(const UniqueId& other) const
{
    return mWords[0] == other.mWords[0] && mWords[1] == other.mWords[1] && mWords[2] == other.mWords[2] &&
           mWords[3] == other.mWords[3];
}

// A strict order, false for equal ids, as the map's key comparison requires.
bool UniqueId::operator<(const UniqueId& other) const
{
    for (int word = 0; word < 4; ++word)
    {
        if (mWords[word] != other.mWords[word])
        {
            return mWords[word] < other.mWords[word];
        }
    }
    return false;
}

namespace
{

std::mutex gUniqueIdMapGuard;
UniqueIdMap* gUniqueIdMap = nullptr;

} // namespace

UniqueIdMap* UniqueIdMap::Get()
{
    std::lock_guard<std::mutex> guard(gUniqueIdMapGuard);
    if (gUniqueIdMap == nullptr)
    {
        gUniqueIdMap = new UniqueIdMap;
    }
    return gUniqueIdMap;
}

void UniqueIdMap::Destroy()
{
    std::lock_guard<std::mutex> guard(gUniqueIdMapGuard);
    delete gUniqueIdMap;
    gUniqueIdMap = nullptr;
}

void UniqueIdMap::AddEntity(const UniqueId& id, Entity* entity)
{
    CriticalSectionLock lock(mLock);
    mEntities.emplace(id, entity);
}

void UniqueIdMap::RemoveEntity(const UniqueId& id)
{
    CriticalSectionLock lock(mLock);
    mEntities.erase(id);
}

// The check and the erase share one lock, so no other thread can change the registration between
// them.
void UniqueIdMap::RemoveEntity(const UniqueId& id, const Entity* entity)
{
    CriticalSectionLock lock(mLock);
    const auto found = mEntities.find(id);
    if (found != mEntities.end() && found->second == entity)
    {
        mEntities.erase(found);
    }
}

// The lock covers the lookup alone; it does not keep the returned entity alive.
Entity* UniqueIdMap::GetEntity(const UniqueId& id) const
{
    CriticalSectionLock lock(mLock);
    auto found = mEntities.find(id);
    return found != mEntities.end() ? found->second : nullptr;
}

} // namespace GAME
