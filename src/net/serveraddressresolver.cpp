/*
 * Runs the server's side of a connect handshake: it screens requests against the hosted game, ties
 * the handshake to a host record, and ends it by verification or timeout. The base class keeps the
 * clocks and the host id with its serial, and OwnHost rechecks that pair at each use because the
 * record can vanish or be reused. Ending sets mDone, which makes Update idle until Complete clears
 * it and finishes a verified link. The connected variant also creates the host:
 * FindOrCreateConnection draws the key pair that ComputeAgreedKey later needs, so it must run
 * first.
 */
#include "net/serveraddressresolver.h"

#include "engine/core/log.h"
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "io/pathutils.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/gameinfo.h"
#include "net/hosttable.h"
#include "net/networkconnection.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace GAME
{

namespace
{

// The checksum of the server's own map file, read again only when the path, the size or the
// modification time changes, and those looked at once a second at most: every connect request is
// checked against it, and anyone can send requests.
uint32_t OwnMapChecksum(const std::string& path)
{
    constexpr int kStatPeriodMs = 1000;
    struct Known
    {
        std::string path;
        long long size = -1;
        long long modified = -1;
        uint32_t checksum = 0;
        int32_t statTime = 0;
        // Tells "nothing looked up yet" from a remembered missing file, whose size and time are
        // also -1.
        bool valid = false;
    };
    static Known known;
    const int32_t now = GetSystemTime();
    // A clock reading below the stored one forces a fresh look, so a timer that jumps back cannot
    // pin an old checksum. Within the period a changed map still yields the previous value: looked
    // up at 5000, it is served until 5999 and checked again at 6000.
    if (known.valid && known.path == path && now - known.statTime < kStatPeriodMs && now >= known.statTime)
    {
        return known.checksum;
    }
    struct stat status = {};
    // An empty path or a failed stat counts as a missing file; it is remembered with checksum 0
    // like any other result.
    const bool found = !path.empty() && stat(path.c_str(), &status) == 0;
    const long long size = found ? static_cast<long long>(status.st_size) : -1;
    // Seconds and nanoseconds are joined into one number, so two writes within the same second
    // still differ: 5 s and 20 ns become 5000000020.
    const long long modified =
        found ? static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec : -1;
    if (!known.valid || known.path != path || known.size != size || known.modified != modified)
    {
        known.path = path;
        known.size = size;
        known.modified = modified;
        known.checksum = found ? GetFileChecksum(path) : 0;
        known.valid = true;
    }
    // The time moves on even when nothing changed; otherwise every request after the first second
    // would call stat again.
    known.statTime = now;
    return known.checksum;
}

} // namespace

ServerAddressResolver::ServerAddressResolver(ServerConnectionManager& manager)
    : NetworkAddressResolver(manager), mServer(manager)
{
    StartClocks();
}

void ServerAddressResolver::StartClocks()
{
    mStartTime = GetSystemTime();
    // Copied from the start time, not read again, so both ages begin exactly equal.
    mAskedTime = mStartTime;
}

void ServerAddressResolver::TakeRequest()
{
    mAskedTime = GetSystemTime();
}

int ServerAddressResolver::GetAge() const
{
    return GetSystemTime() - mStartTime;
}

int ServerAddressResolver::GetSinceAsked() const
{
    return GetSystemTime() - mAskedTime;
}

void ServerAddressResolver::Update()
{
    if (!mActive || mDone)
    {
        return;
    }
    // The cases are tried in order and one at most applies. A handshake with no host yet (id -1)
    // skips the first and can only time out, while a verified one skips the first two and is left
    // to the longer kLifetime counted from its start, which later requests do not extend.
    if (!mVerified && mHostId >= 0 && OwnHost() == nullptr)
    {
        End();
        mServer.GetRemoteLog().Write(kLogWarning,
                                     "Dropped the handshake (tag=%u) with %s: the host it was promised "
                                     "went to another.",
                                     mTag, GetSender().ToString().c_str());
    }
    else if (!mVerified && GetSinceAsked() >= kUnverifiedLifetime)
    {
        End();
        mServer.GetRemoteLog().Write(kLogWarning,
                                     "Dropped the handshake (tag=%u) with %s: it was not verified in %d ms.",
                                     mTag, GetSender().ToString().c_str(), kUnverifiedLifetime);
    }
    else if (GetAge() >= kLifetime)
    {
        End();
        LogRelease(kLogNormal, "Completing Direct Connect Address Resolver for connection to %s",
                   mClientAddress.ToString().c_str());
    }
}

void ServerAddressResolver::Complete()
{
    // Cleared first, so the resolver does not stay marked as finished once its ending has been
    // handled.
    mDone = false;
    HostRecord* host = OwnHost();
    // An unverified handshake, or one whose record is gone or has no connection, touches no link
    // and only forgets the client address.
    if (mVerified && host != nullptr && host->connection != nullptr)
    {
        FinishLink(*host->connection);
        LogUncategorised(kLogNormal, "Connection complete for host %s, cleaning key list",
                         host->connection->GetRemoteAddress().ToString().c_str());
    }
    mClientAddress = IPVNetworkAddress();
}

// The serial guards against id reuse: if this handshake holds id 3 with serial 10 and the table
// now has id 3 with serial 11, the result is null. An unverified handshake also loses the host
// once the record stops awaiting a verify, since another client has then taken it.
HostRecord* ServerAddressResolver::OwnHost() const
{
    HostRecord* host = mHostId >= 0 ? mServer.GetHostTable().FindById(mHostId) : nullptr;
    return host != nullptr && host->serial == mHostSerial && (host->awaitingVerify || mVerified) ? host
                                                                                                 : nullptr;
}

// mVerified is set only after the manager grants the place, so a refused handshake never counts as
// verified. After false the caller must not carry on with the handshake or the host.
bool ServerAddressResolver::TakePlace(HostRecord& host)
{
    if (mServer.TakePlace(host))
    {
        mVerified = true;
        return true;
    }
    mServer.GetRemoteLog().Write(kLogWarning,
                                 "Dropped host %d (tag=%u) at its verify: every player place is held.",
                                 int(host.hostId), mTag);
    mServer.DisconnectHost(host.hostId, "GameFull");
    End();
    return false;
}

void ServerAddressResolver::FinishLink(NetworkConnection& connection)
{
    connection.SetHeartbeatsEnabled(true);
    connection.CleanKeyList();
}

void ServerAddressResolver::AnswerVerify(NetworkConnection& connection)
{
    FinishLink(connection);
    // Sent after FinishLink has cleaned the key list, so the older keys are gone before this first
    // heartbeat leaves.
    connection.SendHeartbeat();
}

const char* ServerAddressResolver::GetRejectReason(const ServerConnectRequestPacket& request,
                                                   const HostTable& hosts, const NetworkAddress& from)
{
    // Without an engine the rules are checked against a default GameInfo, and the database
    // checksum further down is taken as 0.
    static const GameInfo kNoGame;
    const Engine* engine = gEngine;
    const GameInfo& game = engine != nullptr ? *gEngine->GetGameInfo() : kNoGame;
    // With a maximum of 4, a request is refused as soon as 4 players are in.
    if (game.GetNumOfPlayers() >= game.GetMaxPlayers())
    {
        return "GameFull";
    }
    // An empty game password means none is asked for, whatever the request carries.
    if (!game.GetPassword().empty() && game.GetPassword() != request.password)
    {
        return "Password";
    }
    // The unsigned cast turns a negative level into a huge one, -1 into 4294967295, so it fails
    // against the maximum rather than passing as low.
    const uint32_t level = uint32_t(request.playerLevel);
    if (level < game.GetMinLevel() || level > game.GetMaxLevel())
    {
        return "PlayerLevel";
    }
    if (request.playerHardcore != game.GetHardcore())
    {
        return "PlayerHardcore";
    }
    std::wstring modName;
    std::wstring levelName;
    game.GetModName(modName);
    game.GetLevelName(levelName);
    // The checksum is compared last: when the mod or map name already differs, the map file is not
    // looked at.
    if (request.modName != modName || request.mapName != levelName ||
        uint32_t(request.mapChecksum) != OwnMapChecksum(game.GetLocalMapPath()))
    {
        return "ModOrMapMismatch";
    }
    const uint32_t database = engine != nullptr ? engine->GetDatabaseArchiveChecksum() : 0;
    if (uint32_t(request.databaseChecksum) != database)
    {
        return "Database";
    }
    if (request.networkVersion != kNetworkVersion)
    {
        return "Version";
    }
    // Both the identity the request states and the address it came from are tested, so changing
    // one of them does not lift a ban on the other.
    if (hosts.IsBanned(request.uniqueIds) || hosts.IsBanned(from))
    {
        return "Banned";
    }
    if (game.GetEventInProgress())
    {
        return "EventInProgress";
    }
    return nullptr;
}

bool ServerAddressResolver::IsKeyOfferAcceptable(const ServerConnectRequestPacket& request)
{
    // The group is settled first because the range test at the end uses the built-in modulus and
    // would say nothing about a value from another group.
    if (!DiffieHellman::IsBuiltInKeyParams(request.keyParams.data(), request.keyParams.size()))
    {
        return false;
    }
    // The engine's clients send their public value at the group's full length, leading zeros
    // and all: a shorter one is no client's, and would make the acknowledgement outweigh it.
    if (request.key.size() < 4 ||
        (uint32_t(request.key[0]) | uint32_t(request.key[1]) << 8 | uint32_t(request.key[2]) << 16 |
         uint32_t(request.key[3]) << 24) != DiffieHellman::kNumberSize)
    {
        // The size test must precede the byte reads. The four-byte prefix is little-endian, so
        // bytes 0, 1, 0, 0 state a length of 256; it is only the stated length, and the whole blob
        // still goes to the group's own check below.
        return false;
    }
    const DiffieHellman group(DiffieHellman::GetBuiltInModulus().bytes, DiffieHellman::kNumberSize,
                              DiffieHellman::GetBuiltInGenerator().bytes, DiffieHellman::kNumberSize);
    return group.IsPeerPublicKeyAcceptable(request.key.data(), request.key.size());
}

bool ServerAddressResolver::IsDeadTag(uint32_t tag) const
{
    return std::find(mDeadTags.begin(), mDeadTags.end(), tag) != mDeadTags.end();
}

void ConnectedServerAddressResolver::Complete()
{
    // The host was made for this handshake alone: it goes when its client never verified.
    if (HostRecord* host = OwnHost(); host != nullptr && !mVerified && host->awaitingVerify)
    {
        // Done before the base Complete, which acts on verified hosts alone and would leave this
        // one in the table.
        GetServer().DisconnectHost(host->hostId, nullptr);
    }
    ServerAddressResolver::Complete();
}

int ConnectedServerAddressResolver::RegisterConnection(NetworkConnection* connection,
                                                       const NetworkAddress* local,
                                                       const NetworkAddress* remote)
{
    return GetServer().CreateNewConnection(connection, local, remote, int(mTag));
}

// Works in stages: refuse a tag or host that belongs elsewhere, drop the old host if the client
// starts over, make sure a key pair fits the request, then create the host if none is left. A
// repeated request with the same tag and parameters passes through all of them and gets back its
// existing host and pair.
HostRecord* ConnectedServerAddressResolver::FindOrCreateConnection(ServerConnectRequestPacket& request)
{
    ServerConnectionManager& server = GetServer();
    const uint32_t tag = uint32_t(request.clientTag);
    // Three views that usually agree: the host this handshake made, the one the sender already
    // has, and below, the one the request's tag is filed under. The checks that follow turn on
    // where they differ.
    HostRecord* own = OwnHost();
    HostRecord* host = FindConnection(&request);
    // Tag 0 is host 0's, so it makes nothing either.
    const HostRecord* holder = server.GetHostTable().FindByTag(tag);
    const uint32_t heldTag = host != nullptr ? host->tag : 0;
    // If the host has tag 7, a request with tag 9 starts over, and a repeat of 7 does not. Once 9
    // has replaced 7, a late request with 7 finds it among the dead tags and leaves the newer
    // attempt alone.
    const bool startsOver =
        host != nullptr && tag != 0 && tag != heldTag && !IsDeadTag(tag) && !IsDeadTag(heldTag);
    if ((host != nullptr && host != own && !(startsOver && MayTakeOver())) ||
        (holder != nullptr && holder != host))
    {
        // When the tag's holder is not the conflict, the first half of the condition was true, so
        // host is not null here.
        const HostRecord& other = holder != nullptr && holder != host ? *holder : *host;
        server.GetRemoteLog().Write(
            kLogWarning,
            "Dropped connect request (tag=%u) from %s: host %d, which another handshake made, holds that "
            "tag or that sender.",
            tag, request.GetHeader().address.ToString().c_str(), int(other.hostId));
        // A handshake that still has its own host survives the stray request; one without has
        // nothing to go on with.
        if (own == nullptr)
        {
            End();
        }
        return nullptr;
    }
    if (startsOver)
    {
        // Refused before anything is torn down, so the current host and keys stay in use.
        if (mTimer.GetTotalElapsedTime() < kRequestInterval)
        {
            server.GetRemoteLog().Write(
                kLogWarning,
                "Dropped connect request (tag=%u) from %s: its handshake started less than %d ms ago.", tag,
                request.GetHeader().address.ToString().c_str(), kRequestInterval);
            return nullptr;
        }
        // The client started a new attempt: its old connection is dropped and its tag buried.
        // The dropped host's own tag is the dead one: a resolver started with the new tag
        // must not bury the attempt it is serving.
        mDeadTags.push_back(heldTag);
        // heldTag was copied earlier, so it does not depend on the host record that the next call
        // drops.
        server.ForgetClientTag(int(heldTag));
        server.DisconnectHost(host->hostId, nullptr);
        // From here the resolver is put back to its initial state: a new interval begins, and the
        // cleared pair and null host make the steps below draw and create afresh.
        mTimer.Reset();
        mClientAddress = IPVNetworkAddress();
        mTag = 0;
        mHostId = -1;
        mKeyAgreement.reset();
        mAgreedKey.clear();
        host = nullptr;
    }
    // The pair is kept across repeats so that a client asking again deals with the same public
    // value. Different parameters invalidate it, and the agreed key goes too because it was
    // computed from that pair.
    if (mKeyAgreement != nullptr)
    {
        mem::vector<uint8_t> params;
        mKeyAgreement->AppendKeyParams(params);
        if (params != request.keyParams)
        {
            mKeyAgreement.reset();
            mAgreedKey.clear();
        }
    }
    if (mKeyAgreement == nullptr)
    {
        // In the built-in group a server's pair costs no exponentiation; only a handshake's own
        // pair was ever asked of a group a client chose.
        mKeyAgreement =
            DiffieHellman::IsBuiltInKeyParams(request.keyParams.data(), request.keyParams.size())
                ? DiffieHellman::CreateBuiltInServerPair()
                : DiffieHellman::CreateFromKeyParams(request.keyParams.data(), request.keyParams.size());
        if (mKeyAgreement == nullptr)
        {
            LogRelease(kLogError, "Refusing connect request (tag=%u) from %s: no key pair could be drawn.",
                       tag, request.GetHeader().address.ToString().c_str());
            return nullptr;
        }
    }
    if (host == nullptr)
    {
        // These are set before CreateConnection because RegisterConnection passes mTag to the
        // manager; setting it afterwards would register the host under the old tag.
        mSourceAddress = request.GetHeader().address;
        mClientAddress = request.clientAddress;
        mTag = tag;
        const int id = CreateConnection();
        host = id >= 0 ? server.GetHostTable().FindById(id) : nullptr;
        if (host == nullptr)
        {
            LogRelease(kLogError, "Error creating client connection.");
            return nullptr;
        }
        LogUncategorised(kLogNormal, "Created client connection for host %u", unsigned(id));
        mHostId = id;
        // Stored together with the id, as OwnHost needs both to recognise the record.
        mHostSerial = host->serial;
        mUniqueIds.assign(request.uniqueIds.begin(), request.uniqueIds.end());
        host->uniqueId = mUniqueIds;
        // A record that already carries a different tag keeps it.
        if (host->tag == 0 || host->tag == tag)
        {
            host->tag = tag;
        }
    }
    return host;
}

// Returns false when no pair has been drawn yet or the client's blob gives no secret, and
// mAgreedKey is then left as it was.
bool ConnectedServerAddressResolver::ComputeAgreedKey(const mem::vector<uint8_t>& clientKey,
                                                      mem::vector<uint8_t>& secret)
{
    if (mKeyAgreement == nullptr || !DiffieHellman::ComputeSharedSecretFromBlob(
                                        *mKeyAgreement, clientKey.data(), clientKey.size(), secret))
    {
        return false;
    }
    // The signing key is the front of the secret, cut to the longest key a connection takes; a
    // shorter secret is used whole. The caller still receives the full secret.
    mAgreedKey.assign(secret.begin(),
                      secret.begin() + std::min(secret.size(), NetworkConnection::kMaxKeySize));
    return true;
}

} // namespace GAME
