#include "platform/steam/steamnetworking.h"

#include "engine/core/log.h"
#include "platform/datagramsocket.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamstate.h"
#include "platform/steam/steamuser.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace GAME
{

namespace
{

constexpr char kBusMagic[4] = {'S', 'N', 'B', '1'};
constexpr int kBusBufferSize = 1 << 20;
// A flood on the port cannot hold the frame: the rest waits for the next read.
constexpr uint32_t kMaxDatagramsPerPoll = 1024;

using TicketBytes = std::array<uint8_t, SteamUser::kTicketSize>;

TicketBytes TicketKey(const uint8_t* ticket)
{
    TicketBytes key;
    std::copy(ticket, ticket + key.size(), key.begin());
    return key;
}

struct Message
{
    uint64_t sender = 0;
    int32_t channel = 0;
    std::vector<uint8_t> bytes;
};

struct NetworkingState
{
    std::mutex lock;
    SocketHandle bus = kInvalidSocket;
    SteamConfiguration configuration;
    std::set<uint64_t> sessions;
    // Users whose request (1202) was posted and not yet answered.
    std::set<uint64_t> requested;
    // Messages from users without a session, until one is accepted.
    std::deque<Message> held;
    std::deque<Message> readable;
    size_t waitingBytes = 0;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(65536);
    // Our tickets we vouched for, with the servers that asked: they hear when one is cancelled.
    std::map<TicketBytes, std::set<uint64_t>> vouched;
};

NetworkingState& GetNetworkingState()
{
    static NetworkingState state;
    return state;
}

bool IsPerson(CSteamID id)
{
    return id.IsValid() && id.GetEAccountType() == CSteamID::kTypeIndividual;
}

// The peer's bus port in host order; 0 for a user the configuration does not list.
uint16_t PeerPort(const NetworkingState& state, uint64_t steamId)
{
    for (const SteamConfiguration::Peer& peer : state.configuration.peers)
    {
        if (peer.steamId == steamId)
        {
            return peer.busPort;
        }
    }
    return 0;
}

void Forget(std::deque<Message>& messages, size_t& waitingBytes, uint64_t sender)
{
    for (const Message& message : messages)
    {
        if (message.sender == sender)
        {
            waitingBytes -= message.bytes.size();
        }
    }
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                                  [&](const Message& message) { return message.sender == sender; }),
                   messages.end());
}

void PostConnectFail(uint64_t remote, EP2PSessionError error)
{
    const SteamP2PSessionConnectFail fail{CSteamID(remote), error};
    steamstate::Post(SteamP2PSessionConnectFail::kCallbackId, &fail, sizeof(fail));
}

bool SendBus(NetworkingState& state, uint8_t kind, uint64_t receiver, const std::vector<uint8_t>& message)
{
    const uint16_t port = PeerPort(state, receiver);
    if (state.bus == kInvalidSocket || port == 0)
    {
        return false;
    }
    SteamNetworking::BusDatagram datagram;
    datagram.kind = kind;
    datagram.sender = state.configuration.steamId;
    datagram.receiver = receiver;
    datagram.message = message;
    const std::vector<uint8_t> wire = SteamNetworking::WriteBusDatagram(datagram);
    return SendSocketTo(state.bus, wire.data(), int(wire.size()), LoopbackAddress(), htons(port)) ==
           int(wire.size());
}

// A server asks whether we issued the ticket: only a ticket of ours, still held, is vouched for.
void AnswerTicketQuery(NetworkingState& state, const SteamNetworking::BusDatagram& query)
{
    const bool ours = query.message.size() == SteamUser::kTicketSize &&
                      SteamUser::TicketOwner(query.message.data(), SteamUser::kTicketSize) ==
                          CSteamID(state.configuration.steamId);
    if (ours && state.vouched.size() < SteamNetworking::kMaxWaitingMessages)
    {
        state.vouched[TicketKey(query.message.data())].insert(query.sender);
    }
    std::vector<uint8_t> verdict(query.message.begin(), query.message.end());
    verdict.resize(SteamUser::kTicketSize);
    verdict.push_back(ours ? steamstate::kTicketHeld : steamstate::kTicketUnknown);
    SendBus(state, SteamNetworking::kBusTicketVerdict, query.sender, verdict);
}

// Takes one bus datagram from `port` (host order) on `address`; the reason when it is refused.
const char* Accept(NetworkingState& state, const uint8_t* bytes, size_t size, uint32_t address, uint16_t port)
{
    SteamNetworking::BusDatagram datagram;
    if (!SteamNetworking::ReadBusDatagram(bytes, size, datagram))
    {
        return "not a bus datagram";
    }
    if (address != LoopbackAddress() || datagram.receiver != state.configuration.steamId)
    {
        return "addressed to another user";
    }
    // Any process on the machine can reach the port: a sender proves its id by its own port.
    if (port == 0 || PeerPort(state, datagram.sender) != port)
    {
        return "from a port its sender does not own";
    }
    if (datagram.kind == SteamNetworking::kBusTicketQuery)
    {
        AnswerTicketQuery(state, datagram);
        return nullptr;
    }
    if (datagram.kind == SteamNetworking::kBusTicketVerdict)
    {
        if (datagram.message.size() != SteamUser::kTicketSize + 1)
        {
            return "a ticket verdict of another size";
        }
        steamstate::TicketVerdict(datagram.sender, datagram.message.data(), SteamUser::kTicketSize,
                                  datagram.message.back());
        return nullptr;
    }
    if (datagram.kind == SteamNetworking::kBusClose)
    {
        state.sessions.erase(datagram.sender);
        state.requested.erase(datagram.sender);
        Forget(state.held, state.waitingBytes, datagram.sender);
        return nullptr;
    }
    if (state.held.size() + state.readable.size() >= SteamNetworking::kMaxWaitingMessages ||
        state.waitingBytes + datagram.message.size() > SteamNetworking::kMaxWaitingBytes)
    {
        return "more than the bus keeps waiting";
    }
    state.waitingBytes += datagram.message.size();
    Message message{datagram.sender, datagram.channel, std::move(datagram.message)};
    if (state.sessions.count(message.sender) != 0)
    {
        state.readable.push_back(std::move(message));
        return nullptr;
    }
    const uint64_t sender = message.sender;
    state.held.push_back(std::move(message));
    if (state.requested.insert(sender).second)
    {
        const SteamP2PSessionRequest request{CSteamID(sender)};
        steamstate::Post(SteamP2PSessionRequest::kCallbackId, &request, sizeof(request));
    }
    return nullptr;
}

// Reads the datagrams waiting on the bus.
void Poll(NetworkingState& state)
{
    uint32_t refused = 0;
    const char* reason = nullptr;
    for (uint32_t count = 0; state.bus != kInvalidSocket && count < kMaxDatagramsPerPoll; ++count)
    {
        uint32_t address = 0;
        uint16_t port = 0;
        const int received =
            ReceiveSocketFrom(state.bus, state.buffer.data(), int(state.buffer.size()), address, port);
        if (received < 0)
        {
            break;
        }
        const char* refusal =
            size_t(received) > state.buffer.size()
                ? "larger than any bus datagram"
                : Accept(state, state.buffer.data(), size_t(received), address, ntohs(port));
        if (refusal != nullptr)
        {
            ++refused;
            reason = refusal;
        }
    }
    if (refused > 0)
    {
        LogRelease(kLogWarning, "Steam peer-to-peer bus: %u datagrams refused (the last %s).", refused,
                   reason);
    }
}

std::deque<Message>::iterator FirstOn(NetworkingState& state, int channel)
{
    return std::find_if(state.readable.begin(), state.readable.end(),
                        [&](const Message& message) { return message.channel == channel; });
}

void PutU64(std::vector<uint8_t>& out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
    {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}

uint64_t GetU64(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
    {
        value = value << 8 | bytes[i];
    }
    return value;
}

} // namespace

std::vector<uint8_t> SteamNetworking::WriteBusDatagram(const BusDatagram& datagram)
{
    std::vector<uint8_t> out(kBusMagic, kBusMagic + sizeof(kBusMagic));
    out.push_back(datagram.kind);
    out.push_back(datagram.sendType);
    PutU64(out, datagram.sender);
    PutU64(out, datagram.receiver);
    const uint32_t channel = uint32_t(datagram.channel);
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(uint8_t(channel >> (8 * i)));
    }
    out.insert(out.end(), datagram.message.begin(), datagram.message.end());
    return out;
}

bool SteamNetworking::ReadBusDatagram(const void* data, size_t size, BusDatagram& datagram)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size < kBusHeaderSize || size - kBusHeaderSize > kMaxMessageSize ||
        std::memcmp(bytes, kBusMagic, sizeof(kBusMagic)) != 0)
    {
        return false;
    }
    const uint8_t kind = bytes[4];
    const uint8_t sendType = bytes[5];
    const int32_t channel = int32_t(uint32_t(bytes[22]) | uint32_t(bytes[23]) << 8 |
                                    uint32_t(bytes[24]) << 16 | uint32_t(bytes[25]) << 24);
    if (kind > kBusTicketVerdict || sendType > k_EP2PSendReliableWithBuffering || channel < 0)
    {
        return false;
    }
    datagram.kind = kind;
    datagram.sendType = sendType;
    datagram.sender = GetU64(bytes + 6);
    datagram.receiver = GetU64(bytes + 14);
    datagram.channel = channel;
    datagram.message.assign(bytes + kBusHeaderSize, bytes + size);
    return true;
}

SteamNetworking* SteamNetworking::Get()
{
    static SteamNetworking networking;
    return SteamAPI_IsRunning() ? &networking : nullptr;
}

bool SteamNetworking::SendP2PPacket(CSteamID remote, const void* data, uint32_t size, EP2PSend sendType,
                                    int channel)
{
    if (!IsPerson(remote) || (data == nullptr && size > 0) || size > kMaxMessageSize || sendType < 0 ||
        sendType > k_EP2PSendReliableWithBuffering || channel < 0)
    {
        return false;
    }
    NetworkingState& state = GetNetworkingState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.bus == kInvalidSocket)
    {
        return false;
    }
    const uint16_t port = PeerPort(state, remote.ConvertToUint64());
    if (port == 0)
    {
        PostConnectFail(remote.ConvertToUint64(), k_EP2PSessionErrorDestinationNotLoggedIn);
        return false;
    }
    BusDatagram datagram;
    datagram.kind = kBusMessage;
    datagram.sendType = uint8_t(sendType);
    datagram.sender = state.configuration.steamId;
    datagram.receiver = remote.ConvertToUint64();
    datagram.channel = channel;
    const auto* bytes = static_cast<const uint8_t*>(data);
    datagram.message.assign(bytes, bytes + size);
    const std::vector<uint8_t> wire = WriteBusDatagram(datagram);
    if (SendSocketTo(state.bus, wire.data(), int(wire.size()), LoopbackAddress(), htons(port)) !=
        int(wire.size()))
    {
        PostConnectFail(remote.ConvertToUint64(), k_EP2PSessionErrorTimeout);
        return false;
    }
    // Whoever we send to may answer.
    state.sessions.insert(remote.ConvertToUint64());
    return true;
}

bool SteamNetworking::IsP2PPacketAvailable(uint32_t* size, int channel)
{
    NetworkingState& state = GetNetworkingState();
    std::lock_guard<std::mutex> guard(state.lock);
    Poll(state);
    const auto message = FirstOn(state, channel);
    if (message == state.readable.end())
    {
        return false;
    }
    if (size)
    {
        *size = uint32_t(message->bytes.size());
    }
    return true;
}

bool SteamNetworking::ReadP2PPacket(void* destination, uint32_t capacity, uint32_t* size, CSteamID* remote,
                                    int channel)
{
    NetworkingState& state = GetNetworkingState();
    std::lock_guard<std::mutex> guard(state.lock);
    const auto message = FirstOn(state, channel);
    if (message == state.readable.end())
    {
        return false;
    }
    const Message taken = std::move(*message);
    state.readable.erase(message);
    state.waitingBytes -= taken.bytes.size();
    if (taken.bytes.size() > capacity || (destination == nullptr && !taken.bytes.empty()))
    {
        LogRelease(kLogWarning, "Steam peer-to-peer message of %zu bytes dropped: the reader took %u.",
                   taken.bytes.size(), capacity);
        return false;
    }
    if (!taken.bytes.empty())
    {
        std::memcpy(destination, taken.bytes.data(), taken.bytes.size());
    }
    if (size)
    {
        *size = uint32_t(taken.bytes.size());
    }
    if (remote)
    {
        *remote = CSteamID(taken.sender);
    }
    return true;
}

bool SteamNetworking::AcceptP2PSessionWithUser(CSteamID remote)
{
    if (!IsPerson(remote))
    {
        return false;
    }
    NetworkingState& state = GetNetworkingState();
    std::lock_guard<std::mutex> guard(state.lock);
    const uint64_t id = remote.ConvertToUint64();
    state.sessions.insert(id);
    state.requested.erase(id);
    for (auto message = state.held.begin(); message != state.held.end();)
    {
        if (message->sender == id)
        {
            state.readable.push_back(std::move(*message));
            message = state.held.erase(message);
        }
        else
        {
            ++message;
        }
    }
    return true;
}

bool SteamNetworking::CloseP2PSessionWithUser(CSteamID remote)
{
    if (!IsPerson(remote))
    {
        return false;
    }
    NetworkingState& state = GetNetworkingState();
    std::lock_guard<std::mutex> guard(state.lock);
    const uint64_t id = remote.ConvertToUint64();
    const bool open = state.sessions.erase(id) != 0;
    state.requested.erase(id);
    Forget(state.held, state.waitingBytes, id);
    Forget(state.readable, state.waitingBytes, id);
    const uint16_t port = PeerPort(state, id);
    if (open && port != 0 && state.bus != kInvalidSocket)
    {
        BusDatagram datagram;
        datagram.kind = kBusClose;
        datagram.sender = state.configuration.steamId;
        datagram.receiver = id;
        const std::vector<uint8_t> wire = WriteBusDatagram(datagram);
        SendSocketTo(state.bus, wire.data(), int(wire.size()), LoopbackAddress(), htons(port));
    }
    return open;
}

bool SteamNetworking::WaitForBus(unsigned int milliseconds)
{
    NetworkingState& state = GetNetworkingState();
    SocketHandle bus;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        bus = state.bus;
    }
    return bus != kInvalidSocket && WaitSocketReadable(bus, milliseconds) == 1;
}

namespace steamstate
{

void NetworkingStarted()
{
    SteamConfiguration configuration;
    if (!Running(&configuration))
    {
        return;
    }
    NetworkingState& state = GetNetworkingState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.configuration = configuration;
    if (configuration.busPort == 0)
    {
        return;
    }
    state.bus = OpenDatagramSocket(false);
    if (state.bus == kInvalidSocket || !SetSocketNonBlocking(state.bus, true) ||
        !BindSocket(state.bus, LoopbackAddress(), htons(configuration.busPort)))
    {
        LogRelease(kLogError, "Steam peer-to-peer bus cannot open port %u on 127.0.0.1; networking is off.",
                   unsigned(configuration.busPort));
        CloseSocket(state.bus);
        return;
    }
    SetDatagramBufferSize(state.bus, false, kBusBufferSize);
}

void NetworkingStopped()
{
    NetworkingState& state = GetNetworkingState();
    std::lock_guard<std::mutex> guard(state.lock);
    CloseSocket(state.bus);
    state.configuration = SteamConfiguration{};
    state.sessions.clear();
    state.requested.clear();
    state.held.clear();
    state.readable.clear();
    state.waitingBytes = 0;
    state.vouched.clear();
}

bool SendTicketQuery(uint64_t player, const void* ticket, size_t size)
{
    NetworkingState& state = GetNetworkingState();
    std::lock_guard<std::mutex> guard(state.lock);
    const auto* bytes = static_cast<const uint8_t*>(ticket);
    return SendBus(state, SteamNetworking::kBusTicketQuery, player,
                   std::vector<uint8_t>(bytes, bytes + size));
}

void TicketCancelled(const uint8_t* ticket, size_t size)
{
    NetworkingState& state = GetNetworkingState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (size != SteamUser::kTicketSize)
    {
        return;
    }
    const auto vouched = state.vouched.find(TicketKey(ticket));
    if (vouched == state.vouched.end())
    {
        return;
    }
    std::vector<uint8_t> verdict(ticket, ticket + size);
    verdict.push_back(kTicketCancelled);
    for (const uint64_t server : vouched->second)
    {
        SendBus(state, SteamNetworking::kBusTicketVerdict, server, verdict);
    }
    state.vouched.erase(vouched);
}

void NetworkingPoll()
{
    NetworkingState& state = GetNetworkingState();
    std::lock_guard<std::mutex> guard(state.lock);
    Poll(state);
}

} // namespace steamstate

} // namespace GAME
