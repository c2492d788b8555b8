/*
 * Passes the packets of character actions and configuration commands to the connection manager
 * and, while logging is on, counts them in a table keyed by object and then by packet type. Both
 * kinds of sending meet in SendAndLog, which owns the packet from there on and deletes it on every
 * path. DumpPacketStatsToFile writes those records after the manager's link statistics and leaves
 * them in place, so a later dump includes them again.
 */
#include "net/networkshim.h"

#include "engine/engine.h"
#include "net/connectionmanager.h"
#include "net/sessionpackets.h"
#include "objects/actorconfigcommand.h"
#include "objects/characteraction.h"
#include "objects/object.h"
#include "objects/objectmanager.h"
#include "platform/clock.h"

#include <cstdio>
#include <memory>

namespace GAME
{

NetworkShim::CharacterPacketRecord::CharacterPacketRecord(const std::string& type)
    : typeName(type), rates{NetworkRateCounter(kRateDepths[0]), NetworkRateCounter(kRateDepths[1]),
                            NetworkRateCounter(kRateDepths[2]), NetworkRateCounter(kRateDepths[3])}
{
}

void NetworkShim::SendCharacterAction(CharacterAction* action)
{
    if (action != nullptr)
    {
        SendAndLog(action->GetNetPacket(), action->GetActorId());
    }
}

void NetworkShim::SendConfigCommand(ActorConfigCommand* command)
{
    if (command != nullptr && command->SupportsNetwork())
    {
        SendAndLog(command->GetNetPacket(), command->GetParentId());
    }
}

void NetworkShim::SendAndLog(NetPacket* taken, uint32_t objectId)
{
    std::unique_ptr<NetPacket> packet(taken);
    if (!packet)
    {
        return;
    }
    ConnectionManager* manager = gEngine != nullptr ? gEngine->GetNetworkConnectionManager() : nullptr;
    if (manager != nullptr)
    {
        manager->SendPacketToServer(*packet);
    }
    // Recording does not depend on the sending: without a manager the packet goes nowhere but is
    // still counted.
    if (mLogPackets)
    {
        LogCharacterPacket(objectId, packet->GetType(), GetPacketTypeAsText(packet->GetType()));
    }
}

void NetworkShim::LogCharacterPacket(unsigned objectId, PACKET_TYPE type, const std::string& typeName)
{
    TypeRecords& types = mPacketRecords[objectId];
    // One reading serves all four counters, so that they differ only in depth.
    const uint32_t now = Platform::MultimediaTime();
    auto found = types.find(type);
    if (found == types.end())
    {
        found = types.emplace(type, CharacterPacketRecord(typeName)).first;
    }
    else
    {
        // The object's name is looked up from its second packet on: the first one is often
        // sent while the object is still being made.
        const Object* object = Singleton<ObjectManager>::Get()->GetObject(objectId);
        // The lookup is repeated for each later packet, so an object that is gone by then has its
        // recorded name replaced by the fallback text.
        found->second.objectName = object != nullptr ? object->GetObjectName() : "Unable to get object name";
        found->second.typeName = typeName;
    }
    CharacterPacketRecord& record = found->second;
    for (NetworkRateCounter& rate : record.rates)
    {
        rate.ProcessPacket(now);
    }
    ++record.count;
}

void NetworkShim::DumpPacketStatsToFile(const char* fileName)
{
    std::FILE* file = fileName != nullptr ? std::fopen(fileName, "w") : nullptr;
    if (file == nullptr)
    {
        return;
    }
    std::string links;
    ConnectionManager* manager = gEngine != nullptr ? gEngine->GetNetworkConnectionManager() : nullptr;
    if (manager != nullptr)
    {
        manager->DumpStatsToString(links);
    }
    if (!links.empty())
    {
        std::fputs("Link Stats:\n", file);
        std::fputs(links.c_str(), file);
    }
    std::fputs("Verbose Packet Data\n", file);
    std::fputs("Object Id,Parent Name,Packet Type,", file);
    // The headings match the columns because the record's constructor fills rates from kRateDepths
    // index by index. Another depth needs changes in the list, the array of 4 and that
    // constructor.
    for (unsigned depth : kRateDepths)
    {
        std::fprintf(file, "Max Pkt Rate (avg over %u pkts),", depth);
    }
    std::fputs("Total\n", file);
    for (const auto& [objectId, types] : mPacketRecords)
    {
        for (const auto& [type, record] : types)
        {
            std::fprintf(file, "%u,%s,%s,", objectId, record.objectName.c_str(), record.typeName.c_str());
            for (const NetworkRateCounter& rate : record.rates)
            {
                std::fprintf(file, "%lu,", rate.GetRate());
            }
            std::fprintf(file, "%d\n", int(record.count));
        }
    }
    std::fclose(file);
}

void ClientNetworkShim::SendConfigCommand(ActorConfigCommand* command)
{
    // The qualified call runs the base's code and not this override again. The command is deleted
    // even when it could not travel, so the caller must not use it afterwards; deleting null does
    // nothing.
    NetworkShim::SendConfigCommand(command);
    delete command;
}

void ServerNetworkShim::SendConfigCommand(ActorConfigCommand* command)
{
    NetworkShim::SendConfigCommand(command);
    delete command;
}

} // namespace GAME
