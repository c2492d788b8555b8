/*
 * Asks the matchmaking service for its games and turns each reply datagram into a ServerInfo that
 * the owning NetworkServerBrowser lists. UpdateServerList starts a request by setting
 * mAwaitingReplies and a new mRequestId; Update then runs the wait down and passes one datagram
 * per call to HandleReply, which drops what does not carry that id. A reply has to pass the limits
 * on entries, bytes and addresses before AddServer takes it over. Those tallies belong to a
 * request but are reset only by ClearServerList, so it has to run before each UpdateServerList, as
 * the owner does.
 */
#include "online/matchmakingserverbrowser.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/engine.h"
#include "engine/publicaddress.h"
#include "online/matchmakingservice.h"
#include "online/networkserverbrowser.h"
#include "platform/socketerrors.h"

#include <algorithm>
#include <memory>

#include <arpa/inet.h>
#include <netdb.h>

namespace GAME
{

namespace
{

constexpr int kReceiveBufferBytes = 1024768;
// The 11-byte message header, then the request id and the filter length of 4 bytes each: 11 + 4 +
// 4.
constexpr size_t kRequestHeaderSize = 19;

} // namespace

size_t MatchmakingServerBrowser::ListedBytes(const ServerInfo& entry)
{
    const GameInfo& game = entry.gameInfo;
    // Wide texts count at their unit size: with a 4-byte wchar_t, a 10-character game name adds 40
    // bytes, a 10-character level name 10.
    size_t bytes = sizeof(ServerInfo) + entry.versionText.size() +
                   (game.GetGameName().size() + game.GetHostName().size()) * sizeof(wchar_t) +
                   game.GetLevelName().size() + game.GetModName().size() + game.GetLocalMapPath().size();
    for (const GameInfoPlayer& player : game.GetPlayers())
    {
        bytes += sizeof(GameInfoPlayer) + player.name.size() * sizeof(wchar_t) + player.pcText.size() +
                 player.cinematicStringTag.size() + player.ptText.size() + player.pfText.size() +
                 player.pqNumbers.size() * sizeof(uint32_t);
        for (const GameInfoAttachedInventoryItem& item : player.attachedItems)
        {
            bytes += sizeof(GameInfoAttachedInventoryItem) + item.recordName.size() +
                     item.replacementRecordName.size();
        }
    }
    return bytes;
}

MatchmakingServerBrowser::MatchmakingServerBrowser(NetworkServerBrowser* browser)
    : NetworkServerBrowserImpl(browser), mReceiveBuffer(kMatchmakingDatagramSize),
      mReplyBuffer(kServerListReplySize)
{
    OpenSocket();
}

MatchmakingServerBrowser::~MatchmakingServerBrowser() = default;

void MatchmakingServerBrowser::OpenSocket()
{
    if (mSocket.Reopen())
    {
        SetDatagramBufferSize(mSocket.GetHandle(), false, kReceiveBufferBytes);
        mSocket.Connect();
    }
}

bool MatchmakingServerBrowser::UpdateServerList(ServerListType type)
{
    // Refusing here leaves mFilterText alone, so filters already added go out with the next
    // request that is accepted.
    if (type == kServerListHistory || mAwaitingReplies)
    {
        return false;
    }
    mAwaitingReplies = true;
    mReplyCountdown = kReplyWaitMs;
    // An id different from the last request's makes HandleReply drop late replies to that one. The
    // product never wraps: the largest draw, 32767, gives 4294967292, so two different draws never
    // share an id.
    const uint32_t previous = mRequestId;
    do
    {
        // 15 bits from the generator, spread over the whole 32-bit range.
        mRequestId = uint32_t(Rand()) * 131076u;
    } while (mRequestId == previous);

    // The length field is 16 bits: a longer filter text is cut to fit.
    const size_t filterSize = std::min(mFilterText.size(), size_t(0xFFFF) - kRequestHeaderSize);
    mem::vector<uint8_t> request;
    WriteMatchmakingHeader(request, kMatchmakingServerListRequest, uint16_t(kRequestHeaderSize + filterSize),
                           mSocket.GetApplicationId());
    WriteMatchmakingU32(request, mRequestId);
    WriteMatchmakingU32(request, uint32_t(filterSize));
    request.insert(request.end(), mFilterText.begin(), mFilterText.begin() + ptrdiff_t(filterSize));
    // Send also fails without a service, where a new socket would not help, hence the first test.
    // The result of the one retry is ignored: if it fails too, the request simply ends when the
    // countdown runs out.
    if (mSocket.IsConfigured() && !mSocket.Send(request))
    {
        OpenSocket();
        mSocket.Send(request);
    }
    mFilterText.clear();
    return true;
}

void MatchmakingServerBrowser::AddFilter(const char* key, const char* value)
{
    if (!mFilterText.empty())
    {
        mFilterText += ' ';
    }
    mFilterText += key;
    mFilterText += '=';
    mFilterText += value;
}

void MatchmakingServerBrowser::Update(int elapsedMs)
{
    // The wait is settled before the socket is read, so a reply picked up in the call that ends
    // the wait is dropped by HandleReply. The socket is read even with no request running, which
    // drains late replies.
    if (mAwaitingReplies)
    {
        mReplyCountdown -= elapsedMs;
        if (mReplyCountdown <= 0)
        {
            mAwaitingReplies = false;
        }
    }
    const int received = mSocket.Receive(mReceiveBuffer);
    if (received < 0)
    {
        OpenSocket();
        return;
    }
    if (received > 0)
    {
        HandleReply(mReceiveBuffer.data(), size_t(received));
    }
}

void MatchmakingServerBrowser::HandleReply(const uint8_t* data, size_t size)
{
    if (!mAwaitingReplies)
    {
        return;
    }
    ServerListReply reply;
    // reply.bytes points into mReplyBuffer, so the pairs have to be read before the next datagram
    // is decompressed there.
    const bool read = ReadServerListReply(data, size, mReplyBuffer.data(), reply);
    if (!read)
    {
        // The uncategorised line below reaches no log file; a refused datagram must.
        mRefusalLogs.Write(kLogError, "Server list reply of %zu bytes holds no whole header; dropped.", size);
    }
    // The header decides before any pair is read.
    if (!read || reply.magic != kMatchmakingMagic || reply.requestId != mRequestId ||
        reply.type != kMatchmakingServerListReply)
    {
        if (gEngine != nullptr)
        {
            gEngine->Log(kLogNever, "Received bad packet from Quarn matchmaking server.");
        }
        return;
    }
    if (reply.serverFlag == 0)
    {
        mAwaitingReplies = false;
        return;
    }
    // Merges into listed entries count here too.
    if (mOwnEntries.size() >= kMaxListedServers)
    {
        mRefusalLogs.Write(kLogWarning,
                           "Ignored a server list reply: the request listed as many servers as a list "
                           "holds.");
        return;
    }
    auto entry = std::make_unique<ServerInfo>();
    entry->listType = ServerInfo::kListInternet;
    entry->infrastructureMask = kNetworkIP;
    std::string cut;
    // Inside the lambda, entry is the raw pointer; the unique_ptr outside keeps ownership until
    // release. cut lives outside so that its storage is reused from one long value to the next.
    ForEachServerListPair(reply,
                          [this, entry = entry.get(), &cut](const std::string& key, const std::string& value)
                          {
                              if (value.size() <= kMaxListingText)
                              {
                                  HandleServerKeyValue(entry, key, value);
                                  return;
                              }
                              cut.assign(value, 0, kMaxListingText);
                              HandleServerKeyValue(entry, key, cut);
                          });
    // What is needed after AddServer is worked out from here on, because AddServer may delete the
    // entry.
    const IPVNetworkAddress address = *entry;
    const size_t bytes = ListedBytes(*entry);
    // A game without a platform id is known by its game address alone; one with an id merges
    // into the entry of that id.
    const bool addressed = entry->steamId == 0 && address.GetAddressType() != kAddressNone;
    const std::string addressText = address.ToString();
    if (bytes > kMaxEntryBytes)
    {
        mRefusalLogs.Write(kLogWarning, "Ignored server list reply for %s: it describes a game in %zu bytes.",
                           addressText.c_str(), bytes);
        return;
    }
    // An entry that lands exactly on the bound still fits: with 16770000 bytes listed, one of 7216
    // is taken and one of 7217 refused.
    if (mListedBytes + bytes > kMaxListedBytes)
    {
        mRefusalLogs.Write(
            kLogWarning,
            "Ignored server list reply for %s: the request listed as many bytes as a list holds.",
            addressText.c_str());
        return;
    }
    if (addressed &&
        std::find(mListedAddresses.begin(), mListedAddresses.end(), addressText) != mListedAddresses.end())
    {
        mRefusalLogs.Write(kLogWarning,
                           "Ignored server list reply for %s: the request listed that game address already.",
                           addressText.c_str());
        return;
    }
    // AddServer owns the entry from here whatever it returns: on false it is already deleted, and
    // after a merge too, so listed must not be dereferenced below.
    ServerInfo* const listed = entry.release();
    if (!GetBrowser()->AddServer(listed, kNetworkIP))
    {
        mRefusalLogs.Write(kLogWarning, "Ignored server list reply for %s: not browsing the internet.",
                           addressText.c_str());
        return;
    }
    mOwnEntries.push_back(listed);
    mListedBytes += bytes;
    if (addressed)
    {
        mListedAddresses.push_back(addressText);
    }
    mReplyCountdown = kReplyWaitMs;
}

void MatchmakingServerBrowser::HandleServerKeyValue(ServerInfo* server, const std::string& key,
                                                    const std::string& value)
{
    if (key == "xn")
    {
        server->gameInfo.SetGameNameFromStr(value);
    }
    else if (key == "xq")
    {
        server->gameInfo.SetNumOfPlayers(uint32_t(ListingInt(value)));
    }
    else if (key == "xr")
    {
        server->gameInfo.SetMaxPlayers(uint32_t(ListingInt(value)));
    }
    else if (key == "xs")
    {
        server->isPasswordProtected = value != "0";
    }
    else if (key == "xm")
    {
        server->gameInfo.SetLevelName(value);
    }
    else if (key == "gameaddr")
    {
        const size_t colon = value.find(':');
        if (colon == std::string::npos)
        {
            // The cast assigns the address part of the ServerInfo alone, keeping the fields that
            // earlier pairs filled in. Without a colon the port is 0.
            static_cast<IPVNetworkAddress&>(*server) = IPVNetworkAddress(kAddressIPv4, value, 0);
            return;
        }
        addrinfo hints{};
        hints.ai_family = AF_INET;
        // Numeric hosts only: a name fails at once instead of starting a lookup that would hold up
        // the frame.
        hints.ai_flags = AI_NUMERICHOST;
        addrinfo* found = nullptr;
        const std::string host = value.substr(0, colon);
        const uint16_t port = htons(uint16_t(ListingInt(std::string_view(value).substr(colon + 1))));
        if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found != nullptr)
        {
            const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
            static_cast<IPVNetworkAddress&>(*server) = IPVNetworkAddress(in->sin_addr, port);
            freeaddrinfo(found);
        }
        else
        {
            // A host that does not parse also wipes an address set by an earlier gameaddr pair.
            static_cast<IPVNetworkAddress&>(*server) = IPVNetworkAddress(uint32_t(0), uint16_t(0));
        }
    }
    else
    {
        NetworkServerBrowserImpl::HandleServerKeyValue(server, key, value);
    }
}

// Frees nothing, since the owner holds the entries; it resets the tallies that the next request is
// measured against.
void MatchmakingServerBrowser::ClearServerList()
{
    mOwnEntries.clear();
    mListedAddresses.clear();
    mListedBytes = 0;
}

void MatchmakingServerBrowser::CancelServerListUpdate()
{
    // Nothing is sent to the service; HandleReply drops what still arrives, and a new request may
    // start at once.
    mAwaitingReplies = false;
}

int MatchmakingServerBrowser::GetServerCount()
{
    return int(mOwnEntries.size());
}

bool MatchmakingServerBrowser::IsServerListUpdating()
{
    return mAwaitingReplies;
}

unsigned MatchmakingServerBrowser::QueryPublicIP()
{
    if (!mSocket.IsConfigured())
    {
        return 0;
    }
    // The back-end's socket only hears the list port; the query answers from its own port, so it
    // goes out on a socket of its own.
    SocketHandle socket = OpenDatagramSocket(false);
    if (socket == kInvalidSocket)
    {
        return 0;
    }
    // The address is already in network byte order, the port from the settings is not.
    const uint32_t address = QueryPublicAddress(socket, mSocket.GetServiceAddress(),
                                                htons(GetMatchmakingService().publicAddressPort));
    CloseSocket(socket);
    return address;
}

} // namespace GAME
