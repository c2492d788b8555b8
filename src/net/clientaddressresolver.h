#pragma once
// The client's half of the connect handshake, one resolver per connect attempt. It draws its
// key pair and a tag naming the attempt, sends the connect request every four seconds until
// the server answers, and on the acknowledgement takes its host id, keys the server
// connection and confirms with a verify, which it sends again every second until the link
// hears the server: a verify lost on the way would otherwise leave the client believing it had
// joined a server that dropped it. A rejection, or forty seconds without an answer (the
// server's acknowledgement, then the server on the link), aborts the attempt through the
// client manager.
//
// Anyone can put a datagram on the client's control port, so the answers are believed only
// from the server the request went to: an acknowledgement must carry the attempt's tag, come
// from that server and name a link on that server's address; a rejection must come from that
// server with the attempt's own tag, which the server copies from the request it refuses (it
// leaves a request without a tag unanswered): a request forged from the client's address and
// refused ends nothing of the client's.
// The tag is drawn from the system's random source, so it cannot be guessed from the clock.
#include "engine/core/containers.h"
#include "engine/core/logpriority.h"
#include "engine/core/timer.h"
#include "net/networkaddress.h"
#include "net/networkaddressresolver.h"

#include <cstdint>
#include <string>

namespace GAME
{

class ClientConnectionManager;
class ServerConnectAckPacket;
class ServerConnectRejectPacket;
class ServerConnectRequestPacket;

class ClientAddressResolver : public NetworkAddressResolver
{
public:
    static constexpr int kAttemptTimeout = 40000;
    // The host ids an acknowledgement may give: 0 is the server's, and a header holds four bits.
    static constexpr int32_t kFirstClientHostId = 1;
    static constexpr int32_t kLastClientHostId = 15;
    // The verify is sent again this often until the link hears the server: several times
    // within the time the server keeps an unverified handshake after its acknowledgement.
    static constexpr int kVerifyInterval = 1000;

    ClientAddressResolver(ClientConnectionManager& manager, const std::wstring& password);

    // Resends the request, or the verify, when due; the attempt is done once the link hears
    // the server, and gives up once it has run out of time.
    void Update() override;
    void HandlePacket(NetPacket* packet) override;
    // Lets the server connection send heartbeats and keeps only its newest key; the tag is
    // spent.
    void Complete() override;
    // Sends one connect request to the server; nothing once done.
    virtual void SendConnectRequest() = 0;

    // Never 0 while the attempt runs.
    uint32_t GetTag() const { return mTag; }
    bool IsSending() const { return mSending; }

protected:
    // Draws the key pair and starts the resend timer; false (the attempt aborted, logged) when
    // the tag or the key pair could not be drawn.
    bool StartAttempt();
    // The request's fields both transports share; the first call starts the attempt's clock.
    void FillConnectRequest(ServerConnectRequestPacket& request);
    // The packet came from the server the request went to.
    virtual bool IsFromServer(const NetPacket& packet) const = 0;
    // An acknowledgement from the server may still name a link elsewhere; false ignores it.
    virtual bool IsAckAcceptable(const ServerConnectAckPacket&) const { return true; }
    // Takes the host id and points the server connection at the server's link.
    virtual void AcceptAck(const ServerConnectAckPacket& ack) = 0;
    // The local platform user's id on the platform transport; 0 on the direct one.
    virtual uint64_t GetVerifySteamId() const { return 0; }
    // After the verify: a platform transport asks for the player's login; false aborted.
    virtual bool RequestAuthorization() { return true; }
    // The rejection's log priority.
    virtual LogPriority GetRejectPriority() const = 0;
    // Ends the attempt without a connection, telling the game why (empty: a time-out).
    void Abort(const std::string& reason);

    ClientConnectionManager& mClient;
    SystemTimer mAttemptTimer;
    bool mSending = false;
    uint32_t mTag = 0;
    std::wstring mPassword;
    // The tag could not be drawn: the attempt cannot start.
    bool mTagFailed = false;

private:
    void HandleAck(const ServerConnectAckPacket& ack);
    void HandleReject(const ServerConnectRejectPacket& reject);
    // Sends the verify on the server connection and keeps its signed image: the server's link
    // takes only that number first, so a repeat is the same datagram.
    void SendVerify();
    // Sends the kept verify again, or ends the attempt well once the link heard the server.
    void UpdateVerify();

    bool mVerifying = false;
    SystemTimer mVerifyTimer;
    mem::vector<uint8_t> mVerifyImage;
    // Since the verify went to its link, or the request last went again while it is unheard.
    SystemTimer mAskTimer;
    // What the acknowledgement the verify answers named.
    int32_t mAckHostId = -1;
    IPVNetworkAddress mAckServerAddress;
    mem::vector<uint8_t> mAckKey;
};

} // namespace GAME
