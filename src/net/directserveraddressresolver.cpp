/*
 * Answers join requests over UDP and gives a promised host's link to the client that signs with
 * the agreed key. A request passes through TakeAttempt, which checks it and derives the exponent,
 * then KeepPromise and SendAck. A verify first meets FindVerifyKey, which keeps it until Weigh has
 * computed the secret; HandleVerify then takes the place. The host id, its serial and
 * mPromiseCounted tie the handshake to the manager's count of promises, which End gives back.
 */
#include "net/directserveraddressresolver.h"

#include "engine/core/log.h"
#include "engine/core/timer.h"
#include "engine/uncategorisedlog.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/hmacsha1.h"
#include "net/hosttable.h"
#include "net/networkconnection.h"
#include "net/socket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace GAME
{

namespace
{

// The packet's bytes as they arrived, its signature in place (empty when it has none): the
// connection zeroes the signature bytes when it checks them, and the header keeps them.
mem::vector<uint8_t> SignedImage(const NetPacket& packet)
{
    const uint32_t size = packet.GetReceiveBufferSize();
    if (packet.GetReceiveBuffer() == nullptr || size < NetPacketHeader::Size())
    {
        return {};
    }
    // Serialized from a copy, which leaves the packet's own header alone. Just the signature is
    // taken from the result; the other bytes come from the receive buffer, so header fields
    // changed after arrival do not alter what is checked.
    NetPacketHeader header = packet.GetHeader();
    const uint8_t* wire = header.Serialize(false);
    mem::vector<uint8_t> image(packet.GetReceiveBuffer(), packet.GetReceiveBuffer() + size);
    std::memcpy(image.data() + NetPacketHeader::GetAuthenticationOffset(),
                wire + NetPacketHeader::GetAuthenticationOffset(), NetPacketHeader::GetAuthenticationSize());
    return image;
}

// The lines a flood causes by the thousand an update, their addresses made as text only for the
// few the limit lets through.
constexpr char kGiveWayLine[] =
    "Dropped the handshake (tag=%u) with %s for a newer request: every place was held.";
constexpr char kExpiredLine[] = "Dropped the handshake (tag=%u) with %s: it was not verified in %d ms.";
constexpr char kAckLine[] = "Sending Connection Ack packet (tag=%u) to client %s, connect to %s:%u";
constexpr char kVerifyWaitsLine[] = "Connection verify (tag=%u) from %s waits for the update's draw.";

} // namespace

DirectServerAddressResolver::DirectServerAddressResolver(ServerConnectionManager& manager)
    : ServerAddressResolver(manager)
{
}

bool DirectServerAddressResolver::Matches(NetPacket* packet) const
{
    // Stays null for other packet types and for a null packet, so the return below stops before it
    // reads the header. The tag is not compared here: HandleRequest and HandleVerify do that.
    const IPVNetworkAddress* stated = nullptr;
    if (auto* request = dynamic_cast<ServerConnectRequestPacket*>(packet))
    {
        stated = &request->clientAddress;
    }
    else if (auto* verify = dynamic_cast<ConnectionVerifyPacket*>(packet))
    {
        stated = &verify->clientAddress;
    }
    return stated != nullptr && stated->IsIPAddressEqual(mClientAddress) &&
           packet->GetHeader().address == mSourceAddress;
}

HostRecord* DirectServerAddressResolver::FindConnection(NetPacket* packet)
{
    return packet != nullptr ? GetServer().GetHostTable().FindByAddress(packet->GetHeader().address)
                             : nullptr;
}

int DirectServerAddressResolver::CreateConnection()
{
    return GetServer().PromiseWaitingHost();
}

void DirectServerAddressResolver::End()
{
    if (!mDone)
    {
        // Set first, so that a call back into End from the steps below finds nothing left to do.
        mDone = true;
        DropPromise();
        GetServer().ForgetHandshake(*this);
    }
}

void DirectServerAddressResolver::DropPromise()
{
    if (mPromiseCounted)
    {
        // Names the host by the id and serial it was counted under, so this has to run before
        // either is overwritten. The flag pairs one removal with one AddPromise, however often
        // this is called.
        GetServer().RemovePromise(mHostId, mHostSerial);
        mPromiseCounted = false;
    }
}

void DirectServerAddressResolver::GiveWay()
{
    uint32_t suppressed = 0;
    if (GetServer().GetRemoteLog().Admit(kGiveWayLine, suppressed))
    {
        RateLimitedLogs::WriteAdmitted(suppressed, kLogWarning, kGiveWayLine, mTag,
                                       mSourceAddress.ToString().c_str());
    }
    End();
}

void DirectServerAddressResolver::EndForNewerAttempt()
{
    GetServer().GetRemoteLog().Write(
        kLogNormal, "Dropped the handshake (tag=%u) with %s: its client verified another attempt.", mTag,
        mSourceAddress.ToString().c_str());
    End();
}

void DirectServerAddressResolver::Update()
{
    UpdateAt(GetSystemTime());
}

void DirectServerAddressResolver::UpdateAt(int32_t now)
{
    if (!mActive || mDone || mVerified)
    {
        return;
    }
    // An age equal to the lifetime already counts as expired. End gives the promise back, so the
    // host check below must not follow it.
    if (GetSinceAsked(now) >= kUnverifiedLifetime)
    {
        uint32_t suppressed = 0;
        if (GetServer().GetRemoteLog().Admit(kExpiredLine, suppressed))
        {
            RateLimitedLogs::WriteAdmitted(suppressed, kLogWarning, kExpiredLine, mTag,
                                           mSourceAddress.ToString().c_str(), kUnverifiedLifetime);
        }
        End();
        return;
    }
    // The host promised went to another client (or away): the handshake is promised another
    // when the manager's draw takes it, or else at its next request.
    ServerConnectionManager& server = GetServer();
    // The host is looked up again only when the manager's count of changes has moved: with 7 noted
    // and 7 now there is nothing to do, with 8 the lookup runs and notes 8 if the host is still
    // ours. A lost host leaves the old count in place, so the handshake asks again at each update
    // until it is promised another. A negative id means the last promise failed, and the next
    // request tries again.
    if (mHostId < 0 || mCheckedHosts == server.GetHostChanges())
    {
        return;
    }
    if (OwnHost() != nullptr)
    {
        mCheckedHosts = server.GetHostChanges();
        return;
    }
    server.AskPromise(*this);
}

void DirectServerAddressResolver::PromiseAgain()
{
    // Checked again because things may have moved on since the handshake asked: a repeated request
    // may already have gained it a host through KeepPromise.
    if (mDone || mVerified || OwnHost() != nullptr)
    {
        return;
    }
    // Nothing is sent: an acknowledgement now would answer no datagram of the source, and a
    // forged source would draw one for every join on its host. The client repeats its request
    // while its link has not heard us, and that request is answered with the new host.
    if (KeepPromise())
    {
        GetServer().GetRemoteLog().Write(
            kLogWarning,
            "Promised the handshake (tag=%u) with %s host %d: the host it was promised "
            "went to another; its client is told at its next request.",
            mTag, mSourceAddress.ToString().c_str(), int(mHostId));
    }
}

void DirectServerAddressResolver::HandlePacket(NetPacket* packet)
{
    if (mDone || packet == nullptr)
    {
        return;
    }
    if (auto* request = dynamic_cast<ServerConnectRequestPacket*>(packet))
    {
        HandleRequest(*request);
    }
    else if (auto* verify = dynamic_cast<ConnectionVerifyPacket*>(packet))
    {
        HandleVerify(*verify);
    }
}

// Runs once, for the first request. The members that identify the source are set before the
// checks, while mTag, the unique ids and the key material are set after all of them have passed;
// until then the log lines take the tag from the request.
bool DirectServerAddressResolver::TakeAttempt(ServerConnectRequestPacket& request)
{
    ServerConnectionManager& server = GetServer();
    const IPVNetworkAddress& from = request.GetHeader().address;
    mTimer.Reset();
    StartClocks();
    mActive = true;
    // Known from the first request: the client's repeats are this handshake's, the request
    // refused or not.
    mSourceAddress = from;
    mClientAddress = request.clientAddress;
    if (const char* reason = GetRejectReason(request, server.GetHostTable(), from))
    {
        // A refusal names the attempt it refuses, for anyone may send a request from a player's
        // source: a client ends its attempt only for a refusal of its own tag, which no one off
        // its path knows. A request without a tag is no client's, and its refusal would name
        // every client's: it goes unanswered.
        const uint32_t tag = uint32_t(request.clientTag);
        ServerConnectRejectPacket reject;
        reject.clientTag = int32_t(tag);
        reject.reason = reason;
        // The tag is tested first, so a request without one does not reach TakeAnswer.
        if (tag != 0 && server.TakeAnswer(ServerConnectionManager::kAnswerReject, request))
        {
            server.SendControlPackets(from, reject);
        }
        server.GetRemoteLog().Write(
            kLogWarning, "Rejecting connection from client %s, reason: %s (tag=%u)",
            IPVNetworkAddress(request.clientAddress, uint16_t(request.clientControlPort)).ToString().c_str(),
            reason, tag);
        End();
        return false;
    }
    if (!IsKeyOfferAcceptable(request))
    {
        server.GetRemoteLog().Write(
            kLogError,
            "Dropping connect request (tag=%u) from %s: its key group is not the built-in one or its "
            "public value is out of range.",
            uint32_t(request.clientTag), from.ToString().c_str());
        End();
        return false;
    }
    const uint32_t tag = uint32_t(request.clientTag);
    // Tags travel in clear: one a player's host holds is that player's, and tag 0 is host 0's.
    if (const HostRecord* holder = server.GetHostTable().FindByTag(tag))
    {
        server.GetRemoteLog().Write(kLogWarning,
                                    "Dropped connect request (tag=%u) from %s: host %d holds that tag.", tag,
                                    from.ToString().c_str(), int(holder->hostId));
        End();
        return false;
    }
    mTag = tag;
    mUniqueIds.assign(request.uniqueIds.begin(), request.uniqueIds.end());
    // The key begins with its length in four bytes, lowest first, and the value follows at offset
    // 4: bytes 80 00 00 00 mean 128 bytes. These reads must stay after the IsKeyOfferAcceptable
    // check above.
    const uint8_t* value = request.key.data() + 4;
    const uint32_t length = uint32_t(request.key[0]) | uint32_t(request.key[1]) << 8 |
                            uint32_t(request.key[2]) << 16 | uint32_t(request.key[3]) << 24;
    mClientValue = UInt1024::FromBytes(value, length);
    // Set here and nowhere else, so the public value SendAck raises from it is the same for every
    // repeat of the request, and the same again when HandleVerify records it.
    server.DeriveHandshakeExponent(mTag, mClientValue, mExponent);
    return true;
}

bool DirectServerAddressResolver::KeepPromise()
{
    // Repeated requests keep the host already promised, so the client is told the same id and link
    // while that host remains ours.
    if (OwnHost() != nullptr)
    {
        return true;
    }
    // Comes before mHostId is cleared, since the old promise is given back under the old id and
    // serial.
    DropPromise();
    mHostId = -1;
    const int id = CreateConnection();
    const HostRecord* host = id >= 0 ? GetServer().GetHostTable().FindById(id) : nullptr;
    if (host == nullptr || host->connection == nullptr)
    {
        // A host without a connection counts as a failure too, for there would be no link to name.
        // With the id at -1 the update stops looking for a host, and the handshake lives on to try
        // again at the next request.
        mHostId = -1;
        GetServer().GetRemoteLog().Write(kLogError, "Error creating client connection.");
        return false;
    }
    LogUncategorised(kLogNormal, "Created client connection for host %u", unsigned(id));
    mHostId = id;
    mHostSerial = host->serial;
    // The id and serial are stored first because DropPromise later removes the promise under those
    // same two values.
    GetServer().AddPromise(mHostId, mHostSerial, mSourceAddress);
    mPromiseCounted = true;
    mCheckedHosts = GetServer().GetHostChanges();
    return true;
}

void DirectServerAddressResolver::HandleRequest(ServerConnectRequestPacket& request)
{
    if (!mActive)
    {
        if (!TakeAttempt(request))
        {
            return;
        }
    }
    else if (uint32_t(request.clientTag) != mTag || request.GetHeader().address != mSourceAddress)
    {
        return;
    }
    TakeRequest();
    // Without a host there is nothing to acknowledge, so the client hears nothing and its next
    // request tries again.
    if (!KeepPromise())
    {
        return;
    }
    SendAck(*OwnHost(), request);
}

void DirectServerAddressResolver::SendAck(const HostRecord& host, const NetPacket& request)
{
    ServerConnectionManager& server = GetServer();
    // Asked before the public value is computed, so a request that gets no answer costs no modular
    // exponentiation.
    if (!server.TakeAnswer(ServerConnectionManager::kAnswerAck, request))
    {
        return;
    }
    const UInt1024 publicValue = DiffieHellman::BuiltInGeneratorPower(mExponent);
    ServerConnectAckPacket ack;
    ack.clientHostId = host.hostId;
    const Socket* socket = host.connection->GetSocket();
    const IPVNetworkAddress local = socket != nullptr
                                        ? IPVNetworkAddress::FromNetworkAddress(socket->GetLocalAddress())
                                        : IPVNetworkAddress();
    // In internet mode the public IP is joined to the port of the promised link's socket, as the
    // socket's local address may mean nothing outside its own network. The client accepts the
    // acknowledgement only if this IP equals that of the server it asked.
    ack.serverAddress = server.GetNetworkMode() == kNetworkModeInternet
                            ? IPVNetworkAddress(server.GetPublicIP(), local.GetPort())
                            : local;
    ack.clientTag = int32_t(mTag);
    DiffieHellman::AppendKeyBlob(publicValue.bytes, DiffieHellman::kNumberSize, ack.key);
    uint32_t suppressed = 0;
    if (server.GetRemoteLog().Admit(kAckLine, suppressed))
    {
        RateLimitedLogs::WriteAdmitted(
            suppressed, kLogNormal, kAckLine, mTag, mSourceAddress.ToString().c_str(),
            ack.serverAddress.ToString().c_str(), unsigned(ntohs(ack.serverAddress.GetPort())));
    }
    // Goes to the address and port the request came from, not to the client address stated inside
    // it.
    server.SendControlPackets(mSourceAddress, ack);
}

const mem::vector<uint8_t>* DirectServerAddressResolver::FindVerifyKey(int32_t hostId,
                                                                       const NetPacket& verify)
{
    const HostRecord* host = OwnHost();
    // The verify must have come on the link of the host promised now; one sent on the link of a
    // host since lost is neither checked nor kept.
    if (mDone || mVerified || host == nullptr || host->hostId != hostId)
    {
        return nullptr;
    }
    if (mKeyWeighed)
    {
        // Once the secret is known a verify is judged at once, and a wrong signature gives null
        // without a place in the draw.
        return IsSignedWithAgreedKey(verify) ? &mAgreedKey : nullptr;
    }
    // Kept for the update's draw: the newest, as the client's own repeats all sign alike and only
    // the newest can name the link it was last promised.
    const uint32_t size = verify.GetReceiveBufferSize();
    // Too short to hold a header: it is passed over before the members below change, so a verify
    // kept earlier survives.
    if (verify.GetReceiveBuffer() == nullptr || size < NetPacketHeader::Size())
    {
        return nullptr;
    }
    mKeptVerify = SignedImage(verify);
    mKeptVerifyPort = verify.GetHeader().address.GetPort();
    mKeptVerifyHost = hostId;
    // Three verifies before the draw make one entry, and the third is the one weighed: each
    // replaces the kept bytes, while the flag stops a second entry.
    if (!mQueued)
    {
        GetServer().QueueForWeighing(*this);
        uint32_t suppressed = 0;
        if (GetServer().GetRemoteLog().Admit(kVerifyWaitsLine, suppressed))
        {
            RateLimitedLogs::WriteAdmitted(suppressed, kLogNormal, kVerifyWaitsLine, mTag,
                                           verify.GetHeader().address.ToString().c_str());
        }
    }
    return nullptr;
}

void DirectServerAddressResolver::DropKeptVerify()
{
    // With the flag cleared, the client's next verify can enter a later draw.
    mQueued = false;
    mKeptVerify.clear();
}

bool DirectServerAddressResolver::Weigh(std::unique_ptr<NetPacket>& signedVerify, int32_t& hostId)
{
    // Cleared ahead of every return, as are the two results, so the caller never sees values left
    // from before.
    mQueued = false;
    signedVerify.reset();
    hostId = -1;
    if (mDone || mVerified || mKeyWeighed)
    {
        return false;
    }
    if (!WeighKey())
    {
        return false;
    }
    mem::vector<uint8_t> kept;
    // Moves the bytes out, so a kept verify is tried once whether or not it proves good.
    kept.swap(mKeptVerify);
    const HostRecord* host = OwnHost();
    // The promise may have changed since the verify was kept, so its host must still be the one
    // promised, with a link still waiting, before the signature is checked.
    if (kept.empty() || host == nullptr || host->hostId != mKeptVerifyHost || host->connection == nullptr ||
        !host->connection->IsAwaitingAnyVerify() || !IsImageSignedWithAgreedKey(kept))
    {
        // True reports that the secret was computed, not that the verify was good: a bad or
        // missing one still returns true, with no packet and host id -1.
        return true;
    }
    auto packet = std::make_unique<UnreadPacket>(kept.data(), uint32_t(kept.size()));
    NetPacketHeader& header = packet->GetHeader();
    // Joins the source's IP to the port the verify came from, because the client's link and
    // control sockets have separate ports: a request from 40001 may be followed by a verify from
    // 40000. HandleVerify later points the host's connection at this address.
    header.address = IPVNetworkAddress(mSourceAddress, mKeptVerifyPort);
    header.senderHostId = host->hostId;
    header.senderSteamId = 0;
    signedVerify = std::move(packet);
    hostId = host->hostId;
    return true;
}

bool DirectServerAddressResolver::WeighKey()
{
    mem::vector<uint8_t> clientKey;
    // The stored number is put back into the length-prefixed form that the secret's computation
    // reads.
    DiffieHellman::AppendKeyBlob(mClientValue.bytes, DiffieHellman::kNumberSize, clientKey);
    mem::vector<uint8_t> secret;
    mKeyWeighed =
        DiffieHellman::ComputeServerSecretFromBlob(mExponent, clientKey.data(), clientKey.size(), secret);
    if (mKeyWeighed)
    {
        // A secret longer than the connection's key limit is cut to its first bytes, and a shorter
        // one is used whole. On failure mKeyWeighed stays false, so a later verify can queue the
        // handshake again.
        mAgreedKey.assign(secret.begin(),
                          secret.begin() + std::min(secret.size(), NetworkConnection::kMaxKeySize));
    }
    return mKeyWeighed;
}

void DirectServerAddressResolver::HandleVerify(ConnectionVerifyPacket& verify)
{
    const uint32_t tag = uint32_t(verify.clientTag);
    // Tag 0 is refused even while mTag is still unset, and a repeat after success ends here
    // without touching the host.
    if (tag == 0 || tag != mTag || mVerified)
    {
        return;
    }
    HostRecord* host = OwnHost();
    if (host == nullptr || host->connection == nullptr)
    {
        GetServer().GetRemoteLog().Write(kLogWarning,
                                         "Connection verify failure: host with tag %d not found.", int(tag));
        return;
    }
    const NetPacketHeader& header = verify.GetHeader();
    // The verify takes the host's link: only on that link, signed with the key agreed in this
    // handshake, from the address the request came from.
    if (header.senderHostId != host->hostId || !mKeyWeighed || !IsSignedWithAgreedKey(verify) ||
        !header.address.IsIPAddressEqual(mSourceAddress))
    {
        GetServer().GetRemoteLog().Write(
            kLogError,
            "Ignoring connection verify (tag=%u) from %s: not sent on host %d's link under its agreed key.",
            tag, header.address.ToString().c_str(), int(host->hostId));
        return;
    }
    // The verify proved the port the client's link speaks from: a refusal goes there too.
    host->connection->Connect(header.address);
    // The host carries this client's tag and ids before it is passed to TakePlace.
    host->tag = mTag;
    host->uniqueId = mUniqueIds;
    // On failure the steps below are skipped: no verify answer, no key recorded for the tag, and
    // the client's other attempts are left alone.
    if (!TakePlace(*host))
    {
        return;
    }
    AnswerVerify(*host->connection);
    mem::vector<uint8_t> publicKey;
    const UInt1024 publicValue = DiffieHellman::BuiltInGeneratorPower(mExponent);
    DiffieHellman::AppendKeyBlob(publicValue.bytes, DiffieHellman::kNumberSize, publicKey);
    // In place of what an ended attempt under the same tag left there.
    GetServer().ForgetClientTag(int(mTag));
    GetServer().SetClientTagHasAuthKey(int(mTag), publicKey);
    LogRelease(kLogNormal, "Final connection to host: %s", header.address.ToString().c_str());
    // Other attempts end first and this one last: End hands the handshake to ForgetHandshake, and
    // nothing here uses its members afterwards.
    GetServer().EndOtherAttempts(*this);
    End();
}

bool DirectServerAddressResolver::IsSignedWithAgreedKey(const NetPacket& verify) const
{
    return IsImageSignedWithAgreedKey(SignedImage(verify));
}

// The image is taken by value because its signature bytes are overwritten below.
bool DirectServerAddressResolver::IsImageSignedWithAgreedKey(mem::vector<uint8_t> image) const
{
    // An empty key means the secret has not been computed; a digest made with it would prove
    // nothing, as anyone could make the same one.
    if (mAgreedKey.empty() || image.size() < NetPacketHeader::Size())
    {
        return false;
    }
    uint8_t signature[NetPacketHeader::GetAuthenticationSize()];
    std::memcpy(signature, image.data() + NetPacketHeader::GetAuthenticationOffset(), sizeof signature);
    // The signature was made with its own field zeroed, so it is copied out first and the field
    // cleared before the digest is computed over the whole packet.
    std::memset(image.data() + NetPacketHeader::GetAuthenticationOffset(), 0, sizeof signature);
    uint8_t digest[SHA1::kDigestSize];
    HmacSha1(mAgreedKey.data(), uint32_t(mAgreedKey.size()), image.data(), uint32_t(image.size()), digest);
    return std::memcmp(digest, signature, sizeof signature) == 0;
}

} // namespace GAME
