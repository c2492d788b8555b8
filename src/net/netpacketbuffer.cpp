/*
 * Turns packet fields into payload bytes and reads them back from received ones. The writer
 * gathers bytes in a vector until Done puts the header in front and fills the packet's out buffer.
 * The reader moves a cursor whose failure, once set, stays set, so a caller may read many fields
 * and check once. Nothing on the wire marks where a field begins, so a writer and its reader must
 * change together. Reading an object id can build an entity from a peer's bytes, which is why
 * sender, name and record are checked first.
 */
#include "net/netpacketbuffer.h"

#include "engine/core/log.h"
#include "engine/core/name.h"
#include "engine/core/ratelimitedlog.h"
#include "engine/core/widetext.h"
#include "engine/engine.h"
#include "engine/worldcoords.h"
#include "io/filesystem.h"
#include "net/netpacket.h"
#include "net/networkaddress.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "objects/smartobjectid.h"
#include "world/world.h"

#include <algorithm>
#include <cstring>

namespace GAME
{

namespace
{

// The server is host 0; it may create objects for any host.
constexpr int32_t kServerHostId = 0;
// The smallest SmartObjectId on the wire: its id and the presence byte.
constexpr uint32_t kMinIdBytes = 5;
constexpr size_t kMaxRecordNameLength = 260;

// A peer's bytes cause these refusals, so each kind is written within limits.
RateLimitedLogs& Refusals()
{
    static RateLimitedLogs logs;
    return logs;
}

World* PacketWorld()
{
    return gEngine != nullptr ? gEngine->GetWorld() : nullptr;
}

// Only the server, or the host that made the id, may have the receiver create it.
bool SenderMayCreate(uint32_t id, int32_t sender)
{
    // The top four bits of an id name the host that made it: 0x30000005 gives 3, so sender 3
    // passes and sender 2 does not, while the server passes with any id.
    return sender == kServerHostId || (sender > 0 && uint32_t(sender) == (id >> 28));
}

} // namespace

bool IsRecordName(const std::string& name)
{
    if (name.empty() || name.size() > kMaxRecordNameLength || name.front() == '/' ||
        name.find("..") != std::string::npos)
    {
        return false;
    }
    // The cast matters where char is signed: byte 0xE9 would be negative, thus below 0x20, and a
    // name with such a letter would be refused.
    return std::none_of(
        name.begin(), name.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == ':' || c == '\\' || c == 0x7F; });
}

void NetPacketOutBuffer::AddBytes(const void* data, uint32_t length)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    mPayload.insert(mPayload.end(), bytes, bytes + length);
}

void NetPacketOutBuffer::Add(const bool* value)
{
    const uint8_t byte = *value ? 1 : 0;
    AddBytes(&byte, 1);
}

void NetPacketOutBuffer::Add(const Name* name)
{
    Add(name->GetDigest());
}

void NetPacketOutBuffer::Add16Bit(uint32_t value)
{
    // Only the low 16 bits go out: 70000 is written as 4464, and 0xFFFFFFFF as 0xFFFF, which the
    // unsigned reader widens back.
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    AddBytes(bytes, 2);
}

void NetPacketOutBuffer::Add16Bit(int32_t value)
{
    Add16Bit(uint32_t(value));
}

void NetPacketOutBuffer::Add(const std::wstring& text)
{
    const std::string units = WideToUtf16LE(text);
    // Counted after the conversion, because a character beyond 0xFFFF becomes two units and the
    // reader finds the end by units.
    Add(uint32_t(units.size() / 2));
    AddBytes(units.data(), uint32_t(units.size()));
}

void NetPacketOutBuffer::Add(const IPVNetworkAddress* address)
{
    AddBytes(address->GetAddressAsSockAddr()->bytes, sizeof(IPVNetworkAddress::ipv_storage));
}

void NetPacketOutBuffer::Add(const WorldVec3* value)
{
    World* world = PacketWorld();
    // Without a world the index is -1 too, and the reader then drops the position. The 16 bytes
    // are written in every case, so the fields behind keep their place.
    const int32_t index =
        value->region != nullptr && world != nullptr ? world->GetRegionIndex(value->region) : -1;
    Add(index);
    const Vec3 position = value->region != nullptr ? value->position : Vec3();
    Add(position);
}

void NetPacketOutBuffer::Add(const WorldCoords* value)
{
    Add(&value->origin);
    Add(value->xAxis);
    Add(value->yAxis);
    Add(value->zAxis);
}

void NetPacketOutBuffer::Add(const SmartObjectId* id)
{
    Add(id->GetId());
    Entity* entity = id->ShouldReplicate() ? ObjectManager::Get()->GetObject<Entity>(id->GetId()) : nullptr;
    const bool present = entity != nullptr;
    Add(&present);
    if (!present)
    {
        return;
    }
    AddFileName(entity->GetObjectName());
    const WorldCoords coords = entity->GetCoords();
    Add(&coords);
    const bool moving = entity->GetPhysicsSimulation() == kPhysicsDynamic;
    Add(&moving);
    if (moving)
    {
        Add(entity->GetMotion());
    }
    // Goes last and carries no length: the entity's ReadReplicationData has to consume exactly
    // what is written here, or whatever follows this id is read from the wrong place.
    entity->WriteReplicationData(*this);
}

void NetPacketOutBuffer::Add(const SmartObjectIdList& list)
{
    Add(uint32_t(list.Size()));
    for (size_t i = 0; i < list.Size(); ++i)
    {
        Add(list[i]);
    }
}

void NetPacketOutBuffer::AddRaw(const std::string& text)
{
    Add(uint32_t(text.size()));
    AddBytes(text.data(), uint32_t(text.size()));
}

void NetPacketOutBuffer::AddByteList(const std::vector<uint8_t>& list)
{
    Add(uint32_t(list.size()));
    AddBytes(list.data(), uint32_t(list.size()));
}

void NetPacketOutBuffer::AddNumberList(const std::vector<uint32_t>& list)
{
    Add(uint32_t(list.size()));
    for (const uint32_t value : list)
    {
        Add(value);
    }
}

void NetPacketOutBuffer::AddFileName(const std::string& fileName)
{
    std::string name = fileName;
    NormalizeFileName(name);
    AddRaw(name);
}

uint32_t NetPacketOutBuffer::Done(bool flag)
{
    // Summed in 64 bits and held against the u16 size field: 65519 payload bytes make 65535 and
    // pass; one more is refused, with the packet's header and out buffer left as they were.
    const uint64_t size = uint64_t(mPayload.size()) + NetPacketHeader::Size();
    if (size > 0xFFFF)
    {
        LogRelease(kLogError, "Packet of type %d is %llu bytes, more than a packet can carry; not sent.",
                   int(mPacket->GetType()), static_cast<unsigned long long>(size));
        return 0;
    }
    NetPacketHeader& header = mPacket->GetHeader();
    // The size has to be in the header before Serialize turns it into bytes.
    header.size = int32_t(size);
    mPacket->CreateOutBuffer(uint32_t(size));
    uint8_t* out = const_cast<uint8_t*>(mPacket->GetOutBuffer());
    memcpy(out, header.Serialize(flag), NetPacketHeader::Size());
    if (!mPayload.empty())
    {
        memcpy(out + NetPacketHeader::Size(), mPayload.data(), mPayload.size());
    }
    return uint32_t(size);
}

// Null bytes or a length of zero or less give an empty range, so the header read fails and the
// caller's header keeps its values. The header is held by pointer and must outlive this buffer.
NetPacketInBuffer::NetPacketInBuffer(NetPacketHeader& header, const uint8_t* bytes, int32_t length)
    : mPosition(bytes), mEnd(bytes + (bytes != nullptr && length > 0 ? length : 0)), mHeader(&header)
{
    uint8_t wire[16];
    if (RemoveBytes(wire, sizeof wire))
    {
        header.Deserialize(wire);
    }
}

int32_t NetPacketInBuffer::GetSenderHostID() const
{
    return mHeader->senderHostId;
}

bool NetPacketInBuffer::RemoveBytes(void* out, uint32_t length)
{
    // A failed read leaves the cursor in place and blocks the later ones: with three bytes left, a
    // four-byte read fails, and so does a one-byte read after it, which would otherwise take a
    // byte of the wrong field.
    if (mFailed || length > GetRemaining())
    {
        mFailed = true;
        memset(out, 0, length);
        return false;
    }
    if (length > 0)
    {
        memcpy(out, mPosition, length);
        mPosition += length;
    }
    return true;
}

void NetPacketInBuffer::Remove(bool* value)
{
    uint8_t byte = 0;
    RemoveBytes(&byte, 1);
    *value = byte != 0;
}

void NetPacketInBuffer::Remove(Name* name)
{
    uint32_t digest = 0;
    Remove(&digest);
    name->SetDigest(digest);
}

void NetPacketInBuffer::Remove16Bit(uint32_t* value)
{
    uint8_t bytes[2];
    RemoveBytes(bytes, 2);
    const uint32_t low = uint32_t(bytes[0] | bytes[1] << 8);
    *value = low == 0xFFFF ? 0xFFFFFFFFu : low;
}

void NetPacketInBuffer::Remove16Bit(int32_t* value)
{
    uint8_t bytes[2];
    RemoveBytes(bytes, 2);
    *value = int16_t(uint16_t(bytes[0] | bytes[1] << 8));
}

bool NetPacketInBuffer::Remove(std::wstring* text)
{
    text->clear();
    uint32_t count = 0;
    Remove(&count);
    // Checked before the conversion, which reads straight from the cursor and not through
    // RemoveBytes: a count of 10 needs 20 bytes left.
    if (mFailed || count > kMaxTextLength || uint64_t(count) * 2 > GetRemaining())
    {
        mFailed = true;
        return false;
    }
    *text = Utf16LEToWide(mPosition, size_t(count) * 2);
    mPosition += size_t(count) * 2;
    return true;
}

void NetPacketInBuffer::Remove(IPVNetworkAddress* address)
{
    RemoveBytes(address->GetAddressAsSockAddr()->bytes, sizeof(IPVNetworkAddress::ipv_storage));
}

void NetPacketInBuffer::Remove(WorldVec3* value)
{
    int32_t index = -1;
    Vec3 position;
    // Both parts are read before any test, so the cursor passes the 16 bytes even when the value
    // is left unchanged.
    Remove(&index);
    Remove(&position);
    World* world = PacketWorld();
    if (mFailed || world == nullptr || index == -1)
    {
        return;
    }
    const mem::vector<Region*>& regions = world->GetRegions();
    value->region = index >= 0 && size_t(index) < regions.size() ? regions[size_t(index)] : nullptr;
    value->position = position;
}

void NetPacketInBuffer::Remove(WorldCoords* value)
{
    Remove(&value->origin);
    Remove(&value->xAxis);
    Remove(&value->yAxis);
    Remove(&value->zAxis);
}

bool NetPacketInBuffer::RemoveRaw(std::string& text)
{
    text.clear();
    uint32_t length = 0;
    Remove(&length);
    if (mFailed || length > kMaxTextLength || length > GetRemaining())
    {
        mFailed = true;
        return false;
    }
    text.assign(reinterpret_cast<const char*>(mPosition), length);
    mPosition += length;
    return true;
}

bool NetPacketInBuffer::RemoveByteList(std::vector<uint8_t>& list)
{
    uint32_t count = 0;
    Remove(&count);
    if (mFailed || count > GetRemaining())
    {
        mFailed = true;
        return false;
    }
    list.insert(list.end(), mPosition, mPosition + count);
    mPosition += count;
    return true;
}

bool NetPacketInBuffer::RemoveNumberList(std::vector<uint32_t>& list)
{
    uint32_t count = 0;
    Remove(&count);
    // The product needs 64 bits: a count of 0x40000001 would wrap to 4 in 32 bits and could pass,
    // and the reserve below would ask for over a billion values.
    if (mFailed || uint64_t(count) * 4 > GetRemaining())
    {
        mFailed = true;
        return false;
    }
    list.reserve(list.size() + count);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t value = 0;
        Remove(&value);
        list.push_back(value);
    }
    return true;
}

void NetPacketInBuffer::Remove(SmartObjectId* id)
{
    uint32_t objectId = 0;
    bool present = false;
    Remove(&objectId);
    Remove(&present);
    *id = objectId;
    id->MarkForReplication(present);
    if (!present || mFailed)
    {
        return;
    }
    // Set before the checks, so each early return below leaves the id marked as not replicated;
    // only the end of the method turns it true.
    id->SetReplicationResult(false);
    RateLimitedLogs& refusals = Refusals();
    std::string name;
    if (!RemoveRaw(name))
    {
        refusals.Write(kLogError, "Replicated object %u has an unreadable record name; packet refused.",
                       objectId);
        return;
    }
    const int32_t sender = GetSenderHostID();
    if (sender < 0)
    {
        refusals.Write(kLogError, "Replicated entity %s (id %u) from an unknown host refused.",
                       RateLimitedLog::Quote(name).c_str(), objectId);
        Fail();
        return;
    }
    if (!SenderMayCreate(objectId, sender))
    {
        refusals.Write(kLogError,
                       "Replicated entity %s (id %u) belongs to host %u, not to its sender %d; refused.",
                       RateLimitedLog::Quote(name).c_str(), objectId, objectId >> 28, int(sender));
        Fail();
        return;
    }
    if (objectId == 0 || !IsRecordName(name))
    {
        refusals.Write(kLogError, "Replicated entity \"%s\" (id %u) does not name a record; refused.",
                       RateLimitedLog::Quote(name).c_str(), objectId);
        Fail();
        return;
    }
    // The peer chose the name: only a record the database holds reaches the record cache.
    ObjectManager* objects = ObjectManager::Get();
    Object* object =
        objects->GetTableDepot().HasRecord(name) ? objects->CreateObjectFromFilePartial(name) : nullptr;
    Entity* entity = DynamicCast<Entity>(object);
    if (entity == nullptr)
    {
        // Reached with null or with an object that is no Entity; the second must be freed here,
        // and deleting null does nothing.
        delete object;
        refusals.Write(kLogError, "Error creating entity (%s) in NetworkPacketSerializer",
                       RateLimitedLog::Quote(name).c_str());
        // The entity's data cannot be skipped without the entity.
        Fail();
        return;
    }
    id->SetPendingObject(entity);
    WorldCoords coords;
    bool moving = false;
    Vec3 motion;
    Remove(&coords);
    Remove(&moving);
    if (moving)
    {
        Remove(&motion);
    }
    entity->ReadReplicationData(*this);
    // One test serves for all the reads above, since a failure in any of them sticks, including
    // one the entity's own reader raised with Fail.
    if (mFailed)
    {
        refusals.Write(kLogError, "Replicated entity %s (id %u) is cut short; refused.",
                       RateLimitedLog::Quote(name).c_str(), objectId);
        id->SetPendingObject(nullptr);
        return;
    }
    id->SetSpawnCoords(coords);
    id->SetMotion(moving, motion);
    id->SetReplicationResult(true);
}

void NetPacketInBuffer::Remove(SmartObjectIdList& list)
{
    uint32_t count = 0;
    Remove(&count);
    // An id takes at least five bytes, so 100 ids need 500. Testing this first keeps a short
    // packet from making the list create thousands of ids.
    if (mFailed || count > kMaxListLength || uint64_t(count) * kMinIdBytes > GetRemaining())
    {
        Refusals().Write(kLogError, "Object list of %u ids does not fit the packet; refused.", count);
        Fail();
        return;
    }
    // The id that fails is still added and ends the loop, so after a failure the list may hold
    // fewer ids than the count; check HasFailed before using it.
    for (uint32_t i = 0; i < count && !mFailed; ++i)
    {
        SmartObjectId* id = list.CreateId();
        Remove(id);
        list.AddId(id);
    }
}

} // namespace GAME
