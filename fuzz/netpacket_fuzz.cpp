// Received packet payloads: a spawn packet and an object list from any bytes, read without
// leaving the buffer, and every entity the bytes create either registered under its id or
// deleted once the packet is finished; a chat's linked entity made only by a packet that was
// read and destroyed with it; a character action; any engine kind read, described and
// written back; and the bytes as a peer sends them, to a hosting server's control socket, a
// host's link and a client's link, handed on as a frame does (the last byte sets the
// receivers up, see DeliverEverywhere).
#include "io/databasearchive.h"
#include "lib/databasewriter.h"
#include "net/enginepacketcreator.h"
#include "net/netpacketbuffer.h"
#include "net/networkaddress.h"
#include "net/objectinteractionpacket.h"
#include "net/sessionpackets.h"
#include "net/spawnactorpacket.h"
#include "net/udpsocket.h"
#include "netmanagers.h"
#include "objects/objectmanager.h"
#include "objects/smartobjectid.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// One entity record for the bytes to name, and one record of another class.
ObjectManager* Manager()
{
    static DatabaseArchive archive;
    static ObjectManager* manager = []
    {
        DatabaseWriter writer;
        writer.AddTextRecord("records/ogre.dbr", "Class,Entity,");
        writer.AddTextRecord("records/object.dbr", "Class,Object,");
        static const std::string image = writer.Build();
        archive.Load(image.data(), image.size(), "fuzz.arz");
        ObjectManager* made = ObjectManager::Get();
        made->GetTableDepot().SetDatabaseArchive(&archive);
        return made;
    }();
    return manager;
}

// Every object the packet left registered is destroyed again.
void Clear(ObjectManager* manager)
{
    mem::vector<const Object*> live;
    manager->GetObjectList(live);
    for (const Object* object : live)
    {
        manager->DestroyObject(const_cast<Object*>(object));
    }
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x10000)
    {
        return 0;
    }
    static EnginePacketCreator creator;
    fuzz::CountingEngine& engine = fuzz::NetEngine(creator);
    ObjectManager* manager = Manager();
    // The header's host bits stand for the sender the connection reports; 15 for none known.
    const int32_t hostBits = size > 3 ? int32_t(data[3] & 0x0F) : 15;
    const int32_t sender = hostBits == 15 ? -1 : hostBits;
    {
        SpawnActorPacket packet;
        packet.GetHeader().senderHostId = sender;
        const bool read = packet.CopyInbound(data, int32_t(size));
        if (!read && packet.actor.GetPendingObject() != nullptr)
        {
            abort();
        }
        packet.FinishObjectProcessing();
        if (packet.actor.GetPendingObject() != nullptr)
        {
            abort();
        }
    }
    Clear(manager);
    {
        ObjectInteractionPacket packet(kSpawnActorPacket);
        SmartObjectIdList list(&packet);
        packet.GetHeader().senderHostId = sender;
        NetPacketInBuffer in(packet.GetHeader(), data, int32_t(size));
        in.Remove(list);
        if (list.Size() > NetPacketInBuffer::kMaxListLength)
        {
            abort();
        }
        packet.FinishObjectProcessing();
    }
    Clear(manager);
    {
        ChatPacket packet;
        packet.GetHeader().senderHostId = sender;
        const bool read = packet.CopyInbound(data, int32_t(size));
        // A refused packet holds no entity; a read one holds the entity its id announced.
        if (read ? packet.linkedEntityId != 0 && packet.linkedEntity == nullptr
                 : packet.linkedEntity != nullptr)
        {
            abort();
        }
    }
    // A chat dropped before anyone took its entity leaves nothing behind.
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    if (manager->GetNumObjects() != 0)
    {
        abort();
    }
    {
        CharacterActionPacket packet(kMoveAttackPacket);
        if (packet.CopyInbound(data, int32_t(size)))
        {
            packet.GetPacketDescription(true);
            packet.PrepareOutBuffer();
        }
    }
    // Whatever engine kind the header names, read by its own class, described and written
    // back. The connection and link packets and the announcement carry no objects: what they
    // write reads back into the same bytes.
    if (size > 2)
    {
        const PACKET_TYPE kind = PACKET_TYPE(data[2]);
        const std::unique_ptr<NetPacket> packet(CreateEnginePacket(kind));
        if (packet != nullptr)
        {
            packet->GetHeader().senderHostId = sender;
            if (packet->CopyInbound(data, int32_t(size)))
            {
                packet->FinishObjectProcessing();
                packet->GetPacketDescription(true);
                const uint32_t written = packet->PrepareOutBuffer();
                // A chat's linked entity is written from the entity made, whose record name is
                // written in its normal form: only a chat without one reads back byte for byte.
                const auto* chat = dynamic_cast<const ChatPacket*>(packet.get());
                if (written > 0 &&
                    (kind <= kFragmentPacket || kind == kPingPacket || kind == kServerAnnouncePacket ||
                     kind == kRemoveEntityPacket || kind == kVoiceChatPacket || kind == kDebugMessage ||
                     (chat != nullptr && chat->linkedEntityId == 0)))
                {
                    const std::unique_ptr<NetPacket> again(CreateEnginePacket(kind));
                    if (!again->CopyInbound(packet->GetOutBuffer(), int32_t(written)) ||
                        again->PrepareOutBuffer() != written ||
                        memcmp(again->GetOutBuffer(), packet->GetOutBuffer(), written) != 0)
                    {
                        abort();
                    }
                }
            }
        }
    }
    Clear(manager);
    if (size >= NetPacketHeader::Size())
    {
        UdpSocket packer(kAddressIPv4, 1400);
        uint32_t length = uint32_t(size);
        const uint8_t* packed = packer.Compress(data, length);
        if (packed != nullptr)
        {
            const std::vector<uint8_t> datagram(packed, packed + length);
            fuzz::DeliverEverywhere(engine, datagram.data(), uint32_t(datagram.size()), data[size - 1]);
        }
        Clear(manager);
    }
    // Every variable-length value in turn.
    {
        NetPacket packet(kChatPacket);
        NetPacketInBuffer in(packet.GetHeader(), data, int32_t(size));
        std::string text;
        std::wstring wide;
        IPVNetworkAddress address;
        uint32_t word = 0;
        int32_t signedWord = 0;
        while (!in.HasFailed() && in.GetRemaining() > 0)
        {
            in.RemoveRaw(text);
            in.Remove(&wide);
            in.Remove(&address);
            in.Remove16Bit(&word);
            in.Remove16Bit(&signedWord);
            if (text.size() > NetPacketInBuffer::kMaxTextLength ||
                wide.size() > NetPacketInBuffer::kMaxTextLength)
            {
                abort();
            }
        }
    }
    return 0;
}
