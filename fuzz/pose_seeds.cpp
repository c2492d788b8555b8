// Seeds for the pose readers: poses of a few sizes written by the pose's own writers, the save
// form long and short behind an even first byte, the replication form behind an odd one.
#include "mesh/skeletalpose.h"

#include "io/binarywriter.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/packettype.h"
#include "twoforms.h"

#include <cmath>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

SkeletalPose Skeleton(int bones)
{
    SkeletalPose pose;
    for (int i = 0; i < bones; ++i)
    {
        const float angle = 0.3f * float(i);
        SkeletalPose::AffineParts parts = SkeletalPose::affineIdentity;
        parts.translation = Vec3(float(i), 0.5f * float(i), -1.0f);
        parts.rotation = Quat(0, std::sin(angle), 0, std::cos(angle));
        parts.scale = Vec3(1, 1 + 0.1f * float(i), 1);
        pose.SetBone(Name::Create(("bone" + std::to_string(i)).c_str()), parts);
    }
    return pose;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        return 2;
    }
    fuzz::TwoFormSeeds seeds(argv[1], "pose");
    for (const int bones : {0, 1, 5, 40})
    {
        const SkeletalPose pose = Skeleton(bones);
        for (const bool full : {true, false})
        {
            BinaryWriter writer;
            pose.WriteData(writer, full);
            seeds.Save(writer.GetBuffer(), writer.GetLength());
        }
        NetPacket packet(kChatPacket);
        NetPacketOutBuffer out(packet);
        pose.WriteReplicationData(out);
        seeds.Replication(out.GetPayload().data(), out.GetPayload().size());
    }
    return 0;
}
