// Seeds for received packet payloads: spawn packets and an object list written by the
// engine's own packet writers.
#include "io/databasearchive.h"
#include "lib/databasewriter.h"
#include "net/netpacketbuffer.h"
#include "net/serverannouncepacket.h"
#include "net/spawnactorpacket.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "objects/smartobjectid.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace GAME;

namespace
{

void Save(const std::filesystem::path& file, const NetPacket& packet, uint32_t size)
{
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(packet.GetOutBuffer()), std::streamsize(size));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);

    DatabaseWriter writer;
    writer.AddTextRecord("records/ogre.dbr", "Class,Entity,");
    const std::string image = writer.Build();
    DatabaseArchive archive;
    archive.Load(image.data(), image.size(), "seeds.arz");
    ObjectManager* manager = ObjectManager::Get();
    manager->GetTableDepot().SetDatabaseArchive(&archive);

    // A still entity and a moving one.
    Entity* still = manager->CreateObjectFromFile<Entity>("records/ogre.dbr");
    Entity* moving = manager->CreateObjectFromFile<Entity>("records/ogre.dbr");
    if (still == nullptr || moving == nullptr)
    {
        return 1;
    }
    moving->SetPhysicsSimulation(kPhysicsDynamic);
    moving->SetMotion(Vec3(0.5f, -1.0f, 2.0f));
    int index = 0;
    for (Entity* entity : {still, moving})
    {
        std::unique_ptr<NetPacket> packet(entity->CreateSpawnNetPacket());
        Save(dir / ("spawn" + std::to_string(index++)), *packet, packet->PrepareOutBuffer());
    }

    // A list of two references, the second carrying its entity.
    ObjectInteractionPacket listPacket(kSpawnActorPacket);
    SmartObjectIdList list(&listPacket);
    list.AddId(still->GetObjectId());
    list.AddId(moving->GetObjectId());
    list[1]->MarkForReplication(true);
    NetPacketOutBuffer out(listPacket);
    out.Add(list);
    Save(dir / "list", listPacket, out.Done(false));

    // A LAN announcement with a player carrying numbers and an attached item.
    ServerAnnouncePacket announce;
    announce.gameInfo.AddPlayer(L"Player", "pc", {GameInfoAttachedInventoryItem()}, 12, "pt", "pf", {4, 17},
                                3, true, 1, "tag");
    announce.version = "v1.1.9.3 (x64)";
    announce.expansionId = "0";
    Save(dir / "announce", announce, announce.PrepareOutBuffer());

    moving->SetPhysicsSimulation(kPhysicsNone);
    manager->DestroyObject(still);
    manager->DestroyObject(moving);
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    manager->GetTableDepot().SetDatabaseArchive(nullptr);
    ObjectManager::Destroy();
    return 0;
}
