// Which hosts a packet of object references may go to.
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/tempfolder.h"
#include "lib/databasewriter.h"
#include "net/connectionmanager.h"
#include "net/networkentitylist.h"
#include "net/objectinteractionpacket.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "objects/smartobjectid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace GAME;

// Each row puts one object id into an ObjectInteractionPacket and asks whether host 2 may get it.
// The same id in an ObjectContainerPacket must pass in each case, which ties the check to the
// packet's class: both carry the same packet type.
TEST(ObjectInteractionPacket, ReferencesDecideWhichHostsMayGetThePacket)
{
    test::CapturingEngine engine;
    DatabaseWriter writer;
    writer.AddTextRecord("records/ogre.dbr", "Class,Entity,");
    // This record makes a plain Object, so its id is held by an object and yet names no entity.
    writer.AddTextRecord("records/thing.dbr", "Class,Object,");
    GAME::test::EntityWorld kit(writer);
    Entity* ogre = kit.manager->CreateObjectFromFile<Entity>("records/ogre.dbr");
    Object* thing = kit.manager->CreateObjectFromFile("records/thing.dbr");
    ASSERT_NE(ogre, nullptr);
    ASSERT_NE(thing, nullptr);

    const struct
    {
        const char* name;
        uint32_t id;
        bool nullable;
        bool admitted;
    } rows[] = {
        {"a null reference that allows null", 0, true, true},
        {"an id no object holds", 0x0FFFFFF0u, false, true},
        {"an object that is not an entity", thing->GetObjectId(), false, true},
        // No connection manager knows which client holds it: the packet is for no host.
        {"an entity the host is not known to hold", ogre->GetObjectId(), false, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        ObjectContainerPacket container(kChatPacket);
        ObjectInteractionPacket packet(kChatPacket);
        EXPECT_TRUE(packet.CheckObjects(2)) << "no references";
        SmartObjectIdNullable nullable(&packet);
        SmartObjectId plain(&packet);
        // Both kinds of reference are built on the packet and only one is filled, so the other
        // stays unset and must not affect the answer.
        SmartObjectId& id = row.nullable ? static_cast<SmartObjectId&>(nullable) : plain;
        id = row.id;
        // The mark asks for the object to be sent whole. In the last row the host is not known to
        // hold the ogre, and the packet is refused.
        id.MarkForReplication(true);
        SmartObjectId other(&container);
        other = row.id;
        EXPECT_EQ(packet.CheckObjects(2), row.admitted);
        EXPECT_TRUE(container.CheckObjects(2)) << "a container goes to every host";
    }
    // Both objects are destroyed and the destruction is flushed while the world that made them
    // still stands.
    kit.manager->DestroyObject(ogre);
    kit.manager->DestroyObject(thing);
    kit.Flush();
}

TEST(ObjectInteractionPacket, AnEntityTheHostHoldsTravelsAsItsIdAlone)
{
    const std::filesystem::path folder = test::FreshFolder("objectinteraction");
    Engine* engine = test::CreateGameEngine(folder);
    engine->Initialize(nullptr, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                       "nosound", false, false);
    engine->SetAsNetworkServer(false);
    {
        DatabaseWriter writer;
        writer.AddTextRecord("records/ogre.dbr", "Class,Entity,");
        GAME::test::EntityWorld kit(writer);
        Entity* ogre = kit.manager->CreateObjectFromFile<Entity>("records/ogre.dbr");
        ASSERT_NE(ogre, nullptr);
        NetworkEntityList& clients = *engine->GetNetworkConnectionManager()->GetNetworkEntityList();
        // Clients 2 and 3 are both registered, but the ogre is listed for 2 alone. Host 4 is never
        // created, so the rows cover a holder, a known client without the entity and an unknown
        // host.
        clients.CreateNewClient(2);
        clients.CreateNewClient(3);
        clients.AddEntity(2, ogre, -1);

        const struct
        {
            int32_t host;
            bool admitted;
        } rows[] = {{2, true}, {3, false}, {4, false}};
        for (const auto& row : rows)
        {
            SCOPED_TRACE(row.host);
            // CheckObjects can clear a reference's mark, so each host gets a packet and a marked
            // reference of its own. With a shared one, the answer for host 2 would change what
            // host 3 sees.
            ObjectInteractionPacket packet(kChatPacket);
            SmartObjectId id(&packet);
            id = ogre->GetObjectId();
            id.MarkForReplication(true);
            EXPECT_EQ(packet.CheckObjects(row.host), row.admitted);
            // A host that holds the entity gets its id alone; for any other the packet is not sent,
            // and the mark stays for the host that will need the entity whole.
            EXPECT_EQ(id.ShouldReplicate(), !row.admitted);
        }
        // The client lists go before the ogre that client 2's list names.
        clients.RemoveAllClients();
        kit.manager->DestroyObject(ogre);
        kit.Flush();
    }
    test::DestroyGameEngine(engine);
    std::filesystem::remove_all(folder);
}
