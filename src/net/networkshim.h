#pragma once
// The game's single door for sending character actions and actor configuration commands to the
// server. While statistics are on, every packet sent through it is counted per performing object
// and packet kind, with its peak rates, for DumpPacketStatsToFile.
#include "engine/core/containers.h"
#include "net/networkratecounter.h"
#include "net/packettype.h"

#include <cstdint>
#include <string>

namespace GAME
{

class ActorConfigCommand;
class CharacterAction;
class NetPacket;

class NetworkShim
{
public:
    NetworkShim() = default;
    virtual ~NetworkShim() = default;
    NetworkShim(const NetworkShim&) = delete;
    NetworkShim& operator=(const NetworkShim&) = delete;

    // Sends the action's packet to the server, when it has one; the action stays the caller's.
    virtual void SendCharacterAction(CharacterAction* action);
    // Sends the command's packet to the server when the command can travel; the command stays
    // the caller's here (the client and server shims take it).
    virtual void SendConfigCommand(ActorConfigCommand* command);
    // When set, every sent packet is recorded; the records stay when it is cleared again.
    void SetNetworkStats(bool logging) { mLogPackets = logging; }
    bool GetNetworkStats() const { return mLogPackets; }
    // Writes the current manager's link statistics and the packet records to a comma-separated
    // text file; nothing when the file cannot be opened.
    void DumpPacketStatsToFile(const char* fileName);

protected:
    // Counts one packet of the type for the object.
    void LogCharacterPacket(unsigned objectId, PACKET_TYPE type, const std::string& typeName);

private:
    // Depths of the peak-rate counters of each record, in the file's column order.
    static constexpr unsigned kRateDepths[] = {5, 10, 50, 100};

    struct CharacterPacketRecord
    {
        explicit CharacterPacketRecord(const std::string& type);

        // Empty until the object's second packet of the kind.
        std::string objectName;
        std::string typeName;
        NetworkRateCounter rates[4];
        int32_t count = 0;
    };
    using TypeRecords = mem::map<PACKET_TYPE, CharacterPacketRecord>;

    // Sends and records a packet taken from an action or a command, then deletes it.
    void SendAndLog(NetPacket* packet, uint32_t objectId);

    bool mLogPackets = false;
    mem::map<uint32_t, TypeRecords> mPacketRecords;
};

// The client and the server send alike, and both take the commands they are given.
class ClientNetworkShim : public NetworkShim
{
public:
    void SendConfigCommand(ActorConfigCommand* command) override;
};

class ServerNetworkShim : public NetworkShim
{
public:
    void SendConfigCommand(ActorConfigCommand* command) override;
};

// Offline: neither sends nor takes anything.
class StubNetworkShim : public NetworkShim
{
public:
    void SendCharacterAction(CharacterAction*) override {}
    void SendConfigCommand(ActorConfigCommand*) override {}
};

} // namespace GAME
