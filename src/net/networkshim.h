#pragma once

namespace GAME
{

class ActorConfigCommand;
class CharacterAction;

// The game's door for sending character actions and configuration commands to the server.
class NetworkShim
{
public:
    NetworkShim() = default;
    virtual ~NetworkShim() = default;
    NetworkShim(const NetworkShim&) = delete;
    NetworkShim& operator=(const NetworkShim&) = delete;

    virtual void SendCharacterAction(CharacterAction* action);
    // The client and server shims own the command from the call on; the stub does nothing.
    virtual void SendConfigCommand(ActorConfigCommand* command);
    // When set, every sent packet is recorded.
    void SetNetworkStats(bool logging) { mLogPackets = logging; }
    bool GetNetworkStats() const { return mLogPackets; }
    // Writes the packet records to a comma-separated file.
    void DumpPacketStatsToFile(const char* fileName);

private:
    bool mLogPackets = false;
};

class ClientNetworkShim : public NetworkShim
{
};

class ServerNetworkShim : public NetworkShim
{
};

class StubNetworkShim : public NetworkShim
{
public:
    void SendCharacterAction(CharacterAction*) override {}
    void SendConfigCommand(ActorConfigCommand*) override {}
};

} // namespace GAME
