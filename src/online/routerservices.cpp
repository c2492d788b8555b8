/*
 * Finds the local router's UPnP gateway with miniupnpc and adds, removes and lists port mappings
 * on it. Initialize does the discovery and fills gGateway and the local and public addresses; the
 * public operations call it first, except UnmapAllKVMappings, which works only with what was found
 * before. Mapping and unmapping then depend on ServicesEnabled, while the status queries need only
 * the gateway's URLs. ListMappings fills mMappings, from which UnmapAllKVMappings picks the
 * entries that IsMine recognises. gGateway is one object for the whole program, not one per
 * instance.
 */
#include "online/routerservices.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/timer.h"
#include "engine/uncategorisedlog.h"
#include "io/localizationmanager.h"
#include "io/options.h"
#include "net/connectionmanager.h"

// The library is built as C99, where its counter type is unsigned long long; a C++ compiler does
// not define __STDC_VERSION__ and would read it as unsigned int, misplacing every field of the
// port listing after the lease time. Settle the type before any of its headers reads it.
#include <miniupnpc/miniupnpctypes.h>
#undef UNSIGNED_INTEGER
#define UNSIGNED_INTEGER unsigned long long

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/portlistingparse.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

// The lease time has the library's counter type: 8 bytes show that the definition above reached
// its headers, where unsigned int would give 4.
static_assert(sizeof(::PortMapping::leaseTime) == 8, "the port listing must match the library's layout");

namespace GAME
{

namespace
{

// The gateway found by discovery, shared by every operation.
struct Gateway
{
    UPNPUrls urls{};
    IGDdatas data{};
    char lanAddress[64] = {};
    // A valid gateway was found: its URLs lead somewhere.
    bool hasUrls = false;

    // Safe on URLs never filled: the library frees each one, null or not.
    void Free()
    {
        FreeUPNPUrls(&urls);
        // Free runs before discovery and again in the destructor; null pointers left here give a
        // repeated call nothing to release.
        urls = UPNPUrls{};
        hasUrls = false;
    }

    // Null until discovery fills it, so callers first check hasUrls or mServicesAvailable.
    const char* ControlUrl() const { return urls.controlURL; }
    const char* ServiceType() const { return data.first.servicetype; }
};

Gateway gGateway;

constexpr int kDiscoveryWaitMs = 2000;
constexpr unsigned char kDiscoveryTtl = 2;
// What the router's description field holds.
constexpr size_t kDescriptionBytes = 80;
constexpr int kRandomPortTries = 4;
constexpr int kRandomPortFirst = 5001;
constexpr int kRandomPortLast = 65535;
// Scales the 15-bit draw onto 5001..65535.
constexpr float kRandomPortScale = 1.8474075f;

const char* const kProtocolNames[] = {"TCP", "UDP"};
// What a list request asks of each protocol.
constexpr size_t kListedPerProtocol = 1000;
// The library takes the count as text; it must stay equal to kListedPerProtocol, which trims the
// reply.
const char kListedPerProtocolText[] = "1000";
// Both protocols at their full 1000 entries fit the bound that MayListMore applies, so a long TCP
// list cannot crowd out the UDP one.
static_assert(2 * kListedPerProtocol <= RouterServices::kMaxListedMappings);

// The protocol names a request covers, in the order they are asked: TCP, then UDP.
mem::vector<const char*> ProtocolNames(UPnP::Protocol protocol)
{
    mem::vector<const char*> names;
    if (protocol & UPnP::kProtocolTCP)
    {
        names.push_back(kProtocolNames[0]);
    }
    if (protocol & UPnP::kProtocolUDP)
    {
        names.push_back(kProtocolNames[1]);
    }
    return names;
}

// The router's texts are bytes; each becomes one wide character.
std::wstring WidenBytes(std::string_view text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (const char c : text)
    {
        // Without the step through unsigned char, a byte such as 0xE9 would be sign-extended where
        // char is signed and become a different character.
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return wide;
}

uint16_t ParsePort(const char* text)
{
    const long value = std::strtol(text, nullptr, 10);
    // Port 0 stands for a text that is no port: "80" gives 80, while "", "-1" and "70000" give 0.
    return value > 0 && value <= 0xFFFF ? static_cast<uint16_t>(value) : 0;
}

// Sends a request to the router on each call; empty when it fails.
std::string AskExternalAddress()
{
    char address[40] = {};
    if (UPNP_GetExternalIPAddress(gGateway.ControlUrl(), gGateway.ServiceType(), address) !=
        UPNPCOMMAND_SUCCESS)
    {
        return std::string();
    }
    return address;
}

bool HasSuffix(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

} // namespace

RouterServices::RouterServices()
{
    // The router is looked for when first needed: see the class comment.
}

RouterServices::~RouterServices()
{
    // Deleting mappings needs the gateway's URLs, so they are freed last.
    UnmapAllKVMappings();
    gGateway.Free();
}

bool RouterServices::IsEnabledInOptions() const
{
    Engine* engine = gEngine;
    return engine != nullptr && engine->GetOptions()->GetBool(Options::kUPnPEnable);
}

// With force, discovery runs even when the option is off, which is enough for the status queries.
// mInitialized is set whatever the outcome, so a network without a gateway costs the discovery
// wait once, not on each operation.
void RouterServices::Initialize(bool force)
{
    if (mInitialized || (!IsEnabledInOptions() && !force))
    {
        return;
    }

    gGateway.Free();
    int error = 0;
    UPNPDev* devices =
        upnpDiscover(kDiscoveryWaitMs, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, kDiscoveryTtl, &error);
    // Copies what it needs out of the device list, which can then be freed. A positive result may
    // also be a gateway that reports no connection, so the public address is checked separately
    // below.
    const int found = UPNP_GetValidIGD(devices, &gGateway.urls, &gGateway.data, gGateway.lanAddress,
                                       sizeof(gGateway.lanAddress));
    freeUPNPDevlist(devices);
    gGateway.hasUrls = found > 0;
    mServicesAvailable = found > 0;
    mInitialized = true;

    if (!mServicesAvailable || !IsEnabledInOptions())
    {
        LogRelease(kLogWarning, "UPnP services unavailable or disabled in game options.  RouterServices "
                                "initialization cancelled.");
        return;
    }

    StartTiming();
    // gEngine is not null here: IsEnabledInOptions has just returned true, which it does only with
    // an engine.
    const ConnectionManager* manager = gEngine->GetNetworkConnectionManager();
    if (manager == nullptr)
    {
        LogUncategorised(kLogError,
                         "Attempt to initialize RouterServices before the NetworkConnectionManager is "
                         "initialized.  RouterServices disabled.");
        // The connection manager must exist before the first Initialize: mInitialized is already
        // set, so a later call returns at once and does not try again.
        mServicesAvailable = false;
        return;
    }
    mLocalAddress = manager->GetLocalIP();

    // A failed query leaves the address empty: an all-ones stand-in would pass as valid and
    // hand out a public address the router never gave.
    mPublicAddress = IPVNetworkAddress(kAddressIPv4, AskExternalAddress(), 0);
    if (!mPublicAddress.IsValid())
    {
        // Turns mapping off but keeps the gateway's URLs, so the router's status can still be
        // asked.
        mServicesAvailable = false;
    }
    LogTiming("Initialize");
}

bool RouterServices::ServicesEnabled() const
{
    // The option is read on each call, so turning it off takes effect without a new discovery.
    return mServicesAvailable && IsEnabledInOptions();
}

bool RouterServices::CanMap() const
{
    // A new mapping needs an IPv4 address of this machine to forward to; removing and listing do
    // not, and check ServicesEnabled alone.
    return ServicesEnabled() && mLocalAddress.GetAddressType() == kAddressIPv4;
}

// Maps the port to the same port on this machine and returns how many protocols the router
// accepted. With both asked and only TCP accepted the result is 1, which callers compare with the
// number they wanted.
int RouterServices::AddMappings(UPnP::Protocol protocol, unsigned short port) const
{
    const std::string portText = std::to_string(port);
    const std::string client = mLocalAddress.ToString();
    // The description marks the mapping as ours: IsMine looks for this text in the router's list.
    std::string description = LocalizationManager::ToChar(mDescription);
    description.resize(std::min(description.size(), kDescriptionBytes));
    int made = 0;
    for (const char* name : ProtocolNames(protocol))
    {
        // The null remote host admits any sender, and the lease of "0" asks for a mapping without
        // an expiry, which stays on the router until it is deleted.
        if (UPNP_AddPortMapping(gGateway.ControlUrl(), gGateway.ServiceType(), portText.c_str(),
                                portText.c_str(), client.c_str(), description.c_str(), name, nullptr,
                                "0") == UPNPCOMMAND_SUCCESS)
        {
            ++made;
        }
    }
    return made;
}

bool RouterServices::DeleteMapping(const char* protocolName, unsigned short port) const
{
    // External port, protocol and remote host identify a mapping, so the null host here has to
    // match the one AddMappings passes.
    const std::string portText = std::to_string(port);
    return UPNP_DeletePortMapping(gGateway.ControlUrl(), gGateway.ServiceType(), portText.c_str(),
                                  protocolName, nullptr) == UPNPCOMMAND_SUCCESS;
}

bool RouterServices::MapPort(UPnP::Protocol protocol, unsigned short port)
{
    Initialize(false);
    // The range check matters to the result: a protocol with neither bit set would yield no names,
    // and zero mappings made out of zero wanted would count as success.
    if (!CanMap() || protocol < UPnP::kProtocolTCP || protocol > UPnP::kProtocolBoth)
    {
        return false;
    }
    // Started after Initialize, which times itself with the same start value.
    StartTiming();
    const int made = AddMappings(protocol, port);
    LogTiming("MapPort");
    // False when either protocol was refused; one that was accepted stays mapped, so a caller that
    // gives up should call UnmapPort.
    return made == static_cast<int>(ProtocolNames(protocol).size());
}

unsigned short RouterServices::MapRandomPort(UPnP::Protocol protocol)
{
    Initialize(false);
    if (!CanMap())
    {
        return 0;
    }
    // A generator of its own: reseeding the engine's would repeat the draws of everything else
    // that uses it.
    RandSequence random(Timer::GetTime());
    const int wanted = protocol == UPnP::kProtocolBoth ? 2 : 1;
    for (int attempt = 0; attempt < kRandomPortTries; ++attempt)
    {
        // A draw of 0 gives 5001, 16384 gives 5001 + 30267 = 35268, and 32767 gives 65535. The min
        // below keeps float rounding from passing the last port and wrapping in the 16-bit cast.
        const int drawn =
            kRandomPortFirst + static_cast<int>(static_cast<float>(random.Next()) * kRandomPortScale);
        const unsigned short port = static_cast<unsigned short>(std::min(drawn, kRandomPortLast));
        if (AddMappings(protocol, port) == wanted)
        {
            return port;
        }
        // When both protocols are wanted and only one was accepted, that half is withdrawn before
        // another port is drawn.
        for (const char* name : ProtocolNames(protocol))
        {
            DeleteMapping(name, port);
        }
    }
    // Port 0 tells the caller that no try succeeded.
    return 0;
}

bool RouterServices::UnmapPort(UPnP::Protocol mask, unsigned short port)
{
    Initialize(false);
    if (!ServicesEnabled())
    {
        return false;
    }
    StartTiming();
    bool removed = true;
    if (mask & UPnP::kProtocolUDP)
    {
        // The call stands left of && so that it always runs: a failed UDP removal must not skip
        // the TCP one, yet still makes the result false.
        removed = DeleteMapping("UDP", port) && removed;
    }
    if (mask & UPnP::kProtocolTCP)
    {
        removed = DeleteMapping("TCP", port) && removed;
    }
    LogTiming("UnmapPort");
    return removed;
}

void RouterServices::UnmapAllKVMappings()
{
    // Tests the discovery result and not the option, so mappings made earlier are still removed
    // after the player turns UPnP off. Initialize is not called either, so destroying an unused
    // object starts no discovery.
    if (!mServicesAvailable)
    {
        return;
    }
    StartTiming();
    // The list is read in full before anything is deleted, because a deletion can shift the
    // indices by which a router numbers its entries.
    ListMappings();
    for (const UPnP::PortMapping& mapping : mMappings)
    {
        if (!IsMine(mapping))
        {
            continue;
        }
        if (mapping.protocol == L"UDP")
        {
            DeleteMapping("UDP", mapping.externalPort);
        }
        else if (mapping.protocol == L"TCP")
        {
            DeleteMapping("TCP", mapping.externalPort);
        }
    }
    LogTiming("UnmapAllKVMappings");
}

bool RouterServices::IsMine(const UPnP::PortMapping& mapping) const
{
    // The description alone is not enough: another machine behind the same router may have
    // mappings with the same text, and those must stay. Without a local IPv4 address nothing can
    // be recognised as ours.
    if (mapping.description != mDescription || mLocalAddress.GetAddressType() != kAddressIPv4)
    {
        return false;
    }
    const IPVNetworkAddress client(kAddressIPv4, LocalizationManager::ToChar(mapping.internalClient), 0);
    return client.GetAddressType() == kAddressIPv4 && client.IsIPAddressEqual(mLocalAddress);
}

// Asked before each request or entry while listing. Once a limit is reached, cut stays true, so
// the loops of one listing stop and the warning is logged once.
bool RouterServices::MayListMore(uint32_t start, bool& cut)
{
    if (cut)
    {
        return false;
    }
    // Unsigned subtraction stays right when the timer wraps: from 4294967290 to 4 is 10 ms.
    const uint32_t elapsed = Timer::GetTime() - start;
    if (mMappings.size() < kMaxListedMappings && elapsed < kListingTimeLimitMs)
    {
        return true;
    }
    cut = true;
    LogRelease(kLogWarning,
               "RouterServices: the router's port mappings were listed up to %u entries in %u ms; "
               "the rest are not read.",
               unsigned(mMappings.size()), unsigned(elapsed));
    return false;
}

// Replaces mMappings with the router's current list, in the device's order. Version 2 services are
// asked for whole lists per protocol, others for one entry at a time. True only when something was
// listed; a list cut short still counts.
bool RouterServices::ListMappings()
{
    mMappings.clear();
    const uint32_t start = Timer::GetTime();
    bool cut = false;
    const std::string_view service = gGateway.ServiceType();
    if (HasSuffix(service, "schemas-upnp-org:service:WANPPPConnection:2") ||
        HasSuffix(service, "schemas-upnp-org:service:WANIPConnection:2"))
    {
        bool anyCall = false;
        for (const char* name : kProtocolNames)
        {
            if (!MayListMore(start, cut))
            {
                break;
            }
            PortMappingParserData listing{};
            if (UPNP_GetListOfPortMappings(gGateway.ControlUrl(), gGateway.ServiceType(), "0", "65535", name,
                                           kListedPerProtocolText, &listing) != UPNPCOMMAND_SUCCESS)
            {
                // A refusal for one protocol does not stop the other from being asked.
                continue;
            }
            anyCall = true;
            // The library's list runs from the device's last entry to its first. A device may
            // answer with more than it was asked for: each protocol keeps the first ones asked.
            size_t count = 0;
            for (const ::PortMapping* entry = listing.l_head; entry != nullptr; entry = entry->l_next)
            {
                ++count;
            }
            const ::PortMapping* first = listing.l_head;
            // With 1200 entries returned for 1000 asked, this steps over 200 nodes at the head,
            // which are the device's last 200, and leaves its first 1000.
            for (size_t skipped = kListedPerProtocol; skipped < count; ++skipped)
            {
                first = first->l_next;
            }
            if (count > kListedPerProtocol)
            {
                LogRelease(kLogWarning,
                           "RouterServices: the router listed %u %s mappings where %u were asked for; the "
                           "first %u are kept.",
                           unsigned(count), name, unsigned(kListedPerProtocol), unsigned(kListedPerProtocol));
            }
            mem::vector<const ::PortMapping*> entries;
            for (const ::PortMapping* entry = first; entry != nullptr; entry = entry->l_next)
            {
                entries.push_back(entry);
            }
            // Walking backwards restores the device's order. The end is tested before MayListMore,
            // so a list that finishes just at a limit logs no cut.
            for (auto entry = entries.rbegin(); entry != entries.rend() && MayListMore(start, cut); ++entry)
            {
                UPnP::PortMapping mapping;
                // One more router request for each entry, which is why the time limit is checked
                // inside this loop and not only between protocols.
                mapping.externalIPAddress = WidenBytes(AskExternalAddress());
                mapping.externalPort = (*entry)->externalPort;
                mapping.internalClient = WidenBytes((*entry)->internalClient);
                mapping.internalPort = (*entry)->internalPort;
                mapping.protocol = WidenBytes((*entry)->protocol);
                mapping.enabled = (*entry)->enabled != 0;
                mapping.description = WidenBytes((*entry)->description);
                mMappings.push_back(std::move(mapping));
            }
            // The collected entries point into this listing, so it is freed only after their texts
            // have been copied, also when the loop stopped early.
            FreePortListing(&listing);
        }
        return anyCall && !mMappings.empty();
    }

    for (unsigned index = 0; MayListMore(start, cut); ++index)
    {
        char externalPort[6] = {};
        char client[16] = {};
        char internalPort[6] = {};
        char protocol[4] = {};
        char description[80] = {};
        char enabled[4] = {};
        char remoteHost[64] = {};
        char duration[16] = {};
        const std::string indexText = std::to_string(index);
        if (UPNP_GetGenericPortMappingEntry(gGateway.ControlUrl(), gGateway.ServiceType(), indexText.c_str(),
                                            externalPort, client, internalPort, protocol, description,
                                            enabled, remoteHost, duration) != UPNPCOMMAND_SUCCESS)
        {
            // An index past the last entry is answered with an error, which is the normal end of
            // the list; a failed request ends it the same way and keeps what was read.
            break;
        }
        UPnP::PortMapping mapping;
        mapping.externalIPAddress = WidenBytes(AskExternalAddress());
        mapping.externalPort = ParsePort(externalPort);
        mapping.internalClient = WidenBytes(client);
        mapping.internalPort = ParsePort(internalPort);
        mapping.protocol = WidenBytes(protocol);
        mapping.enabled = std::atoi(enabled) != 0;
        mapping.description = WidenBytes(description);
        mMappings.push_back(std::move(mapping));
    }
    return !mMappings.empty();
}

void RouterServices::LogMappingsToConsole()
{
    Initialize(false);
    if (!ServicesEnabled())
    {
        return;
    }
    // The result is not needed: an empty list simply logs no lines.
    ListMappings();
    for (const UPnP::PortMapping& mapping : mMappings)
    {
        LogUncategorised(
            kLogWarning, "Map: exIP %s, exPort %d. inIP %s, inPort %d, proto %s, enabled %d, descr '%s'",
            LocalizationManager::ToChar(mapping.externalIPAddress).c_str(), int(mapping.externalPort),
            LocalizationManager::ToChar(mapping.internalClient).c_str(), int(mapping.internalPort),
            LocalizationManager::ToChar(mapping.protocol).c_str(), mapping.enabled ? 1 : 0,
            LocalizationManager::ToChar(mapping.description).c_str());
    }
}

UPnP::RouterStatus RouterServices::GetRouterStatus()
{
    Initialize(false);
    UPnP::RouterStatus status;
    // Only the URLs are needed, so the status can be read with the option off or without a public
    // address, as long as a gateway was found.
    if (!gGateway.hasUrls)
    {
        status.statusText = "Unknown error received when attempting to get router status.";
        return status;
    }
    char text[64] = {};
    char lastError[64] = {};
    unsigned int uptime = 0;
    const int code =
        UPNP_GetStatusInfo(gGateway.ControlUrl(), gGateway.ServiceType(), text, &uptime, lastError);
    if (code == UPNPCOMMAND_SUCCESS)
    {
        status.succeeded = true;
        status.statusText = text;
        status.lastConnectionError = lastError;
        status.uptime = uptime;
        return status;
    }
    // strupnperror returns null for a code it does not know. A known one, such as 401, gives
    // "Error: Invalid Action(401)".
    if (const char* meaning = strupnperror(code))
    {
        status.statusText = std::string("Error: ") + meaning + "(" + std::to_string(code) + ")";
    }
    else
    {
        status.statusText = "Unknown error received when attempting to get router status.";
    }
    return status;
}

// Returns either the connection type or an error text in the same string, with nothing else to
// tell them apart.
std::string RouterServices::GetRouterConnectionType()
{
    Initialize(false);
    if (!gGateway.hasUrls)
    {
        return "Error getting router connection type.";
    }
    char type[64] = {};
    const int code = UPNP_GetConnectionTypeInfo(gGateway.ControlUrl(), gGateway.ServiceType(), type);
    if (code == UPNPCOMMAND_SUCCESS)
    {
        return type;
    }
    const char* meaning = strupnperror(code);
    return meaning != nullptr ? meaning : "Error getting router connection type.";
}

// There is a single start time, so timed sections must not nest: an inner one would overwrite the
// start of the outer one.
void RouterServices::StartTiming()
{
    if (mTimingLogs)
    {
        mTimingStart = Timer::GetTime();
    }
}

void RouterServices::LogTiming(const char* operation) const
{
    if (mTimingLogs)
    {
        LogUncategorised(kLogNormal, "RouterServices::%s completed in %dms.", operation,
                         static_cast<int>(Timer::GetTime() - mTimingStart));
    }
}

} // namespace GAME

#undef UNSIGNED_INTEGER
