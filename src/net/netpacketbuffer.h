#pragma once
// The two serialisers every packet payload passes through. Values follow each other without
// gaps, little-endian: 32-bit values in 4 bytes, bools in 1 (any non-zero byte reads true), a
// Vec3 as three floats, a Name as its 32-bit digest, a 16-bit value as its low 16 bits, a
// text as a u32 length and its bytes, a wide text as a u32 count of UTF-16LE units and the
// units, an IPVNetworkAddress as its 128 storage bytes, a WorldVec3 as an i32 region
// index (-1: none) and x, y, z, a WorldCoords as its origin then its three axes.
//
// A SmartObjectId is its u32 object id and a presence byte; when the byte is 1 the entity's
// creation data follows: its record file (a text, lower case, '/'), its WorldCoords, a motion
// byte (then a Vec3 when 1), and what the entity's WriteReplicationData appended. A
// SmartObjectIdList is a u32 count and its ids.
#include "engine/math/vec3.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace GAME
{

class IPVNetworkAddress;
class Name;
class NetPacket;
class NetPacketHeader;
class SmartObjectId;
class SmartObjectIdList;
struct WorldCoords;
struct WorldVec3;

// Whether a record name read from a peer may be looked up: named as AddFileName writes it,
// with no absolute path, parent step, drive or control bytes.
bool IsRecordName(const std::string& name);

// Four-byte values: integers and floats.
template <class T>
concept NetWord = std::is_arithmetic_v<T> && sizeof(T) == 4;

class NetPacketOutBuffer
{
public:
    explicit NetPacketOutBuffer(NetPacket& packet) : mPacket(&packet) {}

    template <NetWord T> void Add(T value) { AddBytes(&value, 4); }
    void Add(const char* byte) { AddBytes(byte, 1); }
    void Add(const bool* value);
    void Add(const Name* name);
    void Add16Bit(uint32_t value);
    void Add16Bit(int32_t value);
    void Add(const std::string& text) { AddRaw(text); }
    void Add(const std::wstring& text);
    void Add(const IPVNetworkAddress* address);
    void Add(const Vec3& value) { AddBytes(&value, sizeof value); }
    // The region's index in the world's list: -1 (and a zero position) without a region.
    void Add(const WorldVec3* value);
    void Add(const WorldCoords* value);
    // The id, and the creation data of its entity when it is marked for replication and a live
    // entity holds the id.
    void Add(const SmartObjectId* id);
    void Add(const SmartObjectIdList& list);
    // A u32 count, then the bytes.
    void AddByteList(const std::vector<uint8_t>& list);
    // A u32 count, then the values.
    void AddNumberList(const std::vector<uint32_t>& list);
    void AddRaw(const std::string& text);
    // As AddRaw, with '\' made '/' and every byte lower case.
    void AddFileName(const std::string& fileName);
    void AddBytes(const void* data, uint32_t length);

    // Sizes the header, puts the header and the payload into the packet's out buffer and
    // returns the packet's size; 0 (nothing built) when it exceeds the 16-bit size field.
    uint32_t Done(bool flag);
    const std::vector<uint8_t>& GetPayload() const { return mPayload; }

private:
    NetPacket* mPacket;
    std::vector<uint8_t> mPayload;
};

// A read cursor over received bytes. Every read is checked against the end: a read past it
// yields zeros and marks the buffer failed, and every later read fails as well.
class NetPacketInBuffer
{
public:
    // Texts longer than this are refused.
    static constexpr uint32_t kMaxTextLength = 0x10000;
    // Lists with more ids than this are refused.
    static constexpr uint32_t kMaxListLength = 4096;

    // Reads the 16-byte header into `header` and starts after it; fewer bytes fail the buffer.
    NetPacketInBuffer(NetPacketHeader& header, const uint8_t* bytes, int32_t length);

    template <NetWord T> void Remove(T* value) { RemoveBytes(value, 4); }
    void Remove(char* byte) { RemoveBytes(byte, 1); }
    void Remove(bool* value);
    void Remove(Name* name);
    // 0xFFFF (the 16-bit "none") widens to 0xFFFFFFFF; every other value is zero-extended.
    void Remove16Bit(uint32_t* value);
    // Sign-extended.
    void Remove16Bit(int32_t* value);
    bool Remove(std::string* text) { return RemoveRaw(*text); }
    // False (the text cleared, the buffer failed) for a count above kMaxTextLength or past the end.
    bool Remove(std::wstring* text);
    // The 128 bytes; the infrastructure stays what it was.
    void Remove(IPVNetworkAddress* address);
    void Remove(Vec3* value) { RemoveBytes(value, sizeof *value); }
    // Unchanged (the bytes still consumed) without an engine or for index -1; a region index
    // outside the world's list gives a null region.
    void Remove(WorldVec3* value);
    void Remove(WorldCoords* value);
    // Reads the id and, when present, creates the entity half-way for FinishReplication.
    // Creation data that cannot be accepted fails the buffer, since its length is unknown.
    void Remove(SmartObjectId* id);
    // The ids are appended to the list.
    void Remove(SmartObjectIdList& list);
    // False (the text cleared, the buffer failed) for a length above kMaxTextLength or past the end.
    bool RemoveRaw(std::string& text);
    // Appends to the list; false (the list unchanged, the buffer failed) for a count whose
    // elements the remaining bytes cannot hold.
    bool RemoveByteList(std::vector<uint8_t>& list);
    bool RemoveNumberList(std::vector<uint32_t>& list);
    bool RemoveBytes(void* out, uint32_t length);

    // The host the bytes came from, as the receiving connection reported it; -1 when unknown.
    int32_t GetSenderHostID() const;
    uint32_t GetRemaining() const { return uint32_t(mEnd - mPosition); }
    bool HasFailed() const { return mFailed; }
    void Fail() { mFailed = true; }

private:
    const uint8_t* mPosition;
    const uint8_t* mEnd;
    NetPacketHeader* mHeader;
    bool mFailed = false;
};

} // namespace GAME
