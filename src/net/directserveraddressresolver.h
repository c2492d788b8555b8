#pragma once
// The server's handshake with a client that joins over UDP. The client's address is learnt
// from the first request handled; later requests and verifies are taken only from it. A request
// refused, or dropped for its key, ends the handshake at once; so does the verify, which fixes
// the port the client's link speaks from.
//
// Until the verify nothing proves the sender hears us, so an acknowledgement costs no secret
// and no link of its own: the handshake's key pair is derived from the server's, with an offset
// no sender can foresee, so that only a client that received the acknowledgement can sign its
// verify, and it is promised a host whose link waits for the verify of any client promised it.
// The secret is computed when a verify comes from the client's address (a few an update).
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
    // A host whose link waits for the verify of any client promised it (PromiseHost): the
    // first of them to verify takes it.
    int CreateConnection() override;
    // The address and port the first request came from.
    const NetworkAddress& GetSender() const override { return mSourceAddress; }

protected:
    bool SharesHost() const override { return true; }
    // Another host waiting for a verify, told to the client in a new acknowledgement.
    bool PromiseAnew() override;

private:
    void HandleRequest(ServerConnectRequestPacket& request);
    // Tells the client its host, the link to verify on and the server's public key.
    void SendAck(const HostRecord& host);
    void HandleVerify(ConnectionVerifyPacket& verify);
};

} // namespace GAME
