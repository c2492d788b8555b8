/*
 * Carries compressed runs of packets between platform users on numbered channels. Bind sets the
 * local channel that Receive polls, and Connect sets the user and channel that Transmit sends to.
 * Receive splits datagrams into mReceiveQueue, which owns the packets until they are handed out.
 * Session requests arrive through a platform callback and are accepted only on a bound socket,
 * under the same sender rule that filters datagrams.
 */
#include "net/steamsocket.h"

#include "engine/core/log.h"
#include "engine/uncategorisedlog.h"
#include "net/netpacket.h"
#include "platform/steam/steamnetworking.h"

namespace GAME
{

namespace
{

// Only a Steam address names a user and a channel; any other leaves the socket as it was.
const SteamNetworkAddress* AsSteam(const NetworkAddress& address)
{
    if (address.GetNetworkIT() != kNetworkSteam)
    {
        LogRelease(kLogError, "SteamSocket: %s is not a Steam address.", address.ToString().c_str());
        return nullptr;
    }
    return static_cast<const SteamNetworkAddress*>(&address);
}

int AccountOfId(uint64_t steamId)
{
    return int(CSteamID(steamId).GetAccountID());
}

} // namespace

SteamSocket::SteamSocket()
    : Socket(kSteam), mSessionRequest(*this, &SteamSocket::OnSessionRequest),
      mSessionConnectFail(*this, &SteamSocket::OnSessionConnectFail)
{
    SteamAPI_RegisterCallback(&mSessionRequest, SteamP2PSessionRequest::kCallbackId);
    SteamAPI_RegisterCallback(&mSessionConnectFail, SteamP2PSessionConnectFail::kCallbackId);
}

SteamSocket::~SteamSocket()
{
    // The callbacks refer to this socket, so the platform must drop them before the members go
    // away.
    SteamAPI_UnregisterCallback(&mSessionRequest);
    SteamAPI_UnregisterCallback(&mSessionConnectFail);
    for (NetPacket* packet : mReceiveQueue)
    {
        delete packet;
    }
    mReceiveQueue.clear();
}

bool SteamSocket::Bind(const NetworkAddress& address)
{
    const SteamNetworkAddress* steam = AsSteam(address);
    if (steam == nullptr)
    {
        return false;
    }
    mLocalAddress = *steam;
    mBound = true;
    return true;
}

bool SteamSocket::Connect(const NetworkAddress& address)
{
    // Data queued for the former peer has to leave before the address changes, or it would go to
    // the new one.
    FlushSendQueue();
    const SteamNetworkAddress* steam = AsSteam(address);
    if (steam == nullptr)
    {
        return false;
    }
    mRemoteAddress = *steam;
    // An id of 0 is reported as a failure but has already replaced the former peer, whereas an
    // address of another kind leaves that peer in place.
    return mRemoteAddress.GetSteamID() != 0;
}

void SteamSocket::Disconnect()
{
    // Packets already queued are kept, and Receive can still hand them out.
    mLocalAddress = SteamNetworkAddress();
    mRemoteAddress = SteamNetworkAddress();
    mBound = false;
}

int32_t SteamSocket::Transmit(const void* data, int32_t length, uint32_t, bool)
{
    // Compress replaces the size with the packed one. If 1000 bytes pack into 600, the platform is
    // given 600 and the caller gets 1000 back, the measure it knows.
    uint32_t size = uint32_t(length);
    const uint8_t* packed = Compress(data, size);
    if (packed == nullptr)
    {
        LogRelease(kLogError, "SteamSocket::Compress() failed!");
    }
    else if (CSteamID(mRemoteAddress.GetSteamID()).IsValid() && mRemoteAddress.GetChannel() != -1)
    {
        SteamNetworking* networking = SteamNetworking::Get();
        if (networking != nullptr &&
            networking->SendP2PPacket(CSteamID(mRemoteAddress.GetSteamID()), packed, size,
                                      k_EP2PSendUnreliable, mRemoteAddress.GetChannel()))
        {
            return length;
        }
    }
    else
    {
        LogRelease(kLogError, "SteamSocket: Attempt to send data on an uninitialized socket.");
    }
    // Each failure ends here, so a failed compression or an unset peer writes two lines and a send
    // the platform refuses writes only this one.
    LogRelease(kLogError, "SteamSocket: Packet send failed (%d bytes).", length);
    return 0;
}

bool SteamSocket::AcceptsSender(uint64_t sender) const
{
    // Receive and OnSessionRequest share this rule, so a user whose session request is passed over
    // has its datagrams dropped too.
    return mLocalAddress.GetChannel() == 0 || sender == mRemoteAddress.GetSteamID();
}

NetPacket* SteamSocket::Receive()
{
    SteamNetworking* networking = SteamNetworking::Get();
    const int channel = mLocalAddress.GetChannel();
    uint32_t waiting = 0;
    // One poll of the bus a call; then the messages it brought, while nothing is queued and the
    // drain has not read its share, so a message that yields no packet never ends the drain.
    if (mBound && channel != -1 && networking != nullptr && mReceiveQueue.empty() &&
        networking->IsP2PPacketAvailable(&waiting, channel))
    {
        // The loop stops once a datagram yields packets. With three waiting, a stranger's first
        // and then one holding four packets, two are read if the drain's share allows, and the
        // third stays with the platform until the queue is empty again.
        while (mReceiveQueue.empty() && TakeDrainDatagram())
        {
            uint32_t size = 0;
            CSteamID sender;
            // Availability is asked only once, before the loop, so a failed read is how the drain
            // learns that nothing is left.
            if (!networking->ReadP2PPacket(mReceiveBuffer.get(), kReceiveBufferSize, &size, &sender, channel))
            {
                break;
            }
            if (!AcceptsSender(sender.ConvertToUint64()))
            {
                mStrangerLog.Write(kLogWarning,
                                   "SteamSocket:  Dropped receive packet because of ID or port mismatch.");
                // The read has already taken the stranger's datagram off the channel, so going on
                // lets the peer's datagrams behind it through.
                continue;
            }
            if (size > 0)
            {
                // Steam packets have no IP sender: the user id stands for it.
                SplitDatagram(mReceiveBuffer.get(), size, mPeerHostId, IPVNetworkAddress(),
                              sender.ConvertToUint64(), mReceiveQueue);
            }
        }
    }
    // Reached on an unbound socket as well, so packets queued earlier still come out.
    return HandOutDrainPacket(mReceiveQueue);
}

void SteamSocket::OnSessionRequest(const void* param, size_t size)
{
    // The payload is cast to the struct below, so a shorter one must not be read.
    if (size < sizeof(SteamP2PSessionRequest))
    {
        return;
    }
    const uint64_t requester = static_cast<const SteamP2PSessionRequest*>(param)->remote.ConvertToUint64();
    const int port = mRemoteAddress.GetChannel();
    if (!mBound)
    {
        LogRelease(kLogError, "Steam session request received on unbound socket on port %d.", port);
        LogUncategorised(kLogNormal, "User: %d.", AccountOfId(requester));
        return;
    }
    // The request names a user but no channel, so one meant for another socket can arrive here. It
    // is logged and left unanswered, not refused on that socket's behalf.
    if (!AcceptsSender(requester))
    {
        LogUncategorised(
            kLogNormal,
            "Steam session request received from non-matching user %d on port %d (wanted user %d).",
            AccountOfId(requester), port, AccountOfId(mRemoteAddress.GetSteamID()));
        return;
    }
    SteamNetworking* networking = SteamNetworking::Get();
    if (networking != nullptr && networking->AcceptP2PSessionWithUser(CSteamID(requester)))
    {
        LogRelease(kLogNormal, "Accepted Steam connect request on port %d.", port);
    }
    else
    {
        LogRelease(kLogNormal, "Failed to accept Steam connect request on port %d.", port);
    }
    LogUncategorised(kLogNormal, "User: %d.", AccountOfId(requester));
}

// Only reports the failure: the peer and the binding stay as they are, so later sends are still
// attempted.
void SteamSocket::OnSessionConnectFail(const void* param, size_t size)
{
    if (size < sizeof(SteamP2PSessionConnectFail))
    {
        return;
    }
    const auto* fail = static_cast<const SteamP2PSessionConnectFail*>(param);
    LogRelease(kLogWarning, "Session connect to steam on port %d failed with error %d",
               mRemoteAddress.GetChannel(), int(fail->error));
    LogUncategorised(kLogNormal, "User: %d.", AccountOfId(fail->remote.ConvertToUint64()));
}

} // namespace GAME
