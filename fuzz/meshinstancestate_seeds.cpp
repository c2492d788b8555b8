// Seeds for the mesh instance's state readers: instances with poses of a few sizes and boxes,
// written by the instance's own writers: the save form behind an even first byte, the
// replication form behind an odd one.
#include "io/binarywriter.h"
#include "mesh/graphicsmeshinstance.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/packettype.h"
#include "twoforms.h"

#include <string>

using namespace GAME;

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        return 2;
    }
    fuzz::TwoFormSeeds seeds(argv[1], "meshinstancestate");
    for (const int bones : {0, 1, 6, 30})
    {
        GraphicsMeshInstance instance;
        for (int i = 0; i < bones; ++i)
        {
            SkeletalPose::AffineParts parts = SkeletalPose::affineIdentity;
            parts.translation = Vec3(float(i), 1.0f, -0.5f * float(i));
            instance.skeletalPose.SetBone(Name::Create(("bone" + std::to_string(i)).c_str()), parts);
        }
        instance.SetUnloadedBoundingBoxExtents(0.5f + float(bones));
        instance.UpdateBoundingBox(false);
        BinaryWriter writer;
        instance.SaveState(writer);
        seeds.Save(writer.GetBuffer(), writer.GetLength());
        NetPacket packet(kChatPacket);
        NetPacketOutBuffer out(packet);
        instance.WriteReplicationData(out);
        seeds.Replication(out.GetPayload().data(), out.GetPayload().size());
    }
    return 0;
}
