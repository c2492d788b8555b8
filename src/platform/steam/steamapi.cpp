#include "platform/steam/steamapi.h"

#include "platform/steam/steamconfig.h"
#include "platform/steam/steamid.h"
#include "platform/steam/steamstate.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace GAME
{

namespace
{

struct Posted
{
    int id;
    bool gameServer;
    std::vector<unsigned char> payload;
};

struct PlatformState
{
    std::recursive_mutex lock;
    // By SteamConfigure, which rules over the environment's file.
    bool configured = false;
    SteamConfiguration configuration;
    bool running = false;
    SteamConfiguration runningConfiguration;
    SteamAPIWarningMessageHook_t warningHook = nullptr;
    std::vector<CCallbackBase*> callbacks;
    std::vector<Posted> queue;
};

PlatformState& GetPlatformState()
{
    static PlatformState state;
    return state;
}

} // namespace

void SteamConfigure(const SteamConfiguration* configuration)
{
    PlatformState& state = GetPlatformState();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    state.configured = configuration != nullptr;
    state.configuration = configuration ? *configuration : SteamConfiguration{};
}

namespace
{

// The file the environment names, read at each start so that a changed file takes effect;
// false without one or when it is refused.
bool ConfigurationFromEnvironment(SteamConfiguration& configuration)
{
    const char* path = std::getenv(kSteamConfigurationVariable);
    return path != nullptr && *path != '\0' && SteamConfigurationFile::Load(path, configuration);
}

} // namespace

bool SteamAPI_Init()
{
    PlatformState& state = GetPlatformState();
    bool skipFile;
    {
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        skipFile = state.configured || state.running;
    }
    SteamConfiguration fromFile;
    const bool haveFile = !skipFile && ConfigurationFromEnvironment(fromFile);
    {
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        if (state.running)
        {
            return true;
        }
        if (!state.configured && !haveFile)
        {
            return false;
        }
        const SteamConfiguration& configuration = state.configured ? state.configuration : fromFile;
        if (configuration.appId == 0 ||
            CSteamID(configuration.steamId).GetEAccountType() != CSteamID::kTypeIndividual ||
            !CSteamID(configuration.steamId).IsValid())
        {
            return false;
        }
        state.running = true;
        state.runningConfiguration = configuration;
    }
    steamstate::UserStarted();
    steamstate::NetworkingStarted();
    return true;
}

void SteamAPI_Shutdown()
{
    PlatformState& state = GetPlatformState();
    {
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        if (!state.running)
        {
            return;
        }
        state.running = false;
        state.runningConfiguration = SteamConfiguration{};
        state.warningHook = nullptr;
        state.queue.clear();
    }
    steamstate::GameServerStopped();
    steamstate::NetworkingStopped();
    steamstate::UserStopped();
    steamstate::StatsStopped();
}

bool SteamAPI_IsRunning()
{
    return steamstate::Running(nullptr);
}

namespace steamstate
{

// Runs the queued callbacks of one side. A callback may register, unregister or post: what it
// posts waits for the next run, and an object unregistered meanwhile is not called.
void RunQueued(bool gameServer)
{
    PlatformState& state = GetPlatformState();
    std::vector<Posted> due;
    {
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        auto split = std::stable_partition(state.queue.begin(), state.queue.end(),
                                           [&](const Posted& p) { return p.gameServer != gameServer; });
        due.assign(std::make_move_iterator(split), std::make_move_iterator(state.queue.end()));
        state.queue.erase(split, state.queue.end());
    }
    for (const Posted& posted : due)
    {
        std::vector<CCallbackBase*> targets;
        {
            std::lock_guard<std::recursive_mutex> guard(state.lock);
            for (CCallbackBase* callback : state.callbacks)
            {
                if (callback->GetICallback() == posted.id && callback->IsGameServer() == gameServer)
                {
                    targets.push_back(callback);
                }
            }
        }
        for (CCallbackBase* callback : targets)
        {
            bool stillRegistered;
            {
                std::lock_guard<std::recursive_mutex> guard(state.lock);
                stillRegistered = std::find(state.callbacks.begin(), state.callbacks.end(), callback) !=
                                  state.callbacks.end();
            }
            if (stillRegistered)
            {
                callback->Run(posted.payload.data(), posted.payload.size());
            }
        }
    }
}

} // namespace steamstate

void SteamAPI_RunCallbacks()
{
    if (SteamAPI_IsRunning())
    {
        steamstate::NetworkingPoll();
        steamstate::RunQueued(false);
    }
}

void SteamAPI_RegisterCallback(CCallbackBase* callback, int id)
{
    if (!callback)
    {
        return;
    }
    PlatformState& state = GetPlatformState();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    callback->mCallback = id;
    if (std::find(state.callbacks.begin(), state.callbacks.end(), callback) == state.callbacks.end())
    {
        state.callbacks.push_back(callback);
    }
}

void SteamAPI_UnregisterCallback(CCallbackBase* callback)
{
    PlatformState& state = GetPlatformState();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    state.callbacks.erase(std::remove(state.callbacks.begin(), state.callbacks.end(), callback),
                          state.callbacks.end());
}

SteamClient* SteamClient::Get()
{
    static SteamClient client;
    return SteamAPI_IsRunning() ? &client : nullptr;
}

void SteamClient::SetWarningMessageHook(SteamAPIWarningMessageHook_t hook)
{
    PlatformState& state = GetPlatformState();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    if (state.running)
    {
        state.warningHook = hook;
    }
}

SteamUtils* SteamUtils::Get()
{
    static SteamUtils utils;
    return SteamAPI_IsRunning() ? &utils : nullptr;
}

uint32_t SteamUtils::GetAppID()
{
    SteamConfiguration configuration;
    return steamstate::Running(&configuration) ? configuration.appId : 0;
}

namespace steamstate
{

void Post(int id, const void* data, size_t size, bool gameServer)
{
    PlatformState& state = GetPlatformState();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    if (!state.running)
    {
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    state.queue.push_back(Posted{id, gameServer, std::vector<unsigned char>(bytes, bytes + size)});
}

void Warn(int severity, const char* text)
{
    SteamAPIWarningMessageHook_t hook;
    {
        PlatformState& state = GetPlatformState();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        hook = state.warningHook;
    }
    if (hook)
    {
        hook(severity, text);
    }
}

bool Running(SteamConfiguration* configuration)
{
    PlatformState& state = GetPlatformState();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    if (configuration)
    {
        *configuration = state.runningConfiguration;
    }
    return state.running;
}

} // namespace steamstate

} // namespace GAME
