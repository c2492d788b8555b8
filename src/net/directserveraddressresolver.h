#pragma once
// The server's handshake with a client that joins over UDP. The client's address is learnt
// from the first request handled; later requests and verifies are taken only from it. A request
// refused, or dropped for its key, ends the handshake at once; so does the verify, which fixes
// the port the client's link speaks from.
#include "net/serveraddressresolver.h"

namespace GAME
{

class DirectServerAddressResolver : public ServerAddressResolver
{
public:
    explicit DirectServerAddressResolver(ServerConnectionManager& manager);

    void HandlePacket(NetPacket* packet) override;
    // A request or verify stating the recorded client address, sent from the recorded source
    // (address and port: two clients behind one public address are two handshakes).
    bool Matches(NetPacket* packet) const override;
    // The packet comes from the address and port the first request came from.
    bool HoldsSource(const NetPacket& packet) const override;
    // The client (never host 0) on a UDP link whose peer is the packet's sender.
    HostRecord* FindConnection(NetPacket* packet) override;
    // A UDP connection on the next free port of the range, its peer the source address.
    int CreateConnection() override;
    // The address and port the first request came from.
    const NetworkAddress& GetSender() const override { return mSourceAddress; }

private:
    void HandleRequest(ServerConnectRequestPacket& request);
    void HandleVerify(ConnectionVerifyPacket& verify);
};

} // namespace GAME
