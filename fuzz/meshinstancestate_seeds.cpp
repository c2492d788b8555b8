// Seeds for the mesh instance's state readers: instances with poses of a few sizes and boxes,
// written by the instance's own writers: the save form behind an even first byte, the
// replication form behind an odd one.
#include "io/binarywriter.h"
#include "mesh/graphicsmeshinstance.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/packettype.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace GAME;

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    int index = 0;
    auto put = [&](char selector, const uint8_t* bytes, size_t size)
    {
        std::ofstream file(dir / ("meshinstancestate_" + std::to_string(index++)), std::ios::binary);
        file.put(selector);
        file.write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
    };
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
        put(0, writer.GetBuffer(), writer.GetLength());
        NetPacket packet(kChatPacket);
        NetPacketOutBuffer out(packet);
        instance.WriteReplicationData(out);
        put(1, out.GetPayload().data(), out.GetPayload().size());
    }
    return 0;
}
