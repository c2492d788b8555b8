#pragma once
// The server's handshake with a client that joins over UDP (the design is told in
// serveraddressresolver.h). One handshake serves one attempt from one source: the tag the
// request names and the address and port it came from; another tag from the same source is
// another handshake. A request refused, or dropped for its key, ends its handshake at once; the
// client's verify on the link it was promised ends it with a player.
//
// Until the verify nothing proves the sender hears us, so a handshake opens no link and
// computes no secret: it is promised a host whose link waits for the verify of any client
// promised it, and it keeps the client's public value, the exponent of its own key pair and,
// while its key is unweighed, the newest verify that came for it.
#include "net/diffiehellman.h"
#include "net/serveraddressresolver.h"
#include "net/uint1024.h"

#include <memory>

namespace GAME
{

class DirectServerAddressResolver : public ServerAddressResolver
{
public:
    explicit DirectServerAddressResolver(ServerConnectionManager& manager);

    // Ends an unverified handshake that has outlived its request, and promises one whose host
    // went to another client a new host when the manager lets it.
    void Update() override;
    // The same with the system clock read once for every handshake of the update.
    void UpdateAt(int32_t now);
    // Drawn to be promised another host, its own having gone to another client.
    void PromiseAgain();
    void HandlePacket(NetPacket* packet) override;
    // A request or verify stating the recorded client address, sent from the recorded source
    // (address and port: two clients behind one public address are two handshakes).
    bool Matches(NetPacket* packet) const override;
    // The client (never host 0) on a UDP link whose peer is the packet's sender.
    HostRecord* FindConnection(NetPacket* packet) override;
    // The host promised the handshake: one whose link waits for the verify of any client
    // promised it. -1 when there is none.
    int CreateConnection() override;
    // The address and port the first request came from.
    const NetworkAddress& GetSender() const override { return mSourceAddress; }

    // The key that signs the verify, when it came on the link promised this handshake and this
    // handshake knows its key; null otherwise. While its key is unweighed the handshake keeps the
    // verify (the newest) and enters the update's draw, once.
    const mem::vector<uint8_t>* FindVerifyKey(int32_t hostId, const NetPacket& verify);
    // In its turn: computes the secret (true; false when there was nothing to compute), and
    // hands back the kept verify, unread, when it is signed with the key and its link still
    // waits for a verify, with the id of that link's host.
    bool Weigh(std::unique_ptr<NetPacket>& signedVerify, int32_t& hostId);
    // In the update's draw.
    bool IsQueued() const { return mQueued; }
    void SetQueued(bool queued) { mQueued = queued; }
    // Not drawn: the kept verify goes, for the client repeats it.
    void DropKeptVerify();
    // Every place is held and a new request takes this one: the handshake ends.
    void GiveWay();
    // The handshake's key pair, made again from its exponent (the private one included), for a
    // caller that checks what the handshake agreed.
    std::unique_ptr<DiffieHellman> MakeKeyPair() const
    {
        return DiffieHellman::CreateBuiltInServerPair(mExponent);
    }
    // Where the manager keeps this handshake among the places (-1: not among them).
    int32_t GetPlace() const { return mPlace; }
    void SetPlace(int32_t place) { mPlace = place; }
    // The handshake holds its source's other attempt: the client verified another tag.
    void EndForNewerAttempt();

protected:
    void End() override;

private:
    void HandleRequest(ServerConnectRequestPacket& request);
    // The first request: the source, the attempt and its key pair. False (logged, the handshake
    // ended) when the request cannot make a handshake.
    bool TakeAttempt(ServerConnectRequestPacket& request);
    // Promises the handshake a host while it has none; false when none can be promised.
    bool KeepPromise();
    // The handshake no longer counts among those promised its host.
    void DropPromise();
    // Tells the client its host, the link to verify on and the server's public key, as the
    // answer to the request (one a datagram of its source).
    void SendAck(const HostRecord& host, const NetPacket& request);
    void HandleVerify(ConnectionVerifyPacket& verify);
    // The verify's bytes as they arrived are signed with the agreed key.
    bool IsSignedWithAgreedKey(const NetPacket& verify) const;
    // Computes the secret agreed with the client and keeps its signing key; false when the
    // client's value could not be read.
    bool WeighKey();
    bool IsImageSignedWithAgreedKey(mem::vector<uint8_t> image) const;

    // The client's public value, as its first request stated it.
    UInt1024 mClientValue;
    // The private exponent of the handshake's key pair (DeriveHandshakeExponent).
    DiffieHellman::ServerExponent mExponent{};
    // The newest verify that came on the promised link while the key was unweighed: its bytes
    // as they arrived, the port it came from (its address is the source's) and the host whose
    // link it came on.
    mem::vector<uint8_t> mKeptVerify;
    uint16_t mKeptVerifyPort = 0;
    int32_t mKeptVerifyHost = -1;
    bool mQueued = false;
    bool mKeyWeighed = false;
    int32_t mPlace = -1;
    // The manager's host changes when this handshake last found its host.
    uint64_t mCheckedHosts = 0;
    bool mPromiseCounted = false;
};

} // namespace GAME
