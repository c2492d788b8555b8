#include "net/clientaddressresolver.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "io/pathutils.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/diffiehellman.h"
#include "net/gameinfo.h"
#include "net/networkconnection.h"
#include "net/socket.h"
#include "platform/securerandom.h"

#include <algorithm>

namespace GAME
{

namespace
{

// A tag from the system's random source; 0 names no attempt, so it is drawn again. False when
// the source fails.
bool DrawTag(uint32_t& tag)
{
    tag = 0;
    for (int tries = 0; tries < 4 && tag == 0; ++tries)
    {
        if (!GetSecureRandomBytes(&tag, sizeof tag))
        {
            tag = 0;
            return false;
        }
    }
    return tag != 0;
}

} // namespace

ClientAddressResolver::ClientAddressResolver(ClientConnectionManager& manager, const std::wstring& password)
    : NetworkAddressResolver(manager), mClient(manager), mPassword(password)
{
    mTagFailed = !DrawTag(mTag);
}

bool ClientAddressResolver::StartAttempt()
{
    mKeyAgreement = mTagFailed ? nullptr : DiffieHellman::CreateBuiltIn();
    if (mKeyAgreement == nullptr)
    {
        LogRelease(kLogError, "Unable to draw a key pair for the connection to the server, aborting.");
        mStarted = true;
        Abort(std::string());
        return false;
    }
    mSending = true;
    mStarted = true;
    mTimer.Reset();
    return true;
}

void ClientAddressResolver::Abort(const std::string& reason)
{
    mClient.ConnectionAttemptAborted(reason);
    mDone = true;
    mSending = false;
    mVerifying = false;
    mClient.DisconnectFromServer();
}

void ClientAddressResolver::Update()
{
    if (mSending && mTimer.GetTotalElapsedTime() > kRequestInterval)
    {
        SendConnectRequest();
        mTimer.Reset();
    }
    if (mVerifying)
    {
        UpdateVerify();
    }
    if (mActive && !mDone && mAttemptTimer.GetTotalElapsedTime() >= kAttemptTimeout)
    {
        Abort(std::string());
        LogRelease(kLogError, "Timeout while attempting to connect to server, aborting.");
    }
}

void ClientAddressResolver::FillConnectRequest(ServerConnectRequestPacket& request)
{
    if (!mActive)
    {
        mAttemptTimer.Reset();
        mActive = true;
    }
    Engine* engine = gEngine;
    static const GameInfo kNoGame;
    const GameInfo& game = engine != nullptr ? *engine->GetGameInfo() : kNoGame;
    const mem::vector<uint32_t>& identity = mClient.GetPlayerIdentity();
    request.uniqueIds.assign(identity.begin(), identity.end());
    request.password = mPassword;
    request.networkVersion = kNetworkVersion;
    request.databaseChecksum = engine != nullptr ? int32_t(engine->GetDatabaseArchiveChecksum()) : 0;
    request.playerLevel = int32_t(game.GetPlayerLevel());
    request.playerHardcore = game.GetHardcore();
    game.GetModName(request.modName);
    game.GetLevelName(request.mapName);
    request.mapChecksum = int32_t(GetFileChecksum(game.GetLocalMapPath()));
    request.clientTag = int32_t(mTag);
    mKeyAgreement->AppendKeyParams(request.keyParams);
    mKeyAgreement->AppendPublicKey(request.key);
    request.SetHostID(0);
}

void ClientAddressResolver::HandlePacket(NetPacket* packet)
{
    if (packet == nullptr || mDone || !mStarted)
    {
        return;
    }
    if (const auto* ack = dynamic_cast<const ServerConnectAckPacket*>(packet))
    {
        HandleAck(*ack);
    }
    else if (const auto* reject = dynamic_cast<const ServerConnectRejectPacket*>(packet))
    {
        HandleReject(*reject);
    }
}

void ClientAddressResolver::HandleAck(const ServerConnectAckPacket& ack)
{
    if (mTag == 0 || uint32_t(ack.clientTag) != mTag || mKeyAgreement == nullptr)
    {
        return;
    }
    // Once the verify has gone, the same acknowledgement again (a late answer to an earlier
    // request) changes nothing: the verify keeps its number and its link. One that names
    // another host, link or key is the server's: the host it promised went to another client,
    // or it started the handshake over for a request sent again, and the verify goes there.
    if (mVerifying && ack.clientHostId == mAckHostId && ack.serverAddress == mAckServerAddress &&
        std::equal(ack.key.begin(), ack.key.end(), mAckKey.begin(), mAckKey.end()))
    {
        return;
    }
    const std::string from = ack.GetHeader().address.ToString();
    if (!IsFromServer(ack) || !IsAckAcceptable(ack))
    {
        mClient.GetRemoteLog().Write(
            kLogWarning,
            "Ignoring Server Connect Ack Packet (tag=%u) from %s: not from the server the request went "
            "to, or naming a link elsewhere (%s).",
            mTag, from.c_str(), ack.serverAddress.ToString().c_str());
        return;
    }
    if (ack.clientHostId < kFirstClientHostId || ack.clientHostId > kLastClientHostId)
    {
        mClient.GetRemoteLog().Write(
            kLogError, "Ignoring Server Connect Ack Packet (tag=%u) from %s: host id %d is not %d to %d.",
            mTag, from.c_str(), int(ack.clientHostId), int(kFirstClientHostId), int(kLastClientHostId));
        return;
    }
    mem::vector<uint8_t> secret;
    if (!mKeyAgreement->IsPeerPublicKeyAcceptable(ack.key.data(), ack.key.size()) ||
        !DiffieHellman::ComputeSharedSecretFromBlob(*mKeyAgreement, ack.key.data(), ack.key.size(), secret))
    {
        mClient.GetRemoteLog().Write(
            kLogError, "Ignoring Server Connect Ack Packet (tag=%u) from %s: its public key is unusable.",
            mTag, from.c_str());
        return;
    }
    AcceptAck(ack);
    NetworkConnection* connection = mClient.GetServerConnection();
    if (connection != nullptr)
    {
        // From here on the server signs with the agreed key alone: the built-in one, which every
        // peer holds, must not pass on the link any longer.
        connection->AddKey(secret);
        connection->CleanKeyList();
    }
    LogUncategorised(kLogNormal, "Setting key:");
    mClient.mConnectedToServer = true;
    mSending = false;
    mAckHostId = ack.clientHostId;
    mAckServerAddress = ack.serverAddress;
    mAckKey.assign(ack.key.begin(), ack.key.end());
    const bool first = !mVerifying;
    SendVerify();
    if (first)
    {
        RequestAuthorization();
    }
}

void ClientAddressResolver::SendVerify()
{
    ConnectionVerifyPacket verify;
    verify.clientTag = int32_t(mTag);
    verify.steamId = GetVerifySteamId();
    mClient.SendPacketToServer(verify);
    LogRelease(kLogWarning, "Sending ConnectionVerifyPacket to server.");
    // The image as the link numbered and built it, signed as the link signed it.
    const NetworkConnection* connection = mClient.GetServerConnection();
    const uint8_t* image = verify.GetOutBuffer();
    mVerifyImage.assign(image, image != nullptr ? image + verify.GetOutBufferSize() : image);
    if (connection != nullptr)
    {
        connection->SignPacket(mVerifyImage.data(), uint32_t(mVerifyImage.size()));
    }
    mVerifying = true;
    mVerifyTimer.Reset();
    mAskTimer.Reset();
}

void ClientAddressResolver::UpdateVerify()
{
    NetworkConnection* connection = mClient.GetServerConnection();
    // Whatever the link takes in order or stores ahead of a gap passed its signature check under
    // the agreed key, which only the server holds.
    if (connection != nullptr &&
        (connection->GetLastDeliveredSequence() > 0 || connection->GetReceiveStoreSize() > 0))
    {
        mVerifying = false;
        mDone = true;
        mClient.GlobalEnableNetwork();
        return;
    }
    Socket* socket = connection != nullptr ? connection->GetSocket() : nullptr;
    if (socket == nullptr || mVerifyImage.empty() || mVerifyTimer.GetTotalElapsedTime() < kVerifyInterval)
    {
        return;
    }
    socket->Send(mVerifyImage.data(), int32_t(mVerifyImage.size()), 0, true);
    mVerifyTimer.Reset();
    LogRelease(kLogWarning, "Sending ConnectionVerifyPacket to server again: the server has not been heard.");
    // A verify unheard for as long as a request waits for its answer may have gone to a host
    // the server no longer holds for this client: the request goes again, and an answer naming
    // another host or key redirects the verify.
    if (mAskTimer.GetTotalElapsedTime() > kRequestInterval)
    {
        SendConnectRequest();
        mAskTimer.Reset();
    }
}

void ClientAddressResolver::HandleReject(const ServerConnectRejectPacket& reject)
{
    // The server's address is no proof on a datagram; the attempt's tag, which only the server
    // read, is: a refusal without it could be anyone's, sent to end the join.
    const uint32_t tag = uint32_t(reject.clientTag);
    if (!IsFromServer(reject) || mTag == 0 || tag != mTag)
    {
        mClient.GetRemoteLog().Write(
            kLogWarning,
            "Ignoring Server Connect Reject Packet (tag=%u) from %s: not this attempt's server or tag.", tag,
            reject.GetHeader().address.ToString().c_str());
        return;
    }
    LogRelease(GetRejectPriority(), "Connection Rejected.  Reason: %s",
               RateLimitedLog::Quote(reject.reason).c_str());
    Abort(reject.reason);
}

void ClientAddressResolver::Complete()
{
    mDone = false;
    mStarted = false;
    // Only a link this attempt keyed is finished: after an abort, or once a new attempt has
    // replaced the server connection, there is nothing of this handshake to finish.
    NetworkConnection* connection = mClient.GetServerConnection();
    if (connection != nullptr && mClient.IsConnectedToServer())
    {
        connection->SetHeartbeatsEnabled(true);
        connection->CleanKeyList();
    }
    LogUncategorised(kLogNormal, "Connection complete, cleaning key list.");
    mTag = 0;
}

} // namespace GAME
