#pragma once
// The server's half of the connect handshake, one resolver per joining client: it checks each
// connect request against the hosted game, gives the client a host record and a connection of
// its own, agrees a signing key with it and answers; the client's verify ends the handshake.
//
// What a client sends is checked before the server spends anything on it: a request is refused
// with the first failing reason of the game's rules, and a request whose key group is not the
// built-in one or whose public value is out of range is dropped, so a forced or predictable key
// never signs a link.
#include "engine/core/containers.h"
#include "net/networkaddress.h"
#include "net/networkaddressresolver.h"

#include <cstdint>

namespace GAME
{

class ConnectionVerifyPacket;
class NetworkConnection;
class ServerConnectRequestPacket;
class ServerConnectionManager;
class HostTable;
struct HostRecord;

class ServerAddressResolver : public NetworkAddressResolver
{
public:
    // A verified handshake still waiting for its client (a platform login) gives up this late.
    static constexpr int kLifetime = 160000;
    // A handshake whose client has not verified ends this long after its last acknowledgement
    // (or its first request, before one): a client repeats its request every 4 s until it is
    // acknowledged and then its verify until its link hears the server, so a lost
    // acknowledgement or verify is made good in time. Anyone can send a request, so what it is
    // granted cannot last longer.
    static constexpr int kUnverifiedLifetime = 2 * kRequestInterval;

    explicit ServerAddressResolver(ServerConnectionManager& manager);

    void Update() override;
    // A verified host's link sends heartbeats and keeps only its newest key; an unverified
    // host goes with its handshake. Only the host this handshake made is touched, by its id.
    void Complete() override;
    // The host record of the request's sender; null when it has none.
    virtual HostRecord* FindConnection(NetPacket* packet) = 0;
    // Another request from the packet's source is this handshake's business: while it lives
    // the source gets no second one.
    virtual bool HoldsSource(const NetPacket& packet) const = 0;
    // The new host id; -1 when no connection could be made.
    virtual int CreateConnection() = 0;

    // The first reason the game refuses the request for, in the order the rules are checked;
    // null when it is accepted. `from` is where it came from: a banned player is refused by
    // that address (or platform id) as well as by the identity the request states.
    static const char* GetRejectReason(const ServerConnectRequestPacket& request, const HostTable& hosts,
                                       const NetworkAddress& from);
    // The request offers the built-in key group and a public value from 2 to p - 2.
    static bool IsKeyOfferAcceptable(const ServerConnectRequestPacket& request);

    // The client verified the handshake; its host holds a player place.
    bool IsVerified() const { return mVerified; }
    // Milliseconds since the handshake's first request. A client that starts over under a new
    // tag restarts the handshake, but not its hold on a place.
    int GetAge() const { return mHeldTimer.GetTotalElapsedTime(); }
    // Milliseconds since the handshake last acknowledged a request (or took its first).
    int GetSinceAnswered() const { return mAnsweredTimer.GetTotalElapsedTime(); }
    // Ends an unverified handshake at once, its host and recorded key with it, so that a newer
    // request may take its place.
    void GiveWay();
    // Where the client speaks from: the address its first request came from, or its platform
    // id. Handshakes are counted by it when one must give way.
    virtual const NetworkAddress& GetSender() const = 0;

    // The key this handshake agreed, when it signed the verify (unread, on the host promised
    // this handshake, naming its tag) and the verify came from the client's address; null
    // otherwise. The secret is computed once, within the update's budget
    // (ServerConnectionManager); while it waits its turn the first verify is held and `hold`
    // set. A verify that fails the key was forged: the handshake ends.
    const mem::vector<uint8_t>* FindVerifyKey(const NetPacket& verify, bool& hold);
    // Computes the secret of the held verify, in its turn, and weighs the verify with it; false
    // when there was nothing to compute.
    bool WeighHeldVerify();
    // A verify came and waits for its turn to be weighed: the handshake gives way to no newer
    // request, and its time without a verify stands still.
    bool IsVerifyWaiting() const { return mVerifyWaiting; }
    // The host is the one this handshake was promised (or made), and still is.
    bool IsPromised(const HostRecord& host) const { return OwnHost() == &host; }

    uint32_t GetTag() const { return mTag; }
    const mem::vector<uint32_t>& GetDeadTags() const { return mDeadTags; }
    const IPVNetworkAddress& GetClientAddress() const { return mClientAddress; }
    const IPVNetworkAddress& GetSourceAddress() const { return mSourceAddress; }

protected:
    // The host of the request: the sender's own, or a new one. A host found under another live
    // tag is dropped and its tag remembered as dead, unless the handshake started less than a
    // request interval ago: a client starts over no sooner, and each new start costs a key pair
    // and a link. The key agreement is drawn before any connection is made, so a failed draw
    // leaves nothing behind. Tags travel in clear: a request whose tag another sender's host
    // holds, or whose sender's host another handshake made (unless MayTakeOver), makes nothing,
    // and a handshake that holds no host then ends. Null (logged) on failure.
    HostRecord* FindOrCreateConnection(ServerConnectRequestPacket& request);
    // The host this handshake made or was promised, while it is in the table and, until this
    // handshake is verified, still waits for a verify; null before and after.
    HostRecord* OwnHost() const;
    // Whether the handshake's host is promised to other handshakes as well (a link that waits
    // for any of their verifies) rather than made for it alone.
    virtual bool SharesHost() const { return false; }
    // The id of a host whose link waits for the verify of any client promised it; -1 when
    // there is none.
    int PromiseHost();

    // Whether a new attempt of the sender may take over its host that an earlier handshake made:
    // only where the transport vouches for who the sender is.
    virtual bool MayTakeOver() const { return false; }
    // Records the handshake's public-key blob for its tag, in place of one an ended handshake
    // left there.
    void RecordTagKey(const mem::vector<uint8_t>& publicKey);
    bool IsDeadTag(uint32_t tag) const;
    // The client has verified: the link starts its heartbeats and keeps only the newest key, the
    // one agreed, so nothing signed with the built-in key (which every peer holds) passes on it.
    static void FinishLink(NetworkConnection& connection);
    // Ends the handshake at the client's verify: the link is finished and its first heartbeat
    // leaves at once, for the client repeats its verify until its link hears the server.
    static void AnswerVerify(NetworkConnection& connection);
    // The client verified: its host takes a player place. When every place is held the host is
    // dropped, the handshake ends and false is returned.
    bool TakePlace(HostRecord& host);
    // Computes the secret agreed with the client's public-key blob and keeps its signing key.
    bool ComputeAgreedKey(const mem::vector<uint8_t>& clientKey, mem::vector<uint8_t>& secret);
    // The packet's signature was made with the key this resolver agreed, not an older one.
    bool IsSignedWithAgreedKey(const NetPacket& packet) const;
    // The same for a packet's image with its signature in place.
    bool IsImageSignedWithAgreedKey(mem::vector<uint8_t> image) const;
    // The packet's bytes with its signature in place (empty when it has none).
    static mem::vector<uint8_t> SignedImage(const NetPacket& packet);
    // The handshake's host went to another client before this one's verify: a transport that
    // can promises another and tells the client; false ends the handshake.
    virtual bool PromiseAnew() { return false; }
    ServerConnectionManager& GetServer() const { return mServer; }
    // Registers the new connection as a host of the manager (with the resolver's tag); the
    // host id, or -1, and then the caller still owns the connection.
    int RegisterConnection(NetworkConnection* connection, const NetworkAddress* local,
                           const NetworkAddress* remote);

    IPVNetworkAddress mClientAddress;
    IPVNetworkAddress mSourceAddress;
    uint32_t mTag = 0;
    mem::vector<uint32_t> mDeadTags;
    // What the client's first request stated, for its host once it verifies: its public-key
    // blob and its identity.
    mem::vector<uint8_t> mClientKey;
    mem::vector<uint32_t> mUniqueIds;
    // The signing key agreed with the client; empty until computed.
    mem::vector<uint8_t> mAgreedKey;
    // The host this handshake made (-1: none), and its record's serial: the id alone may name
    // another handshake's host once this one's is gone.
    int32_t mHostId = -1;
    uint64_t mHostSerial = 0;
    // The server's tag table holds this handshake's public key under its tag.
    bool mTagRecorded = false;
    bool mVerified = false;
    // A verify came before the secret could be computed (IsVerifyWaiting), and its image while
    // it waits to be weighed.
    bool mVerifyWaiting = false;
    mem::vector<uint8_t> mHeldVerify;
    // Started with the first request (direct) or at the start (platform).
    SystemTimer mHeldTimer;
    // Started with the first request and again with each acknowledgement sent.
    SystemTimer mAnsweredTimer;

private:
    // Nothing of a handshake that was never verified outlives it: neither the host it made nor
    // the key the server recorded for its tag.
    void EndUnverified();
    // A verify naming this handshake failed its key: the handshake ends.
    void EndForgedClaim(const NetworkAddress& from);

    ServerConnectionManager& mServer;
};

} // namespace GAME
