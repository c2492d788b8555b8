// The engine's smaller services: network diagnostics, the public-address query, the cloud files, renderer
// switches, resource and screenshot files, and the world's regions.
#include "engine/engine.h"

#include "audio/soundmanager.h"
#include "engine/core/cpucoredetector.h"
#include "engine/core/log.h"
#include "engine/core/singleton.h"
#include "engine/publicaddress.h"
#include "io/options.h"
#include "net/connectionmanager.h"
#include "net/networkentitylist.h"
#include "net/networkshim.h"
#include "objects/entity.h"
#include "online/steamworks.h"
#include "platform/datagramsocket.h"
#include "platform/messagebox.h"
#include "platform/steam/remotestorage.h"
#include "render/graphicsengine.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"
#include "world/world.h"

#include <arpa/inet.h>
#include <cstdio>
#include <ctime>

namespace GAME
{

// Null stands for "no connection manager"; LogNetworkEntities depends on that and checks the list
// before it looks up a client.
NetworkEntityList* Engine::GetNetworkEntityList() const
{
    return mConnectionManager != nullptr ? mConnectionManager->GetNetworkEntityList() : nullptr;
}

void Engine::DumpHostTable()
{
    if (mConnectionManager != nullptr)
    {
        mConnectionManager->DumpHostTable();
    }
}

void Engine::DumpNetworkStats()
{
    if (mConnectionManager != nullptr)
    {
        mConnectionManager->DumpStats();
    }
}

void Engine::SetNetworkLogging(bool logging)
{
    if (mConnectionManager != nullptr)
    {
        mConnectionManager->SetNetworkLogging(logging);
    }
}

// The two collectors are switched independently: either may be absent, and the other still gets
// the new setting.
void Engine::SetNetworkStats(bool stats)
{
    if (mConnectionManager != nullptr)
    {
        mConnectionManager->SetNetworkStatisticsGathering(stats);
    }
    if (mNetworkShim != nullptr)
    {
        mNetworkShim->SetNetworkStats(stats);
    }
}

void Engine::DumpCharacterStatsToFile(const char* fileName)
{
    if (mNetworkShim != nullptr && fileName != nullptr)
    {
        mNetworkShim->DumpPacketStatsToFile(fileName);
    }
}

// The result is null when no packet creator is set, so callers must check it.
NetPacket* Engine::CreateNetPacket(PACKET_TYPE type)
{
    return mNetPacketCreator != nullptr ? mNetPacketCreator->CreatePacket(type) : nullptr;
}

// A missing list and an unknown client both end up as a null client, so one test covers the two
// cases.
void Engine::LogNetworkEntities(int clientId)
{
    NetworkEntityList* list = GetNetworkEntityList();
    FrustumEntry* client = list != nullptr ? list->GetClient(clientId) : nullptr;
    if (client == nullptr)
    {
        return;
    }
    // The cast matters because a variadic call does no conversion: a size_t passed as it is would
    // not match %u where it is wider than unsigned int.
    Log(kLogNormal, "Client %i has %u network entities:", clientId,
        static_cast<unsigned int>(client->entities.size()));
    unsigned int position = 0;
    for (const auto& [entity, timeout] : client->entities)
    {
        Log(kLogNormal, "%u: %s (%u) ttl=%i", position++, entity->GetObjectName(), entity->GetObjectId(),
            timeout);
    }
}

// The address is kept as text and is not checked until LogPublicIP parses it. The port is given in
// host byte order and converted there.
void Engine::SetPublicAddressServer(const std::string& address, uint16_t port)
{
    mPublicAddressServer = address;
    mPublicAddressPort = port;
}

// An empty server address turns the query off before a socket is opened. Once the socket is open
// there is no early return, so the CloseSocket at the end is always reached; a new return in
// between would have to close it too.
void Engine::LogPublicIP()
{
    if (mPublicAddressServer.empty())
    {
        return;
    }
    in_addr server{};
    if (inet_pton(AF_INET, mPublicAddressServer.c_str(), &server) != 1)
    {
        LogRelease(kLogError, "The public-address server \"%s\" is not an IPv4 address",
                   mPublicAddressServer.c_str());
        return;
    }
    SocketHandle socket = OpenDatagramSocket(false);
    if (socket == kInvalidSocket)
    {
        return;
    }
    in_addr publicAddress{};
    // inet_pton has already stored the server address in network byte order, so only the port
    // needs htons. Port 8080, 0x1F90, is sent as the bytes 1F 90 on any machine.
    publicAddress.s_addr = QueryPublicAddress(socket, server.s_addr, htons(mPublicAddressPort));
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &publicAddress, text, sizeof text);
    Log(kLogNormal, "Public IP: %s", text);
    CloseSocket(socket);
}

bool Engine::AllowAlphaToCoverage()
{
    return GetOptions()->GetBool(Options::kAlphaToCoverage);
}

// Needs a pixel shader version above 4 and at least one of soft particles or ambient occlusion
// switched on. Without a graphics engine the answer is false and the options are not read.
bool Engine::GetUseHighPrecisionDepthBuffer()
{
    if (mGraphicsEngine == nullptr || mGraphicsEngine->GetPixelShaderVersion() <= 4)
    {
        return false;
    }
    const Options* options = GetOptions();
    return options->GetBool(Options::kSoftParticles) || options->GetBool(Options::kAmbientOcclusion);
}

void Engine::SetMultithreadedRendering(bool multithreaded)
{
    if (mGraphicsEngine != nullptr && mGraphicsEngine->GetCanvas() != nullptr)
    {
        mGraphicsEngine->GetCanvas()->GetSceneRenderer().SetMultithreaded(multithreaded);
    }
}

void Engine::SetDeferredRenderer(bool deferred)
{
    if (mGraphicsEngine != nullptr && mGraphicsEngine->GetCanvas() != nullptr)
    {
        mGraphicsEngine->GetCanvas()->SetDeferredRendering(deferred);
    }
}

bool Engine::GetDeferredRenderer() const
{
    // The order of the tests matters: each pointer is checked before the next call goes through
    // it.
    return mGraphicsEngine != nullptr && mGraphicsEngine->GetCanvas() != nullptr &&
           mGraphicsEngine->GetCanvas()->IsDeferredRendering();
}

// False covers both a missing graphics engine and a failed save, so a caller cannot tell the two
// apart.
bool Engine::SaveScreenShot(const char* file, Image::FileFormat format)
{
    return mGraphicsEngine != nullptr &&
           mGraphicsEngine->SaveRenderSurface(file, format, mGraphicsEngine->GetPrimarySurface());
}

void Engine::WriteResourceLog(const char* file)
{
    if (file == nullptr)
    {
        return;
    }
    // Mode "wb" empties an existing file, so each call replaces the previous log.
    FILE* out = std::fopen(file, "wb");
    if (out == nullptr)
    {
        return;
    }
    // Both writers share one stream, graphics first and sound after it. The stream belongs to this
    // method, which closes it at the end, so neither writer may close it.
    if (mGraphicsEngine != nullptr)
    {
        mGraphicsEngine->WriteResourceLog(out);
    }
    if (mSoundManager != nullptr)
    {
        mSoundManager->WriteResourceLog(out);
    }
    std::fclose(out);
}

void Engine::PrintCoreInfo()
{
    std::string vendor;
    std::string name;
    int cores = 0;
    int logicalCores = 0;
    Singleton<CPUCoreDetector>::Get()->GetCoreInfo(vendor, name, cores, logicalCores);
    char text[512];
    // snprintf cuts an overlong text at 511 characters and still terminates it. The vendor and the
    // counts come last, so they are lost first.
    std::snprintf(text, sizeof text, "%s\n%s, %i physical cores, %i logical cores", name.c_str(),
                  vendor.c_str(), cores, logicalCores);
    ShowMessageBox("Core Info", text, kMessageBoxOk);
}

void Engine::UnloadAllRegions()
{
    if (mWorld != nullptr)
    {
        mWorld->UnloadExtraRegions(false);
    }
}

void Engine::LogRegionStates()
{
    if (mWorld != nullptr)
    {
        mWorld->LogRegionStates();
    }
}

void Engine::LogCloudSaveFiles()
{
    SteamRemoteStorage* storage = SteamRemoteStorage::Get();
    if (storage == nullptr)
    {
        return;
    }
    const int32_t count = storage->GetFileCount();
    int32_t total = 0;
    int32_t available = 0;
    storage->GetQuota(&total, &available);
    Log(kLogNormal, "Steam cloud contains %u files", static_cast<unsigned int>(count));
    // The quota call yields the total and the free bytes, so the used part is their difference:
    // 1000 total with 400 available gives 600 used.
    Log(kLogNormal, "%i/%i bytes used, %i bytes free", total - available, total, available);
    // A count of zero or less skips the loop, so no file is queried by index.
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t size = 0;
        const std::string name = storage->GetFileNameAndSize(i, &size);
        const std::time_t written = static_cast<std::time_t>(storage->GetFileTimestamp(name));
        std::tm local{};
        // localtime_r fills the caller's own structure, where localtime would use a shared one
        // that another thread could overwrite.
        localtime_r(&written, &local);
        // The format yields 19 characters for a four-digit year, 10 for the date, a space and 8
        // for the time, so 32 bytes are enough.
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%m/%d/%Y %H:%M:%S", &local);
        Log(kLogNormal, "[%u] %s (%i bytes) %s", static_cast<unsigned int>(i), name.c_str(), size, stamp);
    }
}

void Engine::CloudSaveClear()
{
    Steamworks::Get()->CloudClear();
}

} // namespace GAME
