#include "net/directserveraddressresolver.h"

#include "engine/core/log.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/hosttable.h"
#include "net/networkconnection.h"
#include "net/socket.h"
#include "net/udpnetworkconnection.h"

#include <arpa/inet.h>

#include <memory>

namespace GAME
{

DirectServerAddressResolver::DirectServerAddressResolver(ServerConnectionManager& manager)
    : ServerAddressResolver(manager)
{
}

bool DirectServerAddressResolver::Matches(NetPacket* packet) const
{
    const IPVNetworkAddress* stated = nullptr;
    if (auto* request = dynamic_cast<ServerConnectRequestPacket*>(packet))
    {
        stated = &request->clientAddress;
    }
    else if (auto* verify = dynamic_cast<ConnectionVerifyPacket*>(packet))
    {
        stated = &verify->clientAddress;
    }
    return stated != nullptr && stated->IsIPAddressEqual(mClientAddress) && HoldsSource(*packet);
}

bool DirectServerAddressResolver::HoldsSource(const NetPacket& packet) const
{
    return packet.GetHeader().address == mSourceAddress;
}

HostRecord* DirectServerAddressResolver::FindConnection(NetPacket* packet)
{
    return packet != nullptr ? GetServer().GetHostTable().FindByAddress(packet->GetHeader().address)
                             : nullptr;
}

int DirectServerAddressResolver::CreateConnection()
{
    return PromiseHost();
}

void DirectServerAddressResolver::HandlePacket(NetPacket* packet)
{
    if (mDone || packet == nullptr)
    {
        return;
    }
    if (auto* request = dynamic_cast<ServerConnectRequestPacket*>(packet))
    {
        // Every resolver sees every packet; a resolver that has handled a request keeps to its
        // own client, and the only one that has not is the one made for this request.
        if (!mActive || Matches(packet))
        {
            HandleRequest(*request);
        }
    }
    else if (auto* verify = dynamic_cast<ConnectionVerifyPacket*>(packet))
    {
        HandleVerify(*verify);
    }
}

void DirectServerAddressResolver::HandleRequest(ServerConnectRequestPacket& request)
{
    ServerConnectionManager& server = GetServer();
    const IPVNetworkAddress& from = request.GetHeader().address;
    if (!mActive)
    {
        mTimer.Reset();
        mHeldTimer.Reset();
        mAnsweredTimer.Reset();
        mActive = true;
        // Known from the first request, so the client's repeats are this handshake's even when
        // the request is refused or dropped.
        mSourceAddress = from;
        mClientAddress = request.clientAddress;
    }
    if (const char* reason = GetRejectReason(request, server.GetHostTable(), from))
    {
        ServerConnectRejectPacket reject;
        reject.clientTag = int32_t(mTag);
        reject.reason = reason;
        if (server.TakeAnswer(ServerConnectionManager::kAnswerReject, request))
        {
            server.SendControlPackets(from, reject);
        }
        server.GetRemoteLog().Write(
            kLogWarning, "Rejecting connection from client %s, reason: %s (tag=%u)",
            IPVNetworkAddress(request.clientAddress, uint16_t(request.clientControlPort)).ToString().c_str(),
            reason, mTag);
        if (HostRecord* host = OwnHost())
        {
            server.DisconnectHost(host->hostId, nullptr);
        }
        mDone = true;
        return;
    }
    if (!IsKeyOfferAcceptable(request))
    {
        server.GetRemoteLog().Write(
            kLogError,
            "Dropping connect request (tag=%u) from %s: its key group is not the built-in one or its "
            "public value is out of range.",
            uint32_t(request.clientTag), from.ToString().c_str());
        mDone = true;
        return;
    }
    HostRecord* host = FindOrCreateConnection(request);
    if (host == nullptr || mKeyAgreement == nullptr || host->connection == nullptr)
    {
        return;
    }
    // The key is this handshake's own: what the server recorded under the tag may be an
    // ended handshake's. The secret waits for the verify.
    mem::vector<uint8_t> publicKey;
    mKeyAgreement->AppendPublicKey(publicKey);
    if (!mTagRecorded)
    {
        mClientKey = request.key;
        RecordTagKey(publicKey);
    }
    // A client repeats its request every few seconds: one acknowledgement an update is all it needs.
    if (!server.TakeAnswer(ServerConnectionManager::kAnswerAck, request))
    {
        return;
    }
    SendAck(*host);
}

void DirectServerAddressResolver::SendAck(const HostRecord& host)
{
    ServerConnectionManager& server = GetServer();
    mem::vector<uint8_t> publicKey;
    mKeyAgreement->AppendPublicKey(publicKey);
    ServerConnectAckPacket ack;
    ack.clientHostId = host.hostId;
    const Socket* socket = host.connection->GetSocket();
    const IPVNetworkAddress local = socket != nullptr
                                        ? IPVNetworkAddress::FromNetworkAddress(socket->GetLocalAddress())
                                        : IPVNetworkAddress();
    ack.serverAddress = server.GetNetworkMode() == kNetworkModeInternet
                            ? IPVNetworkAddress(server.GetPublicIP(), local.GetPort())
                            : local;
    ack.clientTag = int32_t(mTag);
    ack.key = publicKey;
    server.GetRemoteLog().Write(kLogNormal,
                                "Sending Connection Ack packet (tag=%u) to client %s, connect to %s:%u", mTag,
                                mSourceAddress.ToString().c_str(), ack.serverAddress.ToString().c_str(),
                                unsigned(ntohs(ack.serverAddress.GetPort())));
    server.SendControlPackets(mSourceAddress, ack);
    mAnsweredTimer.Reset();
}

bool DirectServerAddressResolver::PromiseAnew()
{
    // Only a client that was told of its host could have lost it; the host it is told of now
    // is one more acknowledgement, no larger than its request, for each player who joins.
    if (mKeyAgreement == nullptr || mClientKey.empty())
    {
        return false;
    }
    const int id = PromiseHost();
    const HostRecord* host = id >= 0 ? GetServer().GetHostTable().FindById(id) : nullptr;
    if (host == nullptr || host->connection == nullptr)
    {
        return false;
    }
    mHostId = id;
    mHostSerial = host->serial;
    GetServer().GetRemoteLog().Write(kLogWarning,
                                     "Promised the handshake (tag=%u) with %s host %d: the host it was "
                                     "promised went to another.",
                                     mTag, mSourceAddress.ToString().c_str(), int(id));
    SendAck(*host);
    return true;
}

void DirectServerAddressResolver::HandleVerify(ConnectionVerifyPacket& verify)
{
    const uint32_t tag = uint32_t(verify.clientTag);
    // Tag 0 names no handshake; another resolver's tag is that resolver's business.
    if (tag == 0 || (tag != mTag && !IsDeadTag(tag)))
    {
        return;
    }
    if (IsDeadTag(tag))
    {
        GetServer().GetRemoteLog().Write(
            kLogError, "Received connection verify packet from dead connection with tag %d.", int(tag));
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
    if (header.senderHostId != host->hostId || !IsSignedWithAgreedKey(verify) ||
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
    host->tag = mTag;
    host->uniqueId = mUniqueIds;
    if (!TakePlace(*host))
    {
        return;
    }
    AnswerVerify(*host->connection);
    LogRelease(kLogNormal, "Final connection to host: %s", header.address.ToString().c_str());
    mDone = true;
}

} // namespace GAME
