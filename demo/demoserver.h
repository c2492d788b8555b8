#pragma once
// The demo as a dedicated LAN server ("--server"): it hosts on the loopback interface (the
// machine's adapters are replaced by one loopback adapter, so nothing is reachable from
// outside), answers one LAN query of its own, and prints its host table at the end.
namespace GAME
{
class Engine;
}

#include <cstdint>

namespace GAME
{
class UdpSocket;
}

// The demo server hosts on this loopback address and players sit on another one, so the two
// processes' fixed ports never meet. The adapter walk passes over 127.0.x.x; the rest of 127/8 is
// the loopback interface too.
inline constexpr const char* kDemoServerAddress = "127.1.0.1";
inline constexpr const char* kDemoPlayerAddress = "127.2.0.1";

// Binds the socket to the loopback address and port (in host order) without address reuse: while
// it stays open, no other socket can bind them, not even one that asks for reuse as the
// connection managers do. False when another socket holds them already.
bool ClaimDemoPort(GAME::UdpSocket& socket, const char* address, uint16_t port);

// Held by a --server demo from its start until it exits: a --client demo started beside it sees
// that a server is coming and keeps searching while the server runs its scenes. Nothing is sent;
// the marker is a name in the machine's abstract socket namespace, gone with its process.
class DemoServerMarker
{
public:
    // Holds the marker when `server` is set; a marker another demo holds already is left to it.
    explicit DemoServerMarker(bool server);
    ~DemoServerMarker();
    DemoServerMarker(const DemoServerMarker&) = delete;
    DemoServerMarker& operator=(const DemoServerMarker&) = delete;

private:
    int mSocket = -1;
};

// Whether a --server demo on this machine holds its marker: it is starting or serving.
bool IsDemoServerComing();

// Starts hosting and answers one LAN query of its own; false, with a line, when it cannot host,
// another program serves the server's address and port already, or the query went unanswered.
bool StartDemoServer(GAME::Engine& engine);
// Prints the host table and stops hosting; nothing when the server was not started.
void FinishDemoServer(GAME::Engine& engine);
