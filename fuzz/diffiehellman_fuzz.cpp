// A connect request's key material as a client may send it: key parameters (generator blob,
// modulus blob) and then a public-key blob. The readers must refuse declared lengths past the
// bytes and compute with anything else; the group and range checks must never read outside.
// The same material then comes in a connect request the hosted game otherwise takes, to a
// server's control socket: an offer the server cannot use ends its handshake at once and
// leaves no host behind; one it takes is verified, and the verified link keeps the agreed key
// alone. Before the verify, link-control packets under the built-in key draw nothing.
#include "fixtures/hostedgame.h"
#include "net/connectpackets.h"
#include "net/diffiehellman.h"
#include "net/directserveraddressresolver.h"
#include "net/enginepacketcreator.h"
#include "net/hosttable.h"
#include "net/linkpackets.h"
#include "net/networkconnection.h"
#include "net/serveraddressresolver.h"
#include "net/udpsocket.h"
#include "netmanagers.h"
#include "platform/securerandom.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace GAME;

namespace
{

// A fixed exponent keeps runs repeatable.
bool FixedRandom(void* bytes, size_t size)
{
    std::memset(bytes, 0xA5, size);
    return true;
}

// The bytes the two key-params blobs take, or the whole input when they run past it.
size_t KeyParamsExtent(const uint8_t* data, size_t size)
{
    size_t offset = 0;
    for (int blob = 0; blob < 2; ++blob)
    {
        if (size - offset < 4)
        {
            return size;
        }
        uint32_t length;
        std::memcpy(&length, data + offset, 4);
        if (length > size - offset - 4)
        {
            return size;
        }
        offset += 4 + size_t(length);
    }
    return offset;
}

// The packet as it arrives on the link from `from`, signed with the newest of the keys.
void ArriveOn(NetworkConnection& link, NetPacket& packet, const mem::vector<uint8_t>& key,
              const IPVNetworkAddress& from)
{
    fuzz::FeedConnection signer(IPVNetworkAddress(), -1);
    signer.AddKey(key);
    const uint32_t size = packet.PrepareOutBuffer();
    std::vector<uint8_t> image(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
    signer.SignPacket(image.data(), size);
    auto* socket = static_cast<UdpSocket*>(link.GetSocket());
    uint32_t length = size;
    const uint8_t* packed = socket->Compress(image.data(), length);
    if (packed == nullptr)
    {
        abort();
    }
    const std::vector<uint8_t> datagram(packed, packed + length);
    socket->AcceptDatagram(datagram.data(), length, from);
}

// The client the acknowledgement went to verifies on the link it names, under the key the two
// sides agree (computed here from the handshake's key pair and the client's public key, as the
// client computes it from its own pair and the acknowledgement). Until then the link holds the
// built-in key alone. The verify ends the handshake: the host takes a place, and its link keeps
// the agreed key alone and hears the port the verify came from alone, so that a disconnect
// signed with the built-in key, or sent from another port, does nothing.
void VerifyAndProbe(fuzz::FuzzServer& server, const mem::vector<uint8_t>& clientKey)
{
    const DirectServerAddressResolver* handshake = nullptr;
    for (const auto& resolver : server.GetAddressResolvers())
    {
        const auto* candidate = dynamic_cast<const DirectServerAddressResolver*>(resolver.get());
        if (candidate != nullptr && candidate->GetTag() == 9 && !candidate->IsDone())
        {
            handshake = candidate;
        }
    }
    HostRecord* host = handshake != nullptr ? handshake->OwnHost() : nullptr;
    const std::unique_ptr<DiffieHellman> keys = handshake != nullptr ? handshake->MakeKeyPair() : nullptr;
    mem::vector<uint8_t> secret;
    if (host == nullptr || !host->awaitingVerify || host->connection == nullptr ||
        host->connection->GetKeyList().size() != 1 || keys == nullptr ||
        !DiffieHellman::ComputeSharedSecretFromBlob(*keys, clientKey.data(), clientKey.size(), secret))
    {
        abort();
    }
    NetworkConnection& link = *host->connection;
    const int32_t hostId = host->hostId;
    const mem::vector<uint8_t> agreed(secret.begin(), secret.begin() + NetworkConnection::kMaxKeySize);
    // Before the verify, anyone on the client's address holds the built-in key: heartbeats
    // numbered 1 to 3 and a resend request from another port draw nothing and number nothing.
    const IPVNetworkAddress neighbour(kAddressIPv4, "127.0.0.3", 0x3415);
    const uint64_t sent = link.GetSocket()->GetBytesSentCompressed();
    for (int32_t sequence = 1; sequence <= 3; ++sequence)
    {
        HeartbeatPacket heartbeat;
        heartbeat.SetHostID(hostId);
        heartbeat.GetHeader().sequence = sequence;
        ArriveOn(link, heartbeat, NetworkConnection::GetBuiltInKey(), neighbour);
    }
    RequestResendPacket resend;
    resend.firstSequenceNumber = 0;
    resend.lastSequenceNumber = 1000;
    resend.SetHostID(hostId);
    resend.GetHeader().outOfBand = true;
    ArriveOn(link, resend, NetworkConnection::GetBuiltInKey(), neighbour);
    server.CheckedUpdate();
    server.CheckedUpdate();
    if (link.GetSocket()->GetBytesSentCompressed() != sent || link.GetLastDeliveredSequence() != 0 ||
        !link.IsAwaitingVerify())
    {
        abort();
    }
    const IPVNetworkAddress clientLink(kAddressIPv4, "127.0.0.3", 0x3413);
    ConnectionVerifyPacket verify;
    verify.clientTag = 9;
    verify.SetHostID(hostId);
    verify.GetHeader().sequence = 1;
    ArriveOn(link, verify, agreed, clientLink);
    server.CheckedUpdate();
    if (host->awaitingVerify || link.GetKeyList() != mem::vector<mem::vector<uint8_t>>{agreed} ||
        !link.GetHeartbeatsEnabled() ||
        !(IPVNetworkAddress::FromNetworkAddress(link.GetRemoteAddress()) == clientLink))
    {
        abort();
    }
    for (const bool builtIn : {true, false})
    {
        ClientDisconnectPacket disconnect;
        disconnect.SetHostID(hostId);
        disconnect.GetHeader().outOfBand = true;
        ArriveOn(link, disconnect, builtIn ? NetworkConnection::GetBuiltInKey() : agreed,
                 builtIn ? clientLink : IPVNetworkAddress(kAddressIPv4, "127.0.0.3", 0x3414));
    }
    server.CheckedUpdate();
    if (server.GetHostTable().FindById(hostId) != host)
    {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetSecureRandomHook(&FixedRandom);
    static const std::unique_ptr<DiffieHellman> builtIn = DiffieHellman::CreateBuiltIn();

    const size_t split = KeyParamsExtent(data, size);
    const uint8_t* publicKey = data + split;
    const size_t publicKeyLength = size - split;

    volatile bool sink = DiffieHellman::IsBuiltInKeyParams(data, split);
    sink = builtIn->IsPeerPublicKeyAcceptable(data, size);
    sink = builtIn->IsPeerPublicKeyAcceptable(publicKey, publicKeyLength);
    mem::vector<uint8_t> secret;
    sink = DiffieHellman::ComputeSharedSecretFromBlob(*builtIn, publicKey, publicKeyLength, secret);

    const std::unique_ptr<DiffieHellman> agreement = DiffieHellman::CreateFromKeyParams(data, split);
    if (agreement != nullptr)
    {
        sink = agreement->IsPeerPublicKeyAcceptable(publicKey, publicKeyLength);
        sink = DiffieHellman::ComputeSharedSecretFromBlob(*agreement, publicKey, publicKeyLength, secret);
        mem::vector<uint8_t> blob;
        agreement->AppendKeyParams(blob);
        agreement->AppendPublicKey(blob);
    }
    (void)sink;

    static EnginePacketCreator creator;
    static fuzz::CountingEngine& engine = []() -> fuzz::CountingEngine&
    {
        fuzz::CountingEngine& made = fuzz::NetEngine(creator);
        test::HostTheTestGame(*made.GetGameInfo());
        return made;
    }();
    engine.ClearLines();
    const IPVNetworkAddress client(kAddressIPv4, "127.0.0.3", 0x3412);
    auto request = std::make_unique<ServerConnectRequestPacket>();
    request->clientAddress = client;
    request->clientTag = 9;
    request->networkVersion = ServerAddressResolver::kNetworkVersion;
    request->modName = L"main";
    request->mapName = L"caves";
    request->playerLevel = 3;
    request->keyParams.assign(data, data + split);
    request->key.assign(publicKey, publicKey + publicKeyLength);
    request->GetHeader().address = client;
    const bool usable = ServerAddressResolver::IsKeyOfferAcceptable(*request);
    fuzz::FuzzServer server(kNetworkModeLAN, IPVNetworkAddress(kAddressIPv4, "127.0.0.2", 0x3412),
                            kLinkStateEnabled);
    const uint32_t hosts = server.GetHostTable().CountActive();
    server.control->Give(request.release());
    server.CheckedUpdate();
    server.CheckedUpdate();
    if (!usable && (!server.GetAddressResolvers().empty() || server.GetHostTable().CountActive() != hosts))
    {
        abort();
    }
    if (usable)
    {
        VerifyAndProbe(server, mem::vector<uint8_t>(publicKey, publicKey + publicKeyLength));
    }
    engine.CheckLineLimits();
    return 0;
}
