/*
 * Makes a packet object from a packet type through a single switch, giving back a freshly
 * constructed instance of the matching class. The exact class matters to the receivers: the
 * server's handshake tells requests from verifies by dynamic_cast, so a type paired with the wrong
 * class here would be ignored there.
 */
#include "net/enginepacketcreator.h"

#include "net/connectpackets.h"
#include "net/linkpackets.h"
#include "net/serverannouncepacket.h"
#include "net/sessionpackets.h"
#include "net/spawnactorpacket.h"
#include "net/steamauthpackets.h"
#include "net/voicechatpacket.h"

namespace GAME
{

// The object comes from plain new and the caller owns it, so it has to be deleted or put in a
// smart pointer. A new packet type needs its own case here and the header that declares its class.
NetPacket* CreateEnginePacket(PACKET_TYPE type)
{
    switch (type)
    {
    case kClientServerQueryPacket:
        return new ClientServerQueryPacket();
    case kServerConnectRequestPacket:
        return new ServerConnectRequestPacket();
    case kServerConnectAckPacket:
        return new ServerConnectAckPacket();
    case kServerConnectRejectPacket:
        return new ServerConnectRejectPacket();
    case kConnectionVerifyPacket:
        return new ConnectionVerifyPacket();
    case kClientReadyPacket:
        return new ClientReadyPacket();
    case kDisconnectClientPacket:
        return new DisconnectClientPacket();
    case kHeartbeatPacket:
        return new HeartbeatPacket();
    case kHeartbeatResponsePacket:
        return new HeartbeatResponsePacket();
    case kClientDisconnectPacket:
        return new ClientDisconnectPacket();
    case kRemoveClientPacket:
        return new RemoveClientPacket();
    case kRequestResendPacket:
        return new RequestResendPacket();
    case kLinkControlAckPacket:
        return new LinkControlAckPacket();
    case kLinkMTUTestPacket:
        return new LinkMTUTestPacket();
    case kFragmentPacket:
        return new FragmentPacket();
    case kSteamAuthRequestPacket:
        return new SteamAuthRequestPacket();
    case kSteamAuthResponsePacket:
        return new SteamAuthResponsePacket();
    case kPingPacket:
        return new PingPacket();
    case kServerAnnouncePacket:
        return new ServerAnnouncePacket();
    case kChatPacket:
        return new ChatPacket();
    case kRemoveEntityPacket:
        return new RemoveEntityPacket();
    case kSpawnActorPacket:
        return new SpawnActorPacket();
    case kVoiceChatPacket:
        return new VoiceChatPacket();
    case kDebugMessage:
        return new DebugMessagePacket();
    // A type without a case yields null, so callers must test the result before they use it.
    default:
        return nullptr;
    }
}

} // namespace GAME
