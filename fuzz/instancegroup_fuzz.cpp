// An instance-group block from outside bytes: whatever its counts and strings claim, the
// manager keeps only the groups read whole and writes back what it holds.
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "world/instancegroupmanager.h"

#include <cstddef>
#include <cstdint>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    InstanceGroupManager* groups = InstanceGroupManager::Get();
    BinaryReader reader(data, uint32_t(size));
    groups->Load(reader, false, "fuzz");
    ChunkedBinaryWriter writer;
    groups->Save(writer);
    for (int i = 0; i < groups->GetNumGroups(); ++i)
    {
        const InstanceGroup* group = groups->GetGroup(i);
        for (int m = 0; m < group->GetNumID(); ++m)
        {
            groups->GetEntityData(group->GetID(m));
        }
        for (unsigned c = 0; c < group->GetNumChildren(); ++c)
        {
            groups->GetGroupIndex(group->GetChildId(c));
        }
    }
    InstanceGroupManager::Destroy();
    return 0;
}
