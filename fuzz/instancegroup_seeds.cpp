// Seeds for instance-group blocks, written by the manager's own Save: empty, groups with
// members, names and children, and groups read from records of the older versions.
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "objects/uniqueid.h"
#include "seedfile.h"
#include "world/instancegroupmanager.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace GAME;

namespace
{

void Write(const std::filesystem::path& path)
{
    ChunkedBinaryWriter writer;
    InstanceGroupManager::Get()->Save(writer);
    std::ofstream out(path, std::ios::binary);
    if (writer.GetPosition() > 0)
    {
        out.write(reinterpret_cast<const char*>(writer.GetBlocks().front()),
                  std::streamsize(writer.GetPosition()));
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    Write(dir / "empty");

    // Members come from a block of the oldest records, which the manager then writes anew.
    BinaryWriter old;
    old.WriteInt32(0);
    old.WriteInt32(2);
    old.WriteInt32(1);
    old.WriteString("old group");
    old.WriteString("Unique Proxies");
    old.WriteInt32(2);
    for (uint32_t i = 1; i <= 2; ++i)
    {
        old.WriteUniqueId(UniqueId(i, i, i, i));
        old.WriteUInt32(9);
        old.WriteUInt32(9);
        old.WriteUInt32(9);
        old.WriteUInt32(9);
        old.WriteVec3(Vec3(float(i), 0.0f, 0.0f));
    }
    old.WriteInt32(2);
    old.WriteString("children");
    old.WriteString("Entities");
    old.WriteInt32(0);
    old.WriteUniqueId(UniqueId(5, 6, 7, 8));
    old.WriteInt32(1);
    old.WriteUniqueId(UniqueId(1, 2, 3, 4));
    BinaryReader reader(old.GetBuffer(), old.GetLength());
    InstanceGroupManager* groups = InstanceGroupManager::Get();
    groups->Load(reader, false, "seed");
    groups->AddGroupAffiliation("Entities", nullptr);
    groups->CreateNewGroup();
    groups->GetGroup(2)->AddChild(groups->GetGroup(0));
    Write(dir / "groups");
    InstanceGroupManager::Destroy();
    return 0;
}
