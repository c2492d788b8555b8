// A mesh instance's saved state (first byte even) or a peer's replication record (odd): the pose
// count and both boxes stay inside the bytes, a refused record leaves the instance as it was, and
// an accepted one can be written back and bounded.
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "mesh/graphicsmeshinstance.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/packettype.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace GAME;

namespace
{

std::vector<uint8_t> Saved(const GraphicsMeshInstance& instance)
{
    BinaryWriter writer;
    instance.SaveState(writer);
    std::vector<uint8_t> bytes(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
    const ABBox& box = instance.GetRegionSpaceABBox();
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&box);
    bytes.insert(bytes.end(), raw, raw + sizeof box);
    bytes.push_back(instance.boxRestored ? 1 : 0);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
    {
        return 0;
    }
    const bool replication = (data[0] & 1) != 0;
    GraphicsMeshInstance instance;
    instance.skeletalPose.SetBone(Name::Create("root"), SkeletalPose::affineIdentity);
    instance.SetUnloadedBoundingBoxExtents(2.0f);
    instance.UpdateBoundingBox(false);
    const std::vector<uint8_t> before = Saved(instance);

    bool read = false;
    if (replication)
    {
        // The in-buffer starts after a packet header.
        std::vector<uint8_t> wire(NetPacketHeader::Size(), 0);
        wire.insert(wire.end(), data + 1, data + size);
        NetPacket packet(kChatPacket);
        NetPacketInBuffer in(packet.GetHeader(), wire.data(), int32_t(wire.size()));
        read = instance.ReadReplicationData(in);
    }
    else
    {
        BinaryReader reader(data + 1, uint32_t(size - 1));
        read = instance.RestoreState(reader);
    }
    if (!read)
    {
        if (Saved(instance) != before)
        {
            std::abort();
        }
        return 0;
    }
    NetPacket packet(kChatPacket);
    NetPacketOutBuffer out(packet);
    instance.WriteReplicationData(out);
    instance.SetObjectToRegionCoords(Coords::Identity());
    Saved(instance);
    return 0;
}
