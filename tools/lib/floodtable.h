#pragma once
// The join flood table: the engine's own clients join a hosting server of the engine's while an
// attacker floods the server with what it may send from the addresses it has. Each row names an
// attacker strategy, the forged request and verify pairs it sends a second, the server's updates
// a second, the players who join together and when the players' verify reaches the server: one
// update after the attacker's, as a player farther from the server than the attacker, or in the
// same update. The server, the players and the attacker move in lockstep on the held clock; the
// server and the players are driven only as a game program drives its managers, and the attacker
// only through sockets of its own, so the table runs unchanged whatever the handshake does
// underneath.
//
// A strategy is a small function called twice an update, just before the server's update and
// just after it, with what the attacker may do: make a sender on an address never used before or
// on another port of an address it shares with a player, or one that forges any source address
// and port (a spoofer's, which hears nothing); send a connect request a client would send, as it
// is or with a field changed, an unsigned verify to a port of the server, or one datagram of any
// packets it puts together; and read what reached its own addresses (the acknowledgements name a
// host and the link it speaks on). Most strategies send pairs: a
// request from a fresh address and what their aim sends for it, an update later or, for an
// attacker that reads its addresses, the moment the answer came; each aim is also sent just after
// the server's update, ahead of the players' requests, and running before the players start. A
// new way of attacking is one more function, or aim, and one more entry of FloodStrategies.
//
// The program tools/floodtable.cpp runs a row of every strategy that is not open, or the whole
// table; a unit test runs a few rows under the sanitizers.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace GAME
{

class FloodAttack;
class ServerConnectRequestPacket;

// When in an update a strategy acts.
enum class FloodMoment
{
    kBeforeServerUpdate,
    kAfterServerUpdate,
};

// When the players' verify reaches the server, against the attacker's for the acknowledgements
// of the same update.
enum class FloodVerifyTiming
{
    // An update after: each player runs one frame an update, after the server's, so its verify
    // leaves in its next frame.
    kLate,
    // In the same update, right behind: each player runs a frame just before the server's update
    // too, which sends what the last one queued.
    kInTime,
};

struct FloodStrategy
{
    const char* name;
    // What the attacker sends, from which addresses, what it reads and when.
    const char* what;
    void (*act)(FloodAttack& attack, FloodMoment moment);
    // How long the flood runs before the players' first requests.
    int leadMs = 1000;
    // The flood rates the table runs it at, forged pairs a second.
    std::vector<int> rates = {300, 2000};
    // The rate of its row in CI; 0 for the highest of its rates.
    int ciRate = 0;
    // A way of attacking the engine does not withstand yet, and why in a line: its rows run when
    // the whole table or the strategy is asked for, never among CI's, and fail no run.
    bool open = false;
    const char* why = "";
};

// Every strategy the table knows, in the order it prints them.
const std::vector<FloodStrategy>& FloodStrategies();
// The strategy of that name; null when none has it.
const FloodStrategy* FindFloodStrategy(const std::string& name);

struct FloodRow
{
    const FloodStrategy* strategy = nullptr;
    int pairsPerSecond = 300;
    int updatesPerSecond = 10;
    int players = 1;
    FloodVerifyTiming timing = FloodVerifyTiming::kLate;
};

// The row every strategy that is not open runs in CI: the strategy at its CI rate, eight
// players, ten updates a second, the players' verify an update late.
FloodRow CIRow(const FloodStrategy& strategy);
// Every row of the strategy: its rates by 10 and 30 updates a second by 1, 8 and 14 players by
// both timings.
std::vector<FloodRow> FullRows(const FloodStrategy& strategy);
// "random-link 2000/s 10 ups 8 players late".
std::string DescribeRow(const FloodRow& row);

struct FloodPlayer
{
    // The player was on the server before its attempt ended: its client resolver's life
    // (ClientAddressResolver::kAttemptTimeout), within which it asks again while unheard.
    bool joined = false;
    // The connect requests its attempt sent until it joined (or until the attempt ended).
    int requests = 0;
    // From the update of its first request to the one its attempt ended in; -1 unless joined.
    int updatesToJoin = -1;
    // Still on the server, and the server on its link, once the last player's attempt ended and
    // the flood went on a second more.
    bool kept = false;

    bool InAtFirstAttempt() const { return joined && kept; }
};

struct FloodRun
{
    std::vector<FloodPlayer> players;
    int updates = 0;
    // Measured around the server's update alone, in milliseconds of the machine's clock.
    double meanUpdateMs = 0;
    double maxUpdateMs = 0;
    // The process's resident memory, at the run's start and at its largest, in bytes; and the
    // heap it holds, which a run gives back at its end where the resident memory stays.
    uint64_t residentAtStart = 0;
    uint64_t residentPeak = 0;
    uint64_t heapAtStart = 0;
    uint64_t heapPeak = 0;
    // Lines in the category that reaches the log files, and the three kinds written most (a
    // kind is the text without its numbers) with their counts.
    uint64_t logLines = 0;
    std::vector<std::pair<std::string, uint64_t>> commonestLines;
    // Datagram bytes the attacker sent, and those that reached its addresses, none of which ever
    // verified; over the seconds the flood ran.
    uint64_t attackBytes = 0;
    uint64_t answeredBytes = 0;
    double floodSeconds = 0;
    // Something the harness itself needed failed (a socket, the players' start); printed.
    std::string fault;

    int InAtFirstAttempt() const;
    bool AllInAtFirstAttempt() const;
};

struct FloodOptions
{
    // Ends the run a second after every player's attempt ended, joined or timed out: a player's
    // verdict is known only then, as a fair server may weigh its verify at any of its repeats.
    // Otherwise the run goes on as long as the slowest attempt could.
    bool untilVerdict = true;
};

// One run of the row: a new server, the players and the attacker, their random choices and the
// server's drawn from the seed.
FloodRun RunFloodRow(const FloodRow& row, uint64_t seed, const FloodOptions& options = {});

// What an attacker may do within one update. Senders live until two updates after the one that
// made them (those on a player's address for the whole run); what reaches them is read after every
// server update, before the strategy's second call.
class FloodAttack
{
public:
    struct Sender
    {
        int handle = -1;
        // Its IP address and port, as the server sees them.
        std::string ip;
        uint16_t port = 0; // network byte order
        uint32_t tag = 0;
        int born = 0;
        // The acknowledgement of its last request, once one reached it.
        bool acked = false;
        int32_t ackHostId = -1;
        uint16_t ackPort = 0; // network byte order
        bool verified = false;
        // Every acknowledgement that reached it, under any of its tags: the newest for each tag,
        // with the update it came in. A strategy may drop those it is done with.
        struct Ack
        {
            uint32_t tag = 0;
            int32_t hostId = -1;
            uint16_t port = 0; // network byte order
            int update = 0;
        };
        std::vector<Ack> acks;
        // Its datagrams only carry the address and port as their source: nothing reaches it.
        bool forged = false;
    };

    virtual ~FloodAttack() = default;

    // The forged pairs due in this update at the row's rate.
    virtual int Due() const = 0;
    // The row's rate, forged pairs a second.
    virtual int PairsPerSecond() const = 0;
    // The run's update, counted from 0.
    virtual int CurrentUpdate() const = 0;
    virtual std::mt19937_64& Random() = 0;
    // A sender on an address used by nobody before in this run.
    virtual Sender& Fresh() = 0;
    // The one sender on another port of the player's IP address, made on first use.
    virtual Sender& OnPlayerAddress(int player) = 0;
    // The attacker's index-th sender that lives the whole run, on an address used by nobody else,
    // made on first use.
    virtual Sender& Kept(size_t index) = 0;
    virtual int Players() const = 0;
    // A connect request as the engine's client sends it, under a new tag of the sender's, stating
    // the sender's own address.
    virtual void Request(Sender& from) = 0;
    // The sender's last request again, under the same tag: its handshake lives on. A sender that
    // sent none sends a new one.
    virtual void Renew(Sender& from) = 0;
    // An unsigned verify of the sender's last tag, as the host, to the port of the server's
    // address.
    virtual void Verify(Sender& from, uint16_t port, int32_t hostId) = 0;
    // The senders alive, oldest first; those made in the update before this one, for a strategy
    // that answers a step later.
    virtual const std::vector<Sender*>& Alive() const = 0;
    std::vector<Sender*> MadeInPreviousUpdate() const;
    // The links the acknowledgements that reached the attacker named: port (network order) and
    // host id, the newest for each port.
    virtual const std::vector<std::pair<uint16_t, int32_t>>& KnownLinks() const = 0;

    // A sender whose datagrams carry the IP address and the port (network byte order, 0 too) as
    // their source, as a spoofer's do. The same one for the same source; it lives the whole run.
    virtual Sender& Forged(const std::string& ip, uint16_t port) = 0;
    // The IP address a player's datagrams come from.
    virtual std::string PlayerAddress(int player) const = 0;
    // The port of the server's control socket (network byte order).
    virtual uint16_t ServerControlPort() const = 0;
    // The connect request Request sends, under a new tag of the sender's and stating the sender's
    // address, for a strategy that changes a field before it sends the request itself.
    virtual ServerConnectRequestPacket& NextRequest(Sender& from) = 0;
    // One datagram of packet images put end to end (at most 64 KB), compressed as an engine
    // socket compresses what it sends, to the port of the server's address.
    virtual void Send(const Sender& from, uint16_t port, const std::vector<uint8_t>& images) = 0;
    // Whether a socket of the server is bound to the port (network byte order), as anyone may
    // learn it: a byte from an address of the attacker's own draws a port-unreachable where
    // nothing is bound.
    virtual bool Listens(uint16_t port) = 0;
    // Numbers the strategy keeps from one of its calls to the next; empty at the run's start.
    virtual std::vector<uint32_t>& KeptNumbers() = 0;
};

} // namespace GAME
