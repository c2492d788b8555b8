#include "net/serveraddressresolver.h"

#include "engine/core/log.h"
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "io/pathutils.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/gameinfo.h"
#include "net/hmacsha1.h"
#include "net/hosttable.h"
#include "net/networkconnection.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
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
        bool valid = false;
    };
    static Known known;
    const int32_t now = GetSystemTime();
    if (known.valid && known.path == path && now - known.statTime < kStatPeriodMs && now >= known.statTime)
    {
        return known.checksum;
    }
    struct stat status = {};
    const bool found = !path.empty() && stat(path.c_str(), &status) == 0;
    const long long size = found ? static_cast<long long>(status.st_size) : -1;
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
    known.statTime = now;
    return known.checksum;
}

} // namespace

ServerAddressResolver::ServerAddressResolver(ServerConnectionManager& manager)
    : NetworkAddressResolver(manager), mServer(manager)
{
}

void ServerAddressResolver::Update()
{
    if (!mActive || mDone)
    {
        return;
    }
    if (!mVerified && mHostId >= 0 && OwnHost() == nullptr)
    {
        // Another client promised the same host verified first, or the host went: the client
        // is told of another, or the handshake ends.
        if (!PromiseAnew())
        {
            mDone = true;
            mServer.GetRemoteLog().Write(kLogWarning,
                                         "Dropped the handshake (tag=%u) with %s: the host it was promised "
                                         "went to another.",
                                         mTag, GetSender().ToString().c_str());
        }
    }
    else if (!mVerified && !mVerifyWaiting && mAnsweredTimer.GetTotalElapsedTime() >= kUnverifiedLifetime)
    {
        mDone = true;
        mServer.GetRemoteLog().Write(kLogWarning,
                                     "Dropped the handshake (tag=%u) with %s: it was not verified in %d ms.",
                                     mTag, GetSender().ToString().c_str(), kUnverifiedLifetime);
    }
    else if (GetAge() >= kLifetime)
    {
        mDone = true;
        LogRelease(kLogNormal, "Completing Direct Connect Address Resolver for connection to %s",
                   mClientAddress.ToString().c_str());
    }
}

void ServerAddressResolver::GiveWay()
{
    mDone = true;
    mServer.GetRemoteLog().Write(
        kLogWarning,
        "Dropped the handshake (tag=%u) with %s for a newer request: it was not verified in %d ms.", mTag,
        GetSender().ToString().c_str(), GetAge());
    EndUnverified();
}

void ServerAddressResolver::Complete()
{
    mDone = false;
    HostRecord* host = OwnHost();
    if (!mVerified)
    {
        EndUnverified();
    }
    else if (host != nullptr && host->connection != nullptr)
    {
        FinishLink(*host->connection);
        LogUncategorised(kLogNormal, "Connection complete for host %s, cleaning key list",
                         host->connection->GetRemoteAddress().ToString().c_str());
    }
    mClientAddress = IPVNetworkAddress();
}

void ServerAddressResolver::EndUnverified()
{
    if (mTagRecorded)
    {
        mServer.ForgetClientTag(int(mTag));
        mTagRecorded = false;
    }
    // A host promised to several handshakes goes when none of them is left.
    if (HostRecord* host = OwnHost(); host != nullptr && host->awaitingVerify && !SharesHost())
    {
        mServer.DisconnectHost(host->hostId, nullptr);
    }
}

HostRecord* ServerAddressResolver::OwnHost() const
{
    HostRecord* host = mHostId >= 0 ? mServer.GetHostTable().FindById(mHostId) : nullptr;
    return host != nullptr && host->serial == mHostSerial && (host->awaitingVerify || mVerified) ? host
                                                                                                 : nullptr;
}

int ServerAddressResolver::PromiseHost()
{
    return mServer.PromiseWaitingHost();
}

const mem::vector<uint8_t>* ServerAddressResolver::FindVerifyKey(const NetPacket& verify, bool& hold)
{
    hold = false;
    if (mDone || mVerified || mClientKey.empty() ||
        !verify.GetHeader().address.IsIPAddressEqual(mSourceAddress))
    {
        return nullptr;
    }
    if (mAgreedKey.empty())
    {
        if (mVerifyWaiting || !mServer.TakeSecret())
        {
            // Held, not dropped: the first one waiting is weighed in its turn, and the link keeps
            // this one until then.
            if (!mVerifyWaiting)
            {
                mHeldVerify = SignedImage(verify);
                mVerifyWaiting = true;
                mServer.QueueHeldVerify(*this);
                mServer.GetRemoteLog().Write(
                    kLogWarning, "Connection verify (tag=%u) from %s waits for its turn to be weighed.", mTag,
                    verify.GetHeader().address.ToString().c_str());
            }
            hold = true;
            return nullptr;
        }
        mem::vector<uint8_t> secret;
        if (!ComputeAgreedKey(mClientKey, secret))
        {
            EndForgedClaim(verify.GetHeader().address);
            return nullptr;
        }
    }
    if (IsSignedWithAgreedKey(verify))
    {
        return &mAgreedKey;
    }
    EndForgedClaim(verify.GetHeader().address);
    return nullptr;
}

bool ServerAddressResolver::WeighHeldVerify()
{
    if (!mVerifyWaiting || !mAgreedKey.empty() || mDone || mVerified)
    {
        return false;
    }
    mem::vector<uint8_t> secret;
    const bool signedByClient =
        ComputeAgreedKey(mClientKey, secret) && IsImageSignedWithAgreedKey(mHeldVerify);
    mHeldVerify.clear();
    if (!signedByClient)
    {
        EndForgedClaim(mSourceAddress);
        return true;
    }
    // The client's own: its link takes the verify it keeps, or the client's next one, which
    // costs nothing more. The handshake waits no longer and lives its full span from here, the
    // last answered of all, so the requests that come meanwhile take others' places first.
    mVerifyWaiting = false;
    mAnsweredTimer.Reset();
    return true;
}

void ServerAddressResolver::EndForgedClaim(const NetworkAddress& from)
{
    // Only this handshake's client holds its key, and only a verify naming its tag is weighed
    // against it: whoever sent this one forged it, and the handshake it claimed ends, so that
    // one request buys at most one secret.
    mDone = true;
    mHeldVerify.clear();
    mServer.GetRemoteLog().Write(kLogWarning,
                                 "Dropped the handshake (tag=%u) with %s: a verify from %s failed its key.",
                                 mTag, GetSender().ToString().c_str(), from.ToString().c_str());
}

void ServerAddressResolver::RecordTagKey(const mem::vector<uint8_t>& publicKey)
{
    // No live host of another sender holds the tag (FindOrCreateConnection saw to it): what the
    // table holds for it is an ended handshake's.
    mServer.ForgetClientTag(int(mTag));
    mServer.SetClientTagHasAuthKey(int(mTag), publicKey);
    mTagRecorded = true;
}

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
    mDone = true;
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
    connection.SendHeartbeat();
}

const char* ServerAddressResolver::GetRejectReason(const ServerConnectRequestPacket& request,
                                                   const HostTable& hosts, const NetworkAddress& from)
{
    static const GameInfo kNoGame;
    const Engine* engine = gEngine;
    const GameInfo& game = engine != nullptr ? *gEngine->GetGameInfo() : kNoGame;
    if (game.GetNumOfPlayers() >= game.GetMaxPlayers())
    {
        return "GameFull";
    }
    if (!game.GetPassword().empty() && game.GetPassword() != request.password)
    {
        return "Password";
    }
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
    if (!DiffieHellman::IsBuiltInKeyParams(request.keyParams.data(), request.keyParams.size()))
    {
        return false;
    }
    const DiffieHellman group(DiffieHellman::GetBuiltInModulus().bytes, DiffieHellman::kNumberSize,
                              DiffieHellman::GetBuiltInGenerator().bytes, DiffieHellman::kNumberSize);
    return group.IsPeerPublicKeyAcceptable(request.key.data(), request.key.size());
}

int ServerAddressResolver::RegisterConnection(NetworkConnection* connection, const NetworkAddress* local,
                                              const NetworkAddress* remote)
{
    return mServer.CreateNewConnection(connection, local, remote, int(mTag));
}

bool ServerAddressResolver::IsDeadTag(uint32_t tag) const
{
    return std::find(mDeadTags.begin(), mDeadTags.end(), tag) != mDeadTags.end();
}

HostRecord* ServerAddressResolver::FindOrCreateConnection(ServerConnectRequestPacket& request)
{
    const uint32_t tag = uint32_t(request.clientTag);
    HostRecord* own = OwnHost();
    HostRecord* host = FindConnection(&request);
    // A host promised to several handshakes has no peer yet: the sender's is the one promised.
    if (host == nullptr && SharesHost())
    {
        host = own;
    }
    const uint32_t hostTag = host != nullptr && host == own && SharesHost() ? mTag : 0;
    // Tag 0 is host 0's, so it makes nothing either.
    const HostRecord* holder = mServer.GetHostTable().FindByTag(tag);
    const uint32_t heldTag = host != nullptr ? (hostTag != 0 ? hostTag : host->tag) : 0;
    const bool startsOver =
        host != nullptr && tag != 0 && tag != heldTag && !IsDeadTag(tag) && !IsDeadTag(heldTag);
    if ((host != nullptr && host != own && !(startsOver && MayTakeOver())) ||
        (holder != nullptr && holder != host))
    {
        const HostRecord& other = holder != nullptr && holder != host ? *holder : *host;
        mServer.GetRemoteLog().Write(
            kLogWarning,
            "Dropped connect request (tag=%u) from %s: host %d, which another handshake made, holds that "
            "tag or that sender.",
            tag, request.GetHeader().address.ToString().c_str(), int(other.hostId));
        mDone = mDone || own == nullptr;
        return nullptr;
    }
    if (startsOver)
    {
        if (mTimer.GetTotalElapsedTime() < kRequestInterval)
        {
            mServer.GetRemoteLog().Write(
                kLogWarning,
                "Dropped connect request (tag=%u) from %s: its handshake started less than %d ms ago.", tag,
                request.GetHeader().address.ToString().c_str(), kRequestInterval);
            return nullptr;
        }
        // The client started a new attempt: its old connection is dropped and its tag buried.
        // The dropped host's own tag is the dead one: a resolver started with the new tag
        // must not bury the attempt it is serving.
        mDeadTags.push_back(heldTag);
        mServer.ForgetClientTag(int(heldTag));
        if (!(SharesHost() && host->awaitingVerify))
        {
            mServer.DisconnectHost(host->hostId, nullptr);
        }
        mTimer.Reset();
        mClientAddress = IPVNetworkAddress();
        mTag = 0;
        mTagRecorded = false;
        mHostId = -1;
        mKeyAgreement.reset();
        mAgreedKey.clear();
        mVerifyWaiting = false;
        mHeldVerify.clear();
        mClientKey.clear();
        host = nullptr;
    }
    if (mKeyAgreement != nullptr)
    {
        mem::vector<uint8_t> params;
        mKeyAgreement->AppendKeyParams(params);
        if (params != request.keyParams)
        {
            mKeyAgreement.reset();
            mAgreedKey.clear();
            mVerifyWaiting = false;
            mHeldVerify.clear();
            mClientKey.clear();
        }
    }
    if (mKeyAgreement == nullptr)
    {
        // In the built-in group the pair is derived from the server's, at a fraction of a new
        // pair's cost; only a handshake's own pair was ever asked of a group a client chose.
        mKeyAgreement =
            DiffieHellman::IsBuiltInKeyParams(request.keyParams.data(), request.keyParams.size())
                ? mServer.DeriveHandshakeKeys()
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
        mSourceAddress = request.GetHeader().address;
        mClientAddress = request.clientAddress;
        mTag = tag;
        const int id = CreateConnection();
        host = id >= 0 ? mServer.GetHostTable().FindById(id) : nullptr;
        if (host == nullptr)
        {
            LogRelease(kLogError, "Error creating client connection.");
            return nullptr;
        }
        LogUncategorised(kLogNormal, "Created client connection for host %u", unsigned(id));
        mHostId = id;
        mHostSerial = host->serial;
        mUniqueIds.assign(request.uniqueIds.begin(), request.uniqueIds.end());
        // A host promised to several handshakes takes the tag and identity of the one verified.
        if (!SharesHost())
        {
            host->uniqueId = mUniqueIds;
            if (host->tag == 0 || host->tag == tag)
            {
                host->tag = tag;
            }
        }
    }
    return host;
}

bool ServerAddressResolver::ComputeAgreedKey(const mem::vector<uint8_t>& clientKey,
                                             mem::vector<uint8_t>& secret)
{
    if (mKeyAgreement == nullptr || !DiffieHellman::ComputeSharedSecretFromBlob(
                                        *mKeyAgreement, clientKey.data(), clientKey.size(), secret))
    {
        return false;
    }
    mAgreedKey.assign(secret.begin(),
                      secret.begin() + std::min(secret.size(), NetworkConnection::kMaxKeySize));
    return true;
}

mem::vector<uint8_t> ServerAddressResolver::SignedImage(const NetPacket& packet)
{
    const uint32_t size = packet.GetReceiveBufferSize();
    if (packet.GetReceiveBuffer() == nullptr || size < NetPacketHeader::Size())
    {
        return {};
    }
    // The connection zeroes the signature bytes when it checks them; the header keeps them.
    NetPacketHeader header = packet.GetHeader();
    const uint8_t* wire = header.Serialize(false);
    mem::vector<uint8_t> image(packet.GetReceiveBuffer(), packet.GetReceiveBuffer() + size);
    std::memcpy(image.data() + NetPacketHeader::GetAuthenticationOffset(),
                wire + NetPacketHeader::GetAuthenticationOffset(), NetPacketHeader::GetAuthenticationSize());
    return image;
}

bool ServerAddressResolver::IsSignedWithAgreedKey(const NetPacket& packet) const
{
    return IsImageSignedWithAgreedKey(SignedImage(packet));
}

bool ServerAddressResolver::IsImageSignedWithAgreedKey(mem::vector<uint8_t> image) const
{
    if (mAgreedKey.empty() || image.size() < NetPacketHeader::Size())
    {
        return false;
    }
    uint8_t signature[NetPacketHeader::GetAuthenticationSize()];
    std::memcpy(signature, image.data() + NetPacketHeader::GetAuthenticationOffset(), sizeof signature);
    std::memset(image.data() + NetPacketHeader::GetAuthenticationOffset(), 0, sizeof signature);
    uint8_t digest[SHA1::kDigestSize];
    HmacSha1(mAgreedKey.data(), uint32_t(mAgreedKey.size()), image.data(), uint32_t(image.size()), digest);
    return std::memcmp(digest, signature, sizeof signature) == 0;
}

} // namespace GAME
