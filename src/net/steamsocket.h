#pragma once
// The platform's peer-to-peer transport: the same compressed runs of whole packets as the UDP
// socket, sent to a user id on a channel instead of an address and port. Bound to a channel
// other than 0, the socket takes messages (and session requests) from its remote user only;
// on channel 0, where a server listens for anyone, every sender is taken. Each packet carries
// its sender's user id, so the handshake can tell who sent it.
#include "net/networkaddress.h"
#include "net/socket.h"
#include "platform/steam/steamapi.h"

#include <deque>

namespace GAME
{

class SteamSocket : public Socket
{
public:
    static constexpr uint32_t kMaxMessageSize = 65536;

    // Registers for the platform's session requests (1202) and connect failures (1203).
    SteamSocket();
    ~SteamSocket() override;

    void DumpInterfaceInfo(const char*) override {}
    // Compresses the bytes and sends them, unreliably, to the remote user on the remote channel;
    // the length given when the platform takes them, else 0 (with the reason logged).
    int32_t Transmit(const void* data, int32_t length, uint32_t flags, bool unused) override;
    // Flushes the send queue and takes the address (a Steam one) as the remote peer; whether its
    // user id is not 0.
    bool Connect(const NetworkAddress& address) override;
    // Takes the address (a Steam one) as the local user and channel; always true.
    bool Bind(const NetworkAddress& address) override;
    // Both are the remote peer: a peer-to-peer link has no address of its own.
    const NetworkAddress& GetLocalAddress() const override { return mRemoteAddress; }
    const NetworkAddress& GetRemoteAddress() const override { return mRemoteAddress; }
    // While the queue is empty, polls the bus once and reads the messages waiting on the local
    // channel into it (within the drain's bound); then hands out the oldest packet.
    NetPacket* Receive() override;
    // Forgets both addresses and the binding.
    void Disconnect() override;

    bool IsBound() const { return mBound; }

private:
    class Callback : public CCallbackBase
    {
    public:
        Callback(SteamSocket& socket, void (SteamSocket::*handler)(const void*, size_t))
            : mSocket(socket), mHandler(handler)
        {
        }
        void Run(const void* param, size_t size) override { (mSocket.*mHandler)(param, size); }

    private:
        SteamSocket& mSocket;
        void (SteamSocket::*mHandler)(const void*, size_t);
    };

    void OnSessionRequest(const void* param, size_t size);
    void OnSessionConnectFail(const void* param, size_t size);
    bool AcceptsSender(uint64_t sender) const;

    SteamNetworkAddress mLocalAddress;
    SteamNetworkAddress mRemoteAddress;
    std::deque<NetPacket*> mReceiveQueue;
    // Messages from users other than the link's peer.
    RateLimitedLog mStrangerLog;
    bool mBound = false;
    Callback mSessionRequest;
    Callback mSessionConnectFail;
};

} // namespace GAME
