// Skeletal poses from outside bytes, through the save reader (first byte even) or the
// replication reader (odd): whatever the count claims, the read stays inside the bytes, a
// refusal leaves the pose as it was, and an accepted pose can be looked up, blended and
// written back.
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "mesh/skeletalpose.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/packettype.h"
#include "twoforms.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace GAME;

namespace
{

std::vector<uint8_t> Saved(const SkeletalPose& pose)
{
    BinaryWriter writer;
    pose.WriteData(writer, true);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
    {
        return 0;
    }
    SkeletalPose pose;
    pose.SetBone(Name::Create("root"), SkeletalPose::affineIdentity);
    const std::vector<uint8_t> before = Saved(pose);

    const bool read = fuzz::ReadEitherForm(
        data, size, [&pose](BinaryReader& reader) { return pose.ReadData(reader); },
        [&pose](NetPacketInBuffer& in) { return pose.ReadReplicationData(in); });
    if (!read)
    {
        if (Saved(pose) != before)
        {
            std::abort();
        }
        return 0;
    }
    pose.GetBoneCoords(Name::Create("root"));
    SkeletalPose other;
    other.Blend(pose, 0.5f);
    other.Add(pose);
    NetPacket packet(kChatPacket);
    NetPacketOutBuffer out(packet);
    other.WriteReplicationData(out);
    Saved(other);
    return 0;
}
