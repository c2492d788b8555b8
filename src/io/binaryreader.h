#pragma once
// Reads the engine's binary encoding: little-endian integers in their own width, 32-bit
// floats, 32-bit booleans, strings as a 32-bit count and their bytes (wide strings: UTF-16LE
// units), chunks as identifier, payload length, payload. Reads never leave the buffer: a
// fixed-size read past the end yields zero and marks the reader failed.
#include "engine/math/vec3.h"
#include "io/binarystring.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace GAME
{

class UniqueId;

// The 32-bit word at `bytes` (four readable bytes) in host order, which is the stored order: the
// engine runs on little-endian hosts only.
inline uint32_t LoadU32(const uint8_t* bytes)
{
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

class BinaryReader
{
public:
    // Strings longer than this are refused as corrupt.
    static constexpr uint32_t kMaxStringLength = kMaxBinaryStringLength;

    // Over borrowed memory, or over a malloc'd buffer the reader frees when `owned`.
    BinaryReader(const void* data, uint32_t size, bool owned = false);
    ~BinaryReader();
    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;

    // Copies `count` bytes, or zeroes them and fails when fewer remain.
    bool ReadBytes(void* out, uint32_t count);
    // Inline: property streams step over every tag with it.
    bool Skip(uint32_t count)
    {
        if (count > GetRemaining())
        {
            mCursor = mBase + mSize;
            mFailed = true;
            return false;
        }
        mCursor += count;
        return true;
    }
    // Moves to an absolute offset inside the buffer; past the end it fails as Skip does.
    bool SetOffset(uint32_t offset);

    // A trivially copyable value of its own size (integers, floats, plain records).
    template <class T> T Read()
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        ReadBytes(&value, sizeof value);
        return value;
    }
    int8_t ReadInt8() { return Read<int8_t>(); }
    uint8_t ReadUInt8() { return Read<uint8_t>(); }
    int16_t ReadInt16() { return Read<int16_t>(); }
    uint16_t ReadUInt16() { return Read<uint16_t>(); }
    int32_t ReadInt32() { return Read<int32_t>(); }
    uint32_t ReadUInt32() { return Read<uint32_t>(); }
    float ReadFloat() { return Read<float>(); }
    // Any non-zero word is true.
    bool ReadBool() { return Read<uint32_t>() != 0; }
    // x, y, z.
    void ReadVec3(Vec3& v)
    {
        v.x = ReadFloat();
        v.y = ReadFloat();
        v.z = ReadFloat();
    }
    // Word 0 first, as BinaryWriter::WriteUniqueId stores it.
    void ReadUniqueId(UniqueId& id);

    // False, output unchanged, when the count is above kMaxStringLength or past the end;
    // the count word is consumed either way.
    bool ReadString(std::string& out);
    bool ReadWideString(std::wstring& out);

    const uint8_t* GetBuffer() const { return mBase; }
    const uint8_t* GetCursor() const { return mCursor; }
    uint32_t GetSize() const { return mSize; }
    uint32_t GetOffset() const { return uint32_t(mCursor - mBase); }
    uint32_t GetRemaining() const { return mSize - GetOffset(); }
    // A fixed-size read ran past the end.
    bool HasFailed() const { return mFailed; }

private:
    const uint8_t* mBase;
    const uint8_t* mCursor;
    uint32_t mSize;
    bool mOwned;
    bool mFailed = false;
};

} // namespace GAME
