#pragma once
#include "engine/core/containers.h"
#include "engine/core/singleton.h"
#include "net/networkaddress.h"

#include <cstdint>
#include <string>

namespace GAME
{

namespace UPnP
{

enum Protocol : int32_t
{
    kProtocolTCP = 1,
    kProtocolUDP = 2,
    // TCP first, then UDP.
    kProtocolBoth = 3,
};

// One of the router's port mappings, texts as the router gave them.
struct PortMapping
{
    std::wstring externalIPAddress;
    uint16_t externalPort = 0;
    std::wstring internalClient;
    uint16_t internalPort = 0;
    std::wstring protocol;
    bool enabled = false;
    std::wstring description;
};

struct RouterStatus
{
    bool succeeded = false;
    std::string statusText;
    std::string lastConnectionError;
    // Seconds, as the router counts them.
    uint32_t uptime = 0;
};

} // namespace UPnP

// Port mapping on the local router, and the router's public IPv4 address; reached through
// Singleton<RouterServices>. Everything is gated by the "UPnPEnable" option, on unless the game
// or the player turns it off. Creating it sends nothing: the router is looked for on the first
// operation that needs it (or on Initialize), so an engine that never goes on the internet
// never searches the network.
class RouterServices
{
public:
    // What a listing of the router's mappings keeps, and how long it may ask: the engine maps a
    // few ports of its own, and a device on the network that answers as the router and never
    // errs must not hold the game's exit, or its memory, for as long as it likes.
    static constexpr size_t kMaxListedMappings = 2048;
    static constexpr uint32_t kListingTimeLimitMs = 10000;

    RouterServices();
    // Removes the mappings this program made on this machine.
    virtual ~RouterServices();
    RouterServices(const RouterServices&) = delete;
    RouterServices& operator=(const RouterServices&) = delete;

    // Looks for the router and asks its public address; once only, and with the option off only
    // when forced.
    void Initialize(bool force);
    void ForceInitialize() { Initialize(true); }

    // A router was found with a valid public address and the option is on.
    bool ServicesEnabled() const;
    // Maps external `port` to the same port on this machine; for both protocols only when both
    // mappings were made (a made one is left in place).
    bool MapPort(UPnP::Protocol protocol, unsigned short port);
    // Maps a random port in 5001..65535 (four tries); the port, or 0.
    unsigned short MapRandomPort(UPnP::Protocol protocol);
    // Removes the mapping of external `port` for each protocol of the mask (UDP first); true
    // when every removal succeeded.
    bool UnmapPort(UPnP::Protocol mask, unsigned short port);
    // Removes every mapping this program made for this machine, and no other.
    void UnmapAllKVMappings();
    // This program made the mapping, for this machine.
    bool IsMine(const UPnP::PortMapping& mapping) const;
    void LogMappingsToConsole();
    UPnP::RouterStatus GetRouterStatus();
    std::string GetRouterConnectionType();

    // Empty until a router gave a valid one.
    const IPVNetworkAddress& GetPublicAddress() const { return mPublicAddress; }
    const IPVNetworkAddress& GetLocalAddress() const { return mLocalAddress; }
    // The router's mappings as last listed.
    const mem::vector<UPnP::PortMapping>& GetMappings() const { return mMappings; }
    bool IsInitialized() const { return mInitialized; }

private:
    // Services available, the option on and the local address IPv4.
    bool CanMap() const;
    bool IsEnabledInOptions() const;
    // Adds the mapping for each protocol name of the request; the number made.
    int AddMappings(UPnP::Protocol protocol, unsigned short port) const;
    bool DeleteMapping(const char* protocolName, unsigned short port) const;
    // Refreshes the mapping list from the router, at most kMaxListedMappings entries and for
    // about kListingTimeLimitMs (a call under way ends first); false when nothing could be listed.
    bool ListMappings();
    // Whether the listing begun at `start` may take another entry, or ask again; logs once why not.
    bool MayListMore(uint32_t start, bool& cut);
    void StartTiming();
    void LogTiming(const char* operation) const;

    IPVNetworkAddress mPublicAddress;
    IPVNetworkAddress mLocalAddress;
    mem::vector<UPnP::PortMapping> mMappings;
    bool mServicesAvailable = false;
    bool mInitialized = false;
    bool mTimingLogs = true;
    uint32_t mTimingStart = 0;
    std::wstring mDescription = L"KORVANTH";
};

} // namespace GAME
