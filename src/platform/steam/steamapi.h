#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace GAME
{

// The game platform's client API, standing in in-process. Until the game program (or a test)
// configures a user, `SteamAPI_Init` fails and every interface is absent, exactly as when the
// platform is not running.
struct SteamConfiguration
{
    uint32_t appId = 0;   // this application's id (must not be 0)
    uint64_t steamId = 0; // the signed-in user (must be a valid id)
    bool loggedOn = true; // false: the user is known but offline
    // Where the user's statistics and achievements persist; empty keeps them in memory only.
    std::string statsPath;
};

// Replaces the configuration; null takes it away. Takes effect at the next `SteamAPI_Init`.
void SteamConfigure(const SteamConfiguration* configuration);

// False (no platform features) without a usable configuration.
bool SteamAPI_Init();
void SteamAPI_Shutdown();
// Delivers the callbacks posted since the last run to the client callbacks registered for
// their ids, in the order they were posted.
void SteamAPI_RunCallbacks();
// True between a successful `SteamAPI_Init` and `SteamAPI_Shutdown`.
bool SteamAPI_IsRunning();

// A callback object: the platform calls `Run` with the callback's payload.
class CCallbackBase
{
public:
    virtual ~CCallbackBase() = default;
    virtual void Run(const void* param, size_t size) = 0;

    int GetICallback() const { return mCallback; }
    bool IsGameServer() const { return mGameServer; }
    void SetGameServer(bool gameServer) { mGameServer = gameServer; }

private:
    friend void SteamAPI_RegisterCallback(CCallbackBase* callback, int id);
    int mCallback = 0;
    bool mGameServer = false;
};

// Registering twice moves the object to the new id; unregistering an unknown object is harmless.
void SteamAPI_RegisterCallback(CCallbackBase* callback, int id);
void SteamAPI_UnregisterCallback(CCallbackBase* callback);

// The client interface: only its warning-message hook is used.
using SteamAPIWarningMessageHook_t = void (*)(int severity, const char* text);
class SteamClient
{
public:
    // Null while the platform is not running.
    static SteamClient* Get();
    void SetWarningMessageHook(SteamAPIWarningMessageHook_t hook);

private:
    SteamClient() = default;
};

// The platform's utilities: only the application id is used so far.
class SteamUtils
{
public:
    // Null while the platform is not running.
    static SteamUtils* Get();
    uint32_t GetAppID();

private:
    SteamUtils() = default;
};

} // namespace GAME
