#pragma once
// A system socket with a local and a remote IP address: the shared half of the IP transports.
#include "net/networkaddress.h"
#include "net/socket.h"
#include "platform/datagramsocket.h"

namespace GAME
{

class NetworkSocket : public Socket
{
public:
    explicit NetworkSocket(Type type);
    // Runs the socket clean-up; the subclass closes the handle.
    ~NetworkSocket() override;

    void DumpInterfaceInfo(const char* prefix) override;
    // Flushes the queue, then sends every later datagram to the address; no system connect.
    // Whether the address is valid.
    bool Connect(const NetworkAddress& address) override;
    // Binds the handle to the address; after a bind to port 0 (or no family) the local address
    // is the one the system chose.
    bool Bind(const NetworkAddress& address) override;
    // Bind without its log line on failure: for a caller that tries one address after another
    // and reports once.
    bool TryBind(const NetworkAddress& address);
    const NetworkAddress& GetLocalAddress() const override { return mLocalAddress; }
    const NetworkAddress& GetRemoteAddress() const override { return mRemoteAddress; }
    void Disconnect() override { mBound = false; }
    // The system drops whom the socket does not hear before they take room in its buffer, so
    // that a stranger's flood cannot crowd a link's peer out between drains.
    void SetHeardSenders(const HeardSenders& heard) override;

    SocketHandle GetSocketHandle() const { return mHandle; }
    void SetSocketHandle(SocketHandle handle) { mHandle = handle; }

protected:
    SocketHandle mHandle = kInvalidSocket;
    int32_t mStartupResult;
    IPVNetworkAddress mLocalAddress;
    IPVNetworkAddress mRemoteAddress;
    bool mBound = false;
};

} // namespace GAME
