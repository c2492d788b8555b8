#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

    // Peer-to-peer networking runs over UDP on 127.0.0.1 only: each user of the machine has a
    // port of its own there (the bus port), and knows its peers' ids and ports from here.
    // Port 0: no networking.
    uint16_t busPort = 0;
    struct Peer
    {
        uint64_t steamId = 0;
        uint16_t busPort = 0;
        bool operator==(const Peer&) const = default;
    };
    std::vector<Peer> peers;

    // The folder where the game servers of this machine's processes list themselves (see
    // serverregistry.h); empty: only this process's server is known.
    std::string serversPath;

    bool operator==(const SteamConfiguration&) const = default;
};

// Replaces the configuration; null takes it away. Takes effect at the next `SteamAPI_Init`.
// While one is set, the environment's configuration file (see steamconfig.h) is not read.
void SteamConfigure(const SteamConfiguration* configuration);

// False (no platform features) without a usable configuration: the one given to
// `SteamConfigure` or, without one, the file the environment names.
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

// A callback object that hands the payload to a member of its owner; a null member does
// nothing (for callbacks registered only to be acknowledged).
template <typename Owner> class CCallbackMember : public CCallbackBase
{
public:
    using Handler = void (Owner::*)(const void* param, size_t size);
    CCallbackMember(Owner* owner, Handler handler) : mOwner(owner), mHandler(handler) {}
    void Run(const void* param, size_t size) override
    {
        if (mHandler != nullptr)
        {
            (mOwner->*mHandler)(param, size);
        }
    }

private:
    Owner* mOwner;
    Handler mHandler;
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

enum EGamepadTextInputMode : int32_t
{
    k_EGamepadTextInputModeNormal = 0,
    k_EGamepadTextInputModePassword = 1,
};

enum EGamepadTextInputLineMode : int32_t
{
    k_EGamepadTextInputLineModeSingleLine = 0,
    k_EGamepadTextInputLineModeMultipleLines = 1,
};

// Posted when the on-screen keyboard closes.
struct GamepadTextInputDismissed_t
{
    static constexpr int kCallbackId = 714;
    bool submitted = false;
    uint32_t submittedText = 0; // bytes of the entered text, terminator excluded
};

// The platform's utilities: the application id and the on-screen keyboard.
class SteamUtils
{
public:
    // Null while the platform is not running.
    static SteamUtils* Get();
    uint32_t GetAppID();

    // Opens the on-screen keyboard over the game; false while it is already open.
    bool ShowGamepadTextInput(EGamepadTextInputMode inputMode, EGamepadTextInputLineMode lineMode,
                              const char* description, uint32_t maxChars, const char* existingText);
    // The text the user last submitted.
    uint32_t GetEnteredGamepadTextLength();
    // Copies the submitted text with its terminator; false when nothing was submitted or the
    // text and its terminator do not fit in `size` bytes.
    bool GetEnteredGamepadTextInput(char* text, uint32_t size);

    // Images (friends' avatars) by the handle the friends interface gives: false for an
    // unknown image; the pixels are copied only when `size` is their exact byte count.
    bool GetImageSize(int image, uint32_t* width, uint32_t* height);
    bool GetImageRGBA(int image, uint8_t* rgba, int size);

    // The stand-in's own side: the keyboard the game opened last, and the user closing it with
    // a text (cut to the keyboard's maximum) or, for null, cancelling it.
    struct GamepadTextInput
    {
        bool open = false;
        int32_t inputMode = k_EGamepadTextInputModeNormal;
        int32_t lineMode = k_EGamepadTextInputLineModeSingleLine;
        std::string description;
        uint32_t maxChars = 0;
        std::string existingText;
    };
    static GamepadTextInput GetGamepadTextInput();
    static void DismissGamepadTextInput(const char* text);
    // Closes the keyboard and forgets the submitted text.
    static void ResetGamepadTextInput();

private:
    SteamUtils() = default;
};

} // namespace GAME
