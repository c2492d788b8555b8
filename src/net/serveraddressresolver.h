#pragma once
// The server's half of the connect handshake, one resolver per joining client: it checks each
// connect request against the hosted game, promises the client a host and a link, agrees a
// signing key with it and answers; the client's verify on that link ends the handshake.
//
// What a stranger can take before it proves it hears us
// ------------------------------------------------------
// Anyone may send a request or a verify from any address and port, own as many addresses as it
// likes and read what they receive, and time its datagrams to the server's updates. Only a
// verify signed with the key a handshake agreed proves that its sender read that handshake's
// acknowledgement, as a SYN cookie, QUIC's Retry token, DTLS's cookie or a connect token prove
// an address: until then the server keeps only what is cheap, bounded and shared, and nothing
// a sender does before that proof protects its handshake or lengthens its life. What a joining
// client over UDP needs, and why no stranger's share of it can push the client out:
//
// - Answers. An acknowledgement or a rejection is no larger than its request, and one of each
//   kind answers a datagram of a source (address and port), and nothing is sent unasked:
//   however many requests a datagram packs, or whatever becomes of the host it was promised,
//   it draws one, so whoever forges a source draws at most what it sent there (QUIC's
//   anti-amplification rule at one for one), and whatever else comes from the player's source
//   or from other ports of its address (a neighbour behind its router), each datagram of the
//   player's own is answered. (A LAN answer or an echo outweighs its question: one an update
//   per address.) A rejection carries the tag of the request it refuses, and a request without
//   a tag gets none: its client ends an attempt only for a rejection of the attempt's own tag,
//   so a refused request forged from a player's source ends nothing of the player's.
// - Handshake places (kHandshakePlaces, a few hundred bytes each). A request takes one at
//   once, whatever came before it in the update and whenever it came: there is no cap an
//   update that a burst could fill first. When every place is held, one chosen at random gives
//   way, so a sender's share of the places is its share of the requests. A handshake lives
//   kUnverifiedLifetime from its last request: 2,000 requests a second do not fill the places.
//   Handshakes are found by hash (seeded at each start), a few at most for one tag from one
//   address (kHandshakesPerTag).
// - A handshake's key. Its private exponent is an HMAC, under a secret the server draws again
//   every kServerKeyPeriod, of the attempt: its tag and the client's public value. Its public
//   value, the generator to that exponent, comes from a table of the generator's powers in
//   one multiplication per twelve exponent bits: a request costs no exponentiation, and no
//   sender can foresee the value, so only a client that read the acknowledgement can sign its
//   verify. Every handshake made for the same attempt agrees the same key (one key agreement
//   per attempt), so a verify the client signed for an earlier one still signs; a handshake
//   keeps its exponent for its life, and only one made again after a new draw tells its client
//   a new key.
// - Host ids and their links (at most HostTable::kMaxHostId, one game port each). No handshake
//   holds one: each is promised a host whose link waits for the verify of any client promised
//   it, and the first whose verify proves its key takes it; the others are promised another
//   (kPromisesPerUpdate an update, or at their next request). Another attempt from the same
//   source is a handshake of its own, ended when one of its source's verifies.
// - Exponentiations. Only weighing a verify computes a secret (an exponent of 160 bits),
//   kSecretsPerSecond, spread over the updates (40 an update at 10 updates a second). A verify
//   counts only on the link its handshake was promised, from the address its request came from,
//   naming the handshake's tag, and only the first of its datagram that names a waiting
//   handshake: a datagram packing the verifies of many handshakes enters one (a client's holds
//   its one verify). Its handshake keeps it (the newest, one) and enters the update's draw once,
//   however many copies came: once every link has read what came, as many handshakes as the
//   update's secrets are drawn at random among those that had a verify in it, and the others drop
//   theirs, for the client repeats its verify every second
//   (ClientAddressResolver::kVerifyInterval). Nothing waits from one update to the next, and
//   neither the moment a verify came nor the link that read it first counts: a stranger's share
//   of the secrets is at most its share of the datagrams verifying in the update, not of the
//   handshakes it keeps alive by asking again. At 2,000 forged pairs a second and 10 updates a
//   second a player's verify is drawn with a chance of about 40 in 200 at each repeat, so its
//   attempt (ClientAddressResolver::kAttemptTimeout, 40 s of repeats) fails to be drawn with a
//   chance below one in a million. A handshake weighs its key once: its later verifies cost an
//   HMAC each, and one that fails ends nothing.
// - Log lines: what a sender causes goes through the manager's rate-limited logs.
// - Promises again. A handshake whose host went to another client is promised another
//   unasked, kPromisesPerUpdate an update, drawn at random among those waiting for one; the
//   others are promised one at their next request. Either way its client learns of the new
//   host only in answer to its next request, which it repeats while its link has not heard the
//   server: an acknowledgement sent unasked would answer nothing its source sent, and a forged
//   source would draw one for every join on its host.
// - Datagrams read. A socket reads a bounded number of datagrams an update
//   (Socket::kMaxDrainDatagrams), each inflated at most to Socket::kBoundedInflationRatio times
//   its length before the verify: that bounds the work an update does. The control socket is
//   read beside the updates (UdpSocket::ReadBesideUpdates), so its system buffer never fills
//   between them, whenever a flood is sent; a datagram that inflates to no packet, or comes
//   from port 0, is dropped there, and of the rest each update reads a sample drawn by bytes
//   (DatagramSampler), so a flood's share of what is read is its share of the bytes that could
//   be packets: at 1 MB a second and 10 updates a second a player's request of about 330 bytes
//   is read with a chance of about a half at each repeat, the smallest packets or not. A link
//   waiting for a verify hears anyone too, and its drain stops at its packets (32 datagrams of
//   sixteen bare headers): it is read beside the updates as well, until its client has verified,
//   and its sample keeps only the datagrams from the addresses its live handshakes' requests came
//   from, the only ones a verify counts from (UdpSocket::SampleOnlyFrom: told at each promise and
//   again at the end of every update, nobody before the first), each with the same chance.
//   Whoever learns which port the next link binds (the ports are few, and a free one answers
//   unreachable) and fills it the moment it is bound, from any address no handshake was promised
//   it, takes nothing of the sample. One that forges the address of a handshake promised the link
//   (a request of its own, or the player's address) still takes its share of those addresses'
//   datagrams, not of their handshakes. What the sample kept when the client verified is split
//   as it was kept, sixteen packets a datagram, and no more than half a drain's packets of what
//   the drain had not read and of what the thread read after, so that nothing it kept holds the
//   player's later datagrams back more than a few drains.
// A sender that completes the handshake is a player: it holds a place as any player does, and
// the game's limits, its ban list and the platform's login govern it. On the platform's
// transport, which vouches for who sends, each handshake makes its own connection and
// computes its secret at each request (ConnectedServerAddressResolver).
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
    // A handshake whose client has not verified ends this long after its last request (or its
    // start): a client repeats its request every 4 s until it is acknowledged, and then, while
    // its link has not heard the server, its verify every second and its request every few
    // seconds, so a lost acknowledgement or verify is made good in time. Anyone can send a
    // request, so what it is granted cannot last longer.
    static constexpr int kUnverifiedLifetime = 2 * kRequestInterval;

    explicit ServerAddressResolver(ServerConnectionManager& manager);

    void Update() override;
    // A verified host's link sends heartbeats and keeps only its newest key; an unverified
    // handshake leaves nothing behind. Only the host this handshake made is touched, by its id.
    void Complete() override;
    // The host record of the request's sender; null when it has none.
    virtual HostRecord* FindConnection(NetPacket* packet) = 0;
    // The new host id; -1 when no connection could be made.
    virtual int CreateConnection() = 0;

    // The first reason the game refuses the request for, in the order the rules are checked;
    // null when it is accepted. `from` is where it came from: a banned player is refused by
    // that address (or platform id) as well as by the identity the request states.
    static const char* GetRejectReason(const ServerConnectRequestPacket& request, const HostTable& hosts,
                                       const NetworkAddress& from);
    // The request offers the built-in key group and a public value from 2 to p - 2, stated at the
    // group's full length.
    static bool IsKeyOfferAcceptable(const ServerConnectRequestPacket& request);

    // The client verified the handshake; its host holds a player place.
    bool IsVerified() const { return mVerified; }
    // Milliseconds since the handshake started.
    int GetAge() const;
    // Milliseconds since the handshake last took a request (or started), now or at `now` on the
    // system clock.
    int GetSinceAsked() const;
    int GetSinceAsked(int32_t now) const { return now - mAskedTime; }
    // Where the client speaks from: the address and port its first request came from, or its
    // platform id.
    virtual const NetworkAddress& GetSender() const = 0;

    uint32_t GetTag() const { return mTag; }
    const mem::vector<uint32_t>& GetDeadTags() const { return mDeadTags; }
    const IPVNetworkAddress& GetClientAddress() const { return mClientAddress; }
    const IPVNetworkAddress& GetSourceAddress() const { return mSourceAddress; }

    // The host this handshake made or was promised, while it is in the table and, until this
    // handshake is verified, still waits for a verify; null before and after.
    HostRecord* OwnHost() const;

protected:
    // Ends the handshake, its work left undone.
    virtual void End() { mDone = true; }
    // Starts the handshake's clocks.
    void StartClocks();
    // The handshake took a request: its unverified life starts again.
    void TakeRequest();

    bool IsDeadTag(uint32_t tag) const;
    // The client has verified: the link starts its heartbeats and keeps only the newest key, the
    // one agreed, so nothing signed with the built-in key (which every peer holds) passes on it.
    static void FinishLink(NetworkConnection& connection);
    // Ends the handshake at the client's verify: the link is finished and its first heartbeat
    // leaves at once, for the client repeats its verify until its link hears the server.
    static void AnswerVerify(NetworkConnection& connection);
    // The client verified: its host takes a player place. When every place is held the host is
    // dropped (its client told why), the handshake ends and false is returned.
    bool TakePlace(HostRecord& host);
    ServerConnectionManager& GetServer() const { return mServer; }

    IPVNetworkAddress mClientAddress;
    IPVNetworkAddress mSourceAddress;
    uint32_t mTag = 0;
    mem::vector<uint32_t> mDeadTags;
    // The identity the client's request stated, for its host once it verifies.
    mem::vector<uint32_t> mUniqueIds;
    // The signing key agreed with the client; empty until computed.
    mem::vector<uint8_t> mAgreedKey;
    // The host this handshake made or was promised (-1: none), and its record's serial: the id
    // alone may name another handshake's host once this one's is gone.
    int32_t mHostId = -1;
    uint64_t mHostSerial = 0;
    bool mVerified = false;

private:
    ServerConnectionManager& mServer;
    // The system clock at the start, and at the last request taken.
    int32_t mStartTime = 0;
    int32_t mAskedTime = 0;
};

// The handshake of a transport on which each handshake makes a connection of its own, and the
// transport vouches for who the sender is (the platform's peer-to-peer transport).
class ConnectedServerAddressResolver : public ServerAddressResolver
{
public:
    using ServerAddressResolver::ServerAddressResolver;

protected:
    // The host of the request: the sender's own, or a new one. A host found under another live
    // tag is dropped and its tag remembered as dead, unless the handshake started less than a
    // request interval ago: a client starts over no sooner, and each new start costs a key pair
    // and a link. The key pair is drawn before any connection is made, so a failed draw leaves
    // nothing behind. Tags travel in clear: a request whose tag another sender's host holds, or
    // whose sender's host another handshake made (unless MayTakeOver), makes nothing, and a
    // handshake that holds no host then ends. Null (logged) on failure.
    HostRecord* FindOrCreateConnection(ServerConnectRequestPacket& request);
    // Whether a new attempt of the sender may take over its host that an earlier handshake made:
    // only where the transport vouches for who the sender is.
    virtual bool MayTakeOver() const { return false; }
    // Computes the secret agreed with the client's public-key blob and keeps its signing key.
    bool ComputeAgreedKey(const mem::vector<uint8_t>& clientKey, mem::vector<uint8_t>& secret);
    // Registers the new connection as a host of the manager (with the resolver's tag); the
    // host id, or -1, and then the caller still owns the connection.
    int RegisterConnection(NetworkConnection* connection, const NetworkAddress* local,
                           const NetworkAddress* remote);
    // The handshake's host, made for it, goes with an unverified handshake.
    void Complete() override;
};

} // namespace GAME
