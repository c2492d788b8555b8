#pragma once
// Values stored so that a saved file cannot be read or edited casually: every stored byte is
// mixed with a running 32-bit key, and the key moves on with each stored byte
// (key ^= table[stored byte]). This is obfuscation, not protection: anyone holding the table and
// the initial key (both live in the game program) reads and forges the stream at will.
//
// Stored forms: a 32-bit value is its four little-endian bytes XOR the key as it was before the
// value; a string is its length as such a value, then each byte XOR the key's low byte at that
// byte. The key after any prefix depends only on the table, the initial key and the stored
// bytes, so a reader started like the writer recovers every value.
#include "engine/core/containers.h"

#include <array>
#include <cstdint>
#include <string>

namespace GAME
{

using CheckedTable = std::array<uint32_t, 256>;

class CheckedWriter
{
public:
    // The table and the initial key are the game program's; the reader must use the same.
    CheckedWriter(const CheckedTable& table, uint32_t initialKey, uint32_t capacity = 256);

    void WriteUInt32(uint32_t value);
    // The length as a 32-bit value, then the mixed bytes.
    void WriteString(const std::string& text);

    const uint8_t* GetData() const { return mBuffer.data(); }
    uint32_t GetSize() const { return mUsed; }
    uint32_t GetKey() const { return mKey; }

private:
    // Doubles the capacity until the request fits.
    void MakeRoom(uint32_t bytes);
    void Store(uint8_t mixed);

    CheckedTable mTable;
    uint32_t mKey;
    mem::vector<uint8_t> mBuffer;
    uint32_t mUsed = 0;
};

// Reads what CheckedWriter wrote. Every length is bounded by the input: a damaged stream yields
// 0 or an empty string and marks the reader failed, and nothing is read after that.
class CheckedReader
{
public:
    // The bytes stay the caller's and must outlive the reader.
    CheckedReader(const void* data, uint32_t size, const CheckedTable& table, uint32_t initialKey);

    // 0 (and failed) when fewer than 4 bytes remain.
    uint32_t ReadUInt32();
    // False, with an empty string, when the stored length runs past the input.
    bool ReadString(std::string& out);

    bool IsFailed() const { return mFailed; }
    uint32_t GetRemaining() const { return mSize - mPosition; }
    uint32_t GetKey() const { return mKey; }

private:
    void Fail(const char* what);

    CheckedTable mTable;
    uint32_t mKey;
    const uint8_t* mData;
    uint32_t mSize;
    uint32_t mPosition = 0;
    bool mFailed = false;
};

} // namespace GAME
