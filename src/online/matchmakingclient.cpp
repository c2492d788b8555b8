/*
 * Publishes the running game to a matchmaking service over a datagram socket and keeps the listing
 * current. Start learns the public address and connects; after that Update must be called
 * regularly, since it reads one reply per call and runs the publish and keep-alive countdowns. A
 * publish sends only a random token and fills a table of key and value texts, which goes out entry
 * by entry once HandleReply accepts the listing. Entries are resent until the service acknowledges
 * them by the hash of their key. A failed update or a republish request resets the state for a new
 * publish.
 */
#include "online/matchmakingclient.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/engine.h"
#include "engine/publicaddress.h"
#include "net/connectionmanager.h"
#include "net/gameinfo.h"
#include "online/matchmakingservice.h"
#include "online/steamworks.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

namespace GAME
{

namespace
{

constexpr uint32_t kHashSeed = 0x9747b28cu;
constexpr const char* kVersionText = "v1.1.9.3 (x64)";

// The count must lie in 1 to 31; zero would shift by 32, which is undefined.
uint32_t RotateLeft(uint32_t value, int bits)
{
    return value << bits | value >> (32 - bits);
}

std::string Decimal(uint64_t value)
{
    return std::to_string(value);
}

std::string FlagText(bool value)
{
    return value ? "1" : "0";
}

// A new non-zero token, different from the last. The generator gives 15 bits; scaling by
// 131076 spreads them over the whole 32-bit range, exactly as an integer product.
uint32_t DrawToken(uint32_t previous)
{
    uint32_t token = 0;
    do
    {
        // The largest draw gives 32767 * 131076 = 4294967292, just below 2^32, so nothing wraps. A
        // draw of zero gives token 0 and is repeated.
        token = uint32_t(Rand()) * 131076u;
    } while (token == 0 || token == previous);
    return token;
}

void LogUncategorised(LogPriority priority, const char* text)
{
    if (gEngine != nullptr)
    {
        // Passing the text as an argument keeps a percent sign in it from being read as a format.
        gEngine->Log(priority, "%s", text);
    }
}

} // namespace

// The 32-bit MurmurHash3 of the key. Update results name an entry by this value, so the seed and
// every step must stay as they are.
uint32_t MatchmakingClient::HashKey(std::string_view key)
{
    constexpr uint32_t c1 = 0xcc9e2d51u;
    constexpr uint32_t c2 = 0x1b873593u;
    const auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
    const size_t blocks = key.size() / 4;
    uint32_t h = kHashSeed;
    for (size_t i = 0; i < blocks; ++i)
    {
        uint32_t k = ReadMatchmakingU32(bytes + i * 4);
        k = RotateLeft(k * c1, 15) * c2;
        h = RotateLeft(h ^ k, 13) * 5 + 0xe6546b64u;
    }
    const uint8_t* tail = bytes + blocks * 4;
    uint32_t k = 0;
    // The one to three bytes left after the full blocks are packed little-endian: "xn" has no full
    // block and gives k = 0x6E78.
    switch (key.size() & 3)
    {
    case 3:
        k ^= uint32_t(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k ^= uint32_t(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k ^= tail[0];
        h ^= RotateLeft(k * c1, 15) * c2;
        break;
    default:
        break;
    }
    h ^= uint32_t(key.size());
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

MatchmakingClient::MatchmakingClient() : mReceiveBuffer(kMatchmakingDatagramSize)
{
    OpenSocket(true);
}

// Sends no removal; a listing that should be withdrawn needs SetActive(false) first.
MatchmakingClient::~MatchmakingClient()
{
    mSocket.Close();
    ClearEntries();
}

// With reopen false this only closes the socket. Connecting is left to the caller, as Send and
// Update do right after it.
void MatchmakingClient::OpenSocket(bool reopen)
{
    mSocket.Close();
    if (!reopen || !mSocket.Reopen())
    {
        return;
    }
    const SocketHandle handle = mSocket.GetHandle();
    IPVNetworkAddress adapter;
    ConnectionManager::GetRecommendedNetworkAdapterAddress(adapter);
    uint32_t local = 0;
    if (adapter.GetAddressType() == kAddressIPv4)
    {
        // Bytes 4 to 7 of an IPv4 socket address hold the address in network order. When local
        // stays zero, the socket is bound to all adapters.
        memcpy(&local, adapter.GetAddressAsSockAddr()->bytes + 4, 4);
    }
    // A reopened socket asks for the port used before; if that bind fails, port 0 lets the system
    // choose one.
    if (!BindSocket(handle, local, htons(mLocalPort)) && mLocalPort != 0)
    {
        mLocalPort = 0;
        BindSocket(handle, local, 0);
    }
    uint32_t bound = 0;
    uint16_t port = 0;
    // Remembers the port the system chose, so that the next reopening asks for the same one.
    if (mLocalPort == 0 && GetSocketName(handle, bound, port))
    {
        mLocalPort = ntohs(port);
    }
}

// A failed send gets one new, reconnected socket and one more try, whose result is ignored.
void MatchmakingClient::Send(const mem::vector<uint8_t>& message)
{
    if (mSocket.IsConfigured() && !mSocket.Send(message))
    {
        OpenSocket(true);
        mSocket.Connect();
        mSocket.Send(message);
    }
}

void MatchmakingClient::SendIdMessage(uint8_t type, uint32_t first, uint32_t second)
{
    mem::vector<uint8_t> message;
    // The length counts the whole message: 19 is an 11-byte header plus two 4-byte words, just as
    // the 15 in Publish is the header plus one word.
    WriteMatchmakingHeader(message, MatchmakingMessageType(type), 19, mSocket.GetApplicationId());
    WriteMatchmakingU32(message, first);
    WriteMatchmakingU32(message, second);
    Send(message);
}

// Without an engine this refers to a shared empty record, so callers need no check of their own.
const GameInfo& MatchmakingClient::Game() const
{
    static const GameInfo kNoGame;
    return gEngine != nullptr ? *gEngine->GetGameInfo() : kNoGame;
}

bool MatchmakingClient::Start(const IPVNetworkAddress& gameAddress)
{
    if (mSocket.IsConfigured())
    {
        const uint16_t queryPort = htons(GetMatchmakingService().publicAddressPort);
        // Stops at the first non-zero answer. An address found by an earlier Start is kept and not
        // asked for again.
        for (int attempt = 0; attempt < kPublicAddressAttempts && mPublicAddress == 0; ++attempt)
        {
            mPublicAddress =
                ntohl(QueryPublicAddress(mSocket.GetHandle(), mSocket.GetServiceAddress(), queryPort));
        }
        if (mPublicAddress == 0)
        {
            LogRelease(kLogNormal, "Error retrieving public ip from Quarn matchmaking service!");
        }
    }
    const NetworkAddressType type = gameAddress.GetAddressType();
    // Held in host order like mPublicAddress; an address of any other type gives port 0.
    mGamePort = type == kAddressIPv4 || type == kAddressIPv6 ? ntohs(gameAddress.GetPort()) : 0;
    mSocket.Connect();
    return true;
}

void MatchmakingClient::SetActive(bool active)
{
    if (active)
    {
        if (!mListed)
        {
            // While a publish is still pending, this only counts another attempt and restarts the
            // countdown.
            Publish();
        }
        return;
    }
    if (mListed)
    {
        SendIdMessage(kMatchmakingRemove, mListingId, mToken);
        mListed = false;
        mPublishPending = false;
        mActivated = false;
        mActivationNeeded = false;
    }
    // A withdrawn listing must not be kept alive.
    mKeepAliveCountdown = 0;
}

void MatchmakingClient::Publish()
{
    // Counts every call, even one that returns early below. Past kFastPublishAttempts the slow
    // interval applies until a reply to a publish resets both count and interval.
    if (++mPublishAttempts > kFastPublishAttempts)
    {
        mPublishInterval = kSlowPublishInterval;
    }
    mPublishCountdown = mPublishInterval;
    if (mListed || mPublishPending)
    {
        return;
    }
    // The new token ties replies to this publish; a late reply to an earlier one no longer matches
    // and is dropped.
    mToken = DrawToken(mToken);
    mem::vector<uint8_t> message;
    WriteMatchmakingHeader(message, kMatchmakingPublish, 15, mSocket.GetApplicationId());
    WriteMatchmakingU32(message, mToken);
    Send(message);

    // Starting from an empty table makes every entry new and unacknowledged, so the next listing
    // receives them all.
    ClearEntries();
    const GameInfo& game = Game();
    // inet_ntop expects network order, so the stored host-order address is swapped back.
    in_addr publicAddress{htonl(mPublicAddress)};
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &publicAddress, address, sizeof address);
    const int expansion = gEngine != nullptr ? gEngine->GetLoadedExpansionId() : 0;
    const std::pair<const char*, std::string> table[] = {
        {"xn", game.GetGameNameAsStr()},
        {"gameaddr", std::string(address) + ":" + Decimal(mGamePort)},
        {"xr", Decimal(game.GetMaxPlayers())},
        {"xs", FlagText(!game.GetPassword().empty())},
        {"xm", game.GetLevelName()},
        {"xq", "0"},
        {"mn", game.GetModName()},
        {"md", Decimal(game.GetMode())},
        {"df", Decimal(game.GetDifficulty())},
        {"cm", Decimal(game.GetChallenge())},
        {"lv", Decimal(game.GetLevelRange())},
        {"ap", FlagText(game.GetAutoParty())},
        {"pv", FlagText(game.GetPvP())},
        {"in", FlagText(game.GetInstancedLoot())},
        {"hc", FlagText(game.GetHardcore())},
        {"vr", kVersionText},
        {"el", Decimal(game.GetGameStartTime())},
        {"pl", Decimal(game.GetPlayerLevel())},
        {"cp", FlagText(game.GetModName().empty())},
        {"sl", FlagText(game.GetMode() == 1)},
        {"fl", FlagText(game.GetNumOfPlayers() >= game.GetMaxPlayers())},
        {"ip", FlagText(game.GetEventInProgress())},
        {"ex", Decimal(uint64_t(expansion))},
        {"si", Decimal(Steamworks::Get()->GetSteamIdAsUInt64())},
    };
    for (const auto& [key, value] : table)
    {
        SetEntry(key, value);
    }
    mPublishPending = true;
    mChanged = true;
}

// The pointer stays valid until ClearEntries: each entry has its own allocation, so adding others
// does not move it.
const MatchmakingClient::Entry* MatchmakingClient::FindEntry(std::string_view key) const
{
    const auto found = mEntries.find(HashKey(key));
    return found == mEntries.end() ? nullptr : found->second.get();
}

void MatchmakingClient::SetEntry(const std::string& key, const std::string& value)
{
    const uint32_t hash = HashKey(key);
    // For an unknown hash the lookup itself inserts a null pointer, which is how a new key is
    // recognised below.
    std::unique_ptr<Entry>& entry = mEntries[hash];
    if (entry == nullptr)
    {
        entry = std::make_unique<Entry>(Entry{key, value, true});
        mOrder.push_back(hash);
        mChanged = true;
    }
    else if (entry->value != value)
    {
        entry->value = value;
        entry->unacknowledged = true;
        mChanged = true;
    }
}

// Brings the changing values up to date, then sends what the service has not acknowledged. Needs a
// listing, because every update carries mListingId and mToken.
void MatchmakingClient::RefreshEntries()
{
    const GameInfo& game = Game();
    SetEntry("xq", Decimal(game.GetNumOfPlayers()));
    SetEntry("pl", Decimal(game.GetPlayerLevel()));
    SetEntry("ip", FlagText(game.GetEventInProgress()));
    const mem::vector<GameInfoPlayer>& players = game.GetPlayers();
    // The count and the array are read separately, so the loop stops at whichever ends first.
    for (uint32_t n = 0; n < game.GetNumOfPlayers() && n < players.size(); ++n)
    {
        const GameInfoPlayer& player = players[n];
        const std::string index = Decimal(n);
        std::string name;
        for (wchar_t c : player.name)
        {
            name.push_back(char(c));
        }
        SetEntry("pn" + index, name);
        SetEntry("pc" + index, player.pcText);
        SetEntry("pl" + index, Decimal(uint64_t(int64_t(player.level))));
        SetEntry("pt" + index, player.ptText);
        SetEntry("pm" + index, FlagText(player.pmFlag));
        SetEntry("pi" + index, AttachedInventoryToText(player.attachedItems));
        SetEntry("pg" + index, player.cinematicStringTag);
        SetEntry("pf" + index, player.pfText);
        SetEntry("pq" + index, NumberListToText(player.pqNumbers));
        SetEntry("il" + index, Decimal(player.ilNumber));
    }
    if (!mChanged)
    {
        return;
    }
    // Goes in order of first insertion. An entry stays marked after sending and goes out again at
    // the next refresh unless its acknowledgement arrives before then.
    for (uint32_t hash : mOrder)
    {
        const Entry& entry = *mEntries[hash];
        if (!entry.unacknowledged)
        {
            continue;
        }
        const size_t length = 27 + entry.key.size() + entry.value.size();
        // The header takes a 16-bit length. With the key "pi0", a value of 65505 bytes makes 27 +
        // 3 + 65505 = 65535 and still goes; one byte more and the entry is passed over.
        if (length > 0xFFFF)
        {
            continue;
        }
        mem::vector<uint8_t> message;
        WriteMatchmakingHeader(message, kMatchmakingUpdate, uint16_t(length), mSocket.GetApplicationId());
        WriteMatchmakingU32(message, mListingId);
        WriteMatchmakingU32(message, mToken);
        WriteMatchmakingU32(message, uint32_t(entry.key.size()));
        message.insert(message.end(), entry.key.begin(), entry.key.end());
        WriteMatchmakingU32(message, uint32_t(entry.value.size()));
        message.insert(message.end(), entry.value.begin(), entry.value.end());
        Send(message);
    }
}

// Both must be emptied together, since RefreshEntries dereferences the entry of every hash in
// mOrder.
void MatchmakingClient::ClearEntries()
{
    mEntries.clear();
    mOrder.clear();
}

// Forgets the listing without telling the service. The publish countdown is left alone, so a new
// publish from Update waits until it runs out.
void MatchmakingClient::Reset()
{
    mListed = false;
    mPublishPending = false;
    mActivated = false;
    mActivationNeeded = false;
    mKeepAliveCountdown = 0;
    mKeepAliveInterval = 0;
    mToken = 0;
    mChanged = true;
    for (auto& [hash, entry] : mEntries)
    {
        entry->unacknowledged = true;
    }
}

// What a reply can do depends on mListed: a listed game takes activations, republish requests and
// update results, an unlisted one only the answer to its pending publish. Anything else is
// dropped.
void MatchmakingClient::HandleReply(const uint8_t* data, size_t size)
{
    // Every field read lies within the datagram; a shorter one is ignored.
    const auto field = [&](size_t offset, uint32_t& value)
    {
        // A field at offset 11 needs at least 15 bytes; with 14 the read is refused and value
        // keeps its old content.
        if (offset + 4 > size)
        {
            return false;
        }
        value = ReadMatchmakingU32(data + offset);
        return true;
    };
    if (size < 1)
    {
        return;
    }
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    const uint8_t type = data[0];
    if (mListed)
    {
        if (type == kMatchmakingActivation && field(7, a) && field(11, b) && field(15, c) &&
            a == mSocket.GetApplicationId() && b == mListingId && c == mToken)
        {
            mActivated = true;
            mActivationNeeded = false;
            LogUncategorised(kLogNormal, "Quarn matchmaking service confirmed server activation.");
        }
        else if (type == kMatchmakingRepublish)
        {
            Reset();
        }
        else if (type == kMatchmakingUpdateResult && field(7, a) && field(11, b) && size > 15 && a == mToken)
        {
            // Byte 15 is the result, and zero means failure; the length check above guarantees
            // that it is there.
            if (data[15] == 0)
            {
                LogRelease(
                    kLogNormal,
                    "Error updating server entry for Quarn matchmaking service, republishing server...");
                Reset();
                return;
            }
            // Here b is the hash of the acknowledged key. It may be unknown if the table has
            // changed since the update was sent.
            const auto found = mEntries.find(b);
            if (found == mEntries.end())
            {
                return;
            }
            found->second->unacknowledged = false;
            if (mChanged)
            {
                // Worked out again from all entries, because this acknowledgement may have settled
                // the last open one; RefreshEntries can then skip sending.
                mChanged = false;
                for (const auto& [hash, entry] : mEntries)
                {
                    mChanged = mChanged || entry->unacknowledged;
                }
            }
            if (!mActivated)
            {
                // The first acknowledged update makes Update request activation, repeated at each
                // publish countdown until the service confirms it.
                mActivationNeeded = true;
            }
        }
        return;
    }
    if (!mPublishPending || (type != kMatchmakingAdded && type != kMatchmakingRefused) || !field(7, a) ||
        !field(11, b) || a != mToken)
    {
        return;
    }
    // An acceptance must also carry the keep-alive seconds, so one shorter than 19 bytes is
    // ignored and the publish stays pending. A refusal needs no such field.
    if (type == kMatchmakingAdded && !field(15, c))
    {
        return;
    }
    mListingId = b;
    // Set for a refusal too, so later replies take the listed branch above.
    mListed = true;
    mPublishPending = false;
    mPublishInterval = kPublishInterval;
    mPublishAttempts = 0;
    if (type == kMatchmakingAdded)
    {
        // Seconds from the service, bounded so that the milliseconds fit.
        mKeepAliveInterval = mKeepAliveCountdown = int(std::min<uint32_t>(c, 2000000) * 1000);
        // Must come after mListingId is set, as the updates carry it. The table goes out at once
        // instead of waiting for the next countdown.
        RefreshEntries();
        LogRelease(kLogNormal, "Successfully added server to Quarn matchmaking service.");
    }
    else
    {
        // Keeps Update from publishing again, even after Reset has cleared mListed.
        mRefused = true;
        LogRelease(kLogNormal, "Failed to add server to Quarn matchmaking service, server refused request!");
    }
}

void MatchmakingClient::Update(int ms)
{
    if (!mSocket.IsConfigured())
    {
        return;
    }
    // Read before the countdowns run, so that an acceptance arriving now prevents another publish
    // in the same call.
    const int received = mSocket.Receive(mReceiveBuffer);
    if (received > 0)
    {
        HandleReply(mReceiveBuffer.data(), size_t(received));
    }
    else if (received < 0)
    {
        OpenSocket(true);
        mSocket.Connect();
    }

    mPublishCountdown -= ms;
    if (mPublishCountdown <= 0)
    {
        // Gives up on an unanswered publish. Were the flag left set, Publish would return early
        // and one lost reply would stop all further tries.
        mPublishPending = false;
        if (mListed)
        {
            RefreshEntries();
        }
        else if (!mRefused)
        {
            Publish();
        }
        if (mListed && mActivationNeeded)
        {
            SendIdMessage(kMatchmakingActivation, mListingId, mToken);
            LogUncategorised(kLogNormal, "Sending server activation to Quarn matchmaking service.");
        }
        mPublishCountdown = mPublishInterval;
    }

    // Zero means no keep-alive, as before a listing or when the service gave 0 seconds. An
    // interval of 30 seconds is 30000 ms, which runs out on the 1875th call at 16 ms each.
    if (mKeepAliveCountdown > 0)
    {
        mKeepAliveCountdown -= ms;
        if (mKeepAliveCountdown <= 0)
        {
            // The token goes first here, whereas removal and activation send the listing id first.
            SendIdMessage(kMatchmakingKeepAlive, mToken, mListingId);
            mKeepAliveCountdown = mKeepAliveInterval;
        }
    }
}

void MatchmakingClient::ForceUpdate()
{
    // A countdown of zero makes Update take its publish branch at once, and the zero step leaves a
    // running keep-alive countdown unchanged.
    mPublishCountdown = 0;
    Update(0);
}

} // namespace GAME
