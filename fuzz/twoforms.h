#pragma once
// Records that come in two byte forms, a save form and a replication form, fuzzed and seeded
// through one target: the first byte chooses the form (even: save, odd: replication).
#include "io/binaryreader.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/packettype.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace GAME::fuzz
{

// Hands the bytes after the first to the save reader or, behind a zeroed packet header, to the
// replication reader; returns what the reader returned.
template <class Save, class Replicate>
bool ReadEitherForm(const uint8_t* data, size_t size, Save&& save, Replicate&& replicate)
{
    if ((data[0] & 1) != 0)
    {
        std::vector<uint8_t> wire(NetPacketHeader::Size(), 0);
        wire.insert(wire.end(), data + 1, data + size);
        NetPacket packet(kChatPacket);
        NetPacketInBuffer in(packet.GetHeader(), wire.data(), int32_t(wire.size()));
        return replicate(in);
    }
    BinaryReader reader(data + 1, uint32_t(size - 1));
    return save(reader);
}

// Writes seeds "<prefix>_<n>" into a folder: the form's selector byte, then the record.
class TwoFormSeeds
{
public:
    TwoFormSeeds(const std::filesystem::path& folder, std::string prefix)
        : mFolder(folder), mPrefix(std::move(prefix))
    {
        std::filesystem::create_directories(mFolder);
    }
    void Save(const uint8_t* bytes, size_t size) { Put(0, bytes, size); }
    void Replication(const uint8_t* bytes, size_t size) { Put(1, bytes, size); }

private:
    void Put(char selector, const uint8_t* bytes, size_t size)
    {
        std::ofstream file(mFolder / (mPrefix + "_" + std::to_string(mIndex++)), std::ios::binary);
        file.put(selector);
        file.write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
    }

    std::filesystem::path mFolder;
    std::string mPrefix;
    int mIndex = 0;
};

} // namespace GAME::fuzz
