/*
 * Wraps the Steam client interfaces in one shared object for statistics, achievements, cloud
 * files, controllers and text input. Initialize starts the platform and caches the statistics and
 * controller interfaces, Update pumps the callbacks, and Shutdown undoes the start. Cloud, user
 * and utility calls look up their interface each time instead. When an interface is missing,
 * queries answer with false, zero or an empty value, so callers can run without Steam but cannot
 * always tell "missing" from a real zero.
 */
#include "online/steamworks.h"

#include "engine/core/md5.h"
#include "engine/engine.h"
#include "io/filesystem.h"
#include "platform/steam/remotestorage.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamcontroller.h"
#include "platform/steam/steamuser.h"
#include "platform/steam/steamuserstats.h"
#include "ui/steamcontrollerdevice.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace GAME
{

namespace
{

// Guards the creation and deletion of the instance, not its members. A pointer returned by Get is
// used outside the lock, so no thread may still be using it when Destroy runs.
std::mutex gInstanceLock;
Steamworks* gInstance = nullptr;

using MemberCallback = CCallbackMember<Steamworks>;

SteamRemoteStorage* Storage()
{
    return SteamRemoteStorage::Get();
}

} // namespace

Steamworks* Steamworks::Get()
{
    // The save code's thread may be the first to ask.
    std::lock_guard<std::mutex> guard(gInstanceLock);
    if (gInstance == nullptr)
    {
        // The constructor runs with the lock held, so it must not call Get: the mutex is not
        // recursive.
        gInstance = new Steamworks;
    }
    return gInstance;
}

// The same holds for the destructor, which also runs under the lock. A later Get creates a fresh,
// uninitialised instance.
void Steamworks::Destroy()
{
    std::lock_guard<std::mutex> guard(gInstanceLock);
    delete gInstance;
    gInstance = nullptr;
}

// Only the arrival of statistics has a handler; the two "stored" notifications are registered with
// none.
Steamworks::Steamworks()
{
    const struct
    {
        int id;
        MemberCallback::Handler handler;
    } callbacks[] = {
        {SteamUserStatsReceived::kCallbackId, &Steamworks::OnUserStatsReceived},
        {SteamUserStatsStored::kCallbackId, nullptr},
        {SteamUserAchievementStored::kCallbackId, nullptr},
    };
    for (const auto& callback : callbacks)
    {
        mCallbacks.push_back(new MemberCallback(this, callback.handler));
        SteamAPI_RegisterCallback(mCallbacks.back(), callback.id);
    }
}

// Does not stop the platform, which is Shutdown's task. Callbacks are unregistered before deletion
// because Steam holds their raw pointers.
Steamworks::~Steamworks()
{
    for (CCallbackBase* callback : mCallbacks)
    {
        SteamAPI_UnregisterCallback(callback);
        delete callback;
    }
    ReleaseLanRequest();
    delete mControllerDevice;
}

// On failure nothing else is set up, and the cached interfaces keep the values they had.
bool Steamworks::Initialize()
{
    mInitialized = SteamAPI_Init();
    if (!mInitialized)
    {
        return false;
    }
    if (SteamUtils* utils = SteamUtils::Get())
    {
        // The low 24 bits of a Steam game id hold the application id; OnUserStatsReceived compares
        // against this value.
        mGameId = utils->GetAppID() & 0xFFFFFFu;
    }
    if (SteamClient* client = SteamClient::Get())
    {
        client->SetWarningMessageHook(&Steamworks::OnWarningMessage);
    }
    mUserStats = SteamUserStats::Get();
    if (mUserStats != nullptr)
    {
        // The answer comes asynchronously: Update has to run the callbacks before
        // OnUserStatsReceived can mark the statistics as available.
        mUserStats->RequestCurrentStats();
    }
    mController = SteamController::Get();
    if (mController != nullptr)
    {
        mController->Init();
    }
    // The device and the LAN request are created only when absent, so a repeated call neither
    // leaks a device nor starts a second request over a running one.
    if (mControllerDevice == nullptr)
    {
        mControllerDevice = new SteamControllerDevice;
    }
    if (mLanRequest == 0)
    {
        if (SteamMatchmakingServers* servers = SteamMatchmakingServers::Get())
        {
            mLanRequest = servers->RequestLANServerList(GetAppId(), &mLanResponse);
        }
    }
    return mInitialized;
}

void Steamworks::Update(int ms)
{
    if (mInitialized)
    {
        SteamAPI_RunCallbacks();
    }
    // The device is updated even when the platform did not start, and after the callbacks, so it
    // sees what they changed in this step.
    if (mControllerDevice != nullptr)
    {
        mControllerDevice->Update(ms);
    }
}

// Everything that needs a live interface is released before SteamAPI_Shutdown. Clearing mUserStats
// makes the statistics calls fail until the next Initialize.
void Steamworks::Shutdown()
{
    mInitialized = false;
    mStatsAvailable = false;
    delete mControllerDevice;
    mControllerDevice = nullptr;
    // A stopped platform ends no refresh: the request would stay in flight, and the next start
    // would ask for no list.
    ReleaseLanRequest();
    mUserStats = nullptr;
    if (mController != nullptr)
    {
        mController->Shutdown();
    }
    SteamAPI_Shutdown();
}

// Reached from a finished refresh, from Shutdown and from the destructor; the zero handle makes
// every call after the first do nothing.
void Steamworks::ReleaseLanRequest()
{
    if (mLanRequest == 0)
    {
        return;
    }
    if (SteamMatchmakingServers* servers = SteamMatchmakingServers::Get())
    {
        servers->ReleaseRequest(mLanRequest);
    }
    mLanRequest = 0;
}

void Steamworks::LanServerListResponse::RefreshComplete(HServerListRequest request,
                                                        EMatchMakingServerResponse)
{
    // Only the current request is released, so a late completion of an older one cannot end its
    // successor.
    if (request == mOwner->mLanRequest)
    {
        mOwner->ReleaseLanRequest();
    }
}

void Steamworks::OnUserStatsReceived(const void* param, size_t size)
{
    SteamUserStatsReceived received;
    // After Shutdown the interface pointer is null, so statistics that arrive late do not mark
    // themselves available. The size check keeps the copy below within the payload.
    if (mUserStats == nullptr || size != sizeof(received))
    {
        return;
    }
    std::memcpy(&received, param, sizeof(received));
    // Statistics of another game arrive too when it asks; only ours make ours available.
    if (received.gameId == mGameId)
    {
        mStatsAvailable = true;
    }
}

// A static function, because Steam takes a plain function pointer. Severity 0 is logged as normal,
// 1 as a warning and any other value as an error.
void Steamworks::OnWarningMessage(int severity, const char* text)
{
    if (gEngine == nullptr || text == nullptr)
    {
        return;
    }
    const LogPriority priority = severity == 0 ? kLogNormal : severity == 1 ? kLogWarning : kLogError;
    // The text goes in as an argument, not as the format, so a percent sign in it is not
    // interpreted.
    gEngine->Log(priority, "%s", text);
}

// A missing user interface counts as offline.
bool Steamworks::IsInOfflineMode()
{
    SteamUser* user = SteamUser::Get();
    return user == nullptr || !user->BLoggedOn();
}

uint64_t Steamworks::GetSteamIdAsUInt64()
{
    SteamUser* user = SteamUser::Get();
    return user == nullptr ? 0 : user->GetSteamID().ConvertToUint64();
}

std::string Steamworks::GetSteamIdAsString()
{
    // Without this check the result would be "0", which a caller could take for an id.
    if (SteamUser::Get() == nullptr)
    {
        return {};
    }
    return std::to_string(GetSteamIdAsUInt64());
}

// Hashes the id's eight bytes, lowest first: an id of 0x0102 would be fed in as 02 01 followed by
// six zero bytes. Shifting makes the order independent of the machine, so a user gets the same
// text everywhere; changing the order would change every id.
std::string Steamworks::GetAnonymousId()
{
    if (SteamUser::Get() == nullptr)
    {
        return {};
    }
    const uint64_t id = GetSteamIdAsUInt64();
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
    {
        bytes[i] = uint8_t(id >> (8 * i));
    }
    return MD5::Compute(bytes, sizeof bytes).ToString();
}

unsigned Steamworks::GetAppId()
{
    SteamUtils* utils = SteamUtils::Get();
    return utils == nullptr ? 0 : utils->GetAppID();
}

bool Steamworks::InBigPictureMode()
{
    // Steam sets this variable for games started from Big Picture; its presence alone decides, not
    // its value.
    return std::getenv("SteamTenfoot") != nullptr;
}

// Setting the achievement changes only the local state, and StoreStats sends it, so true means
// both calls were accepted. Only a failure of the first is logged.
bool Steamworks::AchievementUnlock(const std::string& name)
{
    if (mUserStats == nullptr)
    {
        return false;
    }
    if (mUserStats->SetAchievement(name))
    {
        return mUserStats->StoreStats();
    }
    if (gEngine != nullptr)
    {
        gEngine->Log(kLogError, "Steamworks failed to unlock achievement '%s'", name.c_str());
    }
    return false;
}

bool Steamworks::AchievementIsUnlocked(const std::string& name)
{
    bool achieved = false;
    // Both the query and the flag must be true, so an unknown name reads as locked.
    return mUserStats != nullptr && mUserStats->GetAchievement(name, &achieved) && achieved;
}

bool Steamworks::AchievementReset()
{
    // The argument extends the reset to achievements, so this clears the user's statistics and
    // achievements together.
    return mUserStats != nullptr && mUserStats->ResetAllStats(true);
}

// Changes the local value only; StatsCommit has to follow to send it to Steam.
bool Steamworks::StatsSet(const std::string& name, int value)
{
    return mUserStats != nullptr && mUserStats->SetStat(name, value);
}

// Returns 0 for a failed lookup as well as for a value that really is 0.
int Steamworks::StatsGet(const std::string& name)
{
    int32_t value = 0;
    return mUserStats != nullptr && mUserStats->GetStat(name, &value) ? value : 0;
}

bool Steamworks::StatsCommit()
{
    return mUserStats != nullptr && mUserStats->StoreStats();
}

bool Steamworks::CloudFileExists(const std::string& name)
{
    SteamRemoteStorage* storage = Storage();
    return storage != nullptr && storage->FileExists(name);
}

unsigned Steamworks::CloudGetFileSize(const std::string& name)
{
    SteamRemoteStorage* storage = Storage();
    return storage == nullptr ? 0 : unsigned(storage->GetFileSize(name));
}

int64_t Steamworks::CloudGetFileTime(const std::string& name)
{
    SteamRemoteStorage* storage = Storage();
    return storage == nullptr ? 0 : storage->GetFileTimestamp(name);
}

// An asynchronous write returns true once Steam has accepted it, which says nothing yet about its
// success; a synchronous one returns the actual result.
bool Steamworks::CloudWrite(const std::string& name, const void* data, unsigned size, bool async)
{
    SteamRemoteStorage* storage = Storage();
    // Steam takes sizes as signed 32-bit numbers, so anything above INT_MAX would turn negative.
    if (storage == nullptr || size > unsigned(INT_MAX))
    {
        return false;
    }
    return async ? storage->FileWriteAsync(name, data, size) != 0 : storage->FileWrite(name, data, size);
}

// Succeeds only when exactly the requested number of bytes was read, so a file shorter than size
// counts as a failure.
bool Steamworks::CloudRead(const std::string& name, void* buffer, unsigned size)
{
    SteamRemoteStorage* storage = Storage();
    if (storage == nullptr || size > unsigned(INT_MAX))
    {
        return false;
    }
    return storage->FileRead(name, buffer, int32_t(size)) == int32_t(size);
}

bool Steamworks::CloudCopy(const std::string& from, const std::string& to, bool async)
{
    const unsigned size = CloudGetFileSize(from);
    // Zero stands for missing storage as well as an empty file, so an empty file cannot be copied
    // this way.
    if (size == 0)
    {
        return false;
    }
    // A short read would copy a file of garbage under the new name.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    if (!CloudRead(from, buffer.get(), size))
    {
        return false;
    }
    // The platform takes the bytes of a background write before the call returns (its
    // completion only reports the result), so the buffer may go as soon as the write returns.
    return CloudWrite(to, buffer.get(), size, async);
}

bool Steamworks::CloudDelete(const std::string& name)
{
    SteamRemoteStorage* storage = Storage();
    return storage != nullptr && storage->FileDelete(name);
}

bool Steamworks::CloudClear()
{
    SteamRemoteStorage* storage = Storage();
    if (storage == nullptr)
    {
        return false;
    }
    // Collect first: deleting while walking the listing would shift the indices.
    std::vector<std::string> names;
    for (int32_t i = 0, count = storage->GetFileCount(); i < count; ++i)
    {
        int32_t size = 0;
        std::string name = storage->GetFileNameAndSize(i, &size);
        if (!name.empty())
        {
            names.push_back(std::move(name));
        }
    }
    // A file that will not go stays listed; the call itself has done its work.
    for (const std::string& name : names)
    {
        storage->FileDelete(name);
    }
    return true;
}

bool Steamworks::CloudGetStorageSpace(int& available, int& total)
{
    SteamRemoteStorage* storage = Storage();
    // Steam fills in the total first and the available space second, the reverse of this method's
    // parameters.
    return storage != nullptr && storage->GetQuota(&total, &available);
}

unsigned Steamworks::CloudGetNumFiles()
{
    SteamRemoteStorage* storage = Storage();
    return storage == nullptr ? 0 : unsigned(storage->GetFileCount());
}

// The size is zeroed before any check, so the caller gets a defined value even on failure. An
// index above INT32_MAX is refused because the cast would make it negative.
std::string Steamworks::CloudGetFileByIndex(unsigned index, int* size)
{
    SteamRemoteStorage* storage = Storage();
    if (size != nullptr)
    {
        *size = 0;
    }
    if (storage == nullptr || index > unsigned(INT32_MAX))
    {
        return {};
    }
    int32_t length = 0;
    std::string name = storage->GetFileNameAndSize(int32_t(index), &length);
    if (size != nullptr)
    {
        *size = length;
    }
    return name;
}

// Adds matches to the end of out without clearing it. An empty prefix matches every named file,
// provided normalising leaves it empty.
bool Steamworks::CloudGetFileNames(const std::string& prefix, std::vector<std::string>& out)
{
    SteamRemoteStorage* storage = Storage();
    if (storage == nullptr)
    {
        return false;
    }
    std::string wanted = prefix;
    NormalizeFileName(wanted);
    for (int32_t i = 0, count = storage->GetFileCount(); i < count; ++i)
    {
        int32_t size = 0;
        const std::string name = storage->GetFileNameAndSize(i, &size);
        if (name.empty())
        {
            continue;
        }
        std::string normalized = name;
        NormalizeFileName(normalized);
        // Both sides are compared in normalised form, but the name is returned as stored, ready
        // for the other cloud calls. A name shorter than the prefix does not match.
        if (normalized.compare(0, wanted.size(), wanted) == 0)
        {
            out.push_back(name);
        }
    }
    return true;
}

// Also refreshes the handle list whose first slot the other controller methods use, so it should
// be called before them and again when controllers may have changed.
bool Steamworks::ControllerIsConnected()
{
    if (mController == nullptr)
    {
        return false;
    }
    mController->GetConnectedControllers(mControllerHandles);
    return mControllerHandles[0] != 0;
}

uint64_t Steamworks::ControllerGetActionSet(const char* name)
{
    return mController ? mController->GetActionSetHandle(name) : 0;
}

bool Steamworks::ControllerSetActionSet(uint64_t actionSet)
{
    // Uses the handle from the last refresh and does not look for controllers itself. True means
    // the request was passed on, not that the set is confirmed active.
    if (mController == nullptr || mControllerHandles[0] == 0)
    {
        return false;
    }
    mController->ActivateActionSet(mControllerHandles[0], actionSet);
    return true;
}

uint64_t Steamworks::ControllerGetDigitalHandle(const char* name)
{
    return mController ? mController->GetDigitalActionHandle(name) : 0;
}

uint64_t Steamworks::ControllerGetAnalogHandle(const char* name)
{
    return mController ? mController->GetAnalogActionHandle(name) : 0;
}

// Reads the first controller only. Without the interface the result is a zeroed structure, which
// reads as an inactive, unpressed action.
ControllerDigitalActionData_t Steamworks::ControllerGetDigitalData(uint64_t action)
{
    return mController ? mController->GetDigitalActionData(mControllerHandles[0], action)
                       : ControllerDigitalActionData_t{};
}

ControllerAnalogActionData_t Steamworks::ControllerGetAnalogData(uint64_t action)
{
    return mController ? mController->GetAnalogActionData(mControllerHandles[0], action)
                       : ControllerAnalogActionData_t{};
}

void Steamworks::ControllerConfigure()
{
    if (mController == nullptr)
    {
        return;
    }
    // Looks for controllers only when none is known yet, so the panel can open even if
    // ControllerIsConnected was never called.
    if (mControllerHandles[0] == 0)
    {
        mController->GetConnectedControllers(mControllerHandles);
    }
    mController->ShowBindingPanel(mControllerHandles[0]);
}

bool Steamworks::ControllerGetDigitalGlyphs(uint64_t actionSet, uint64_t action,
                                            std::vector<EControllerActionOrigin>& out)
{
    return AppendGlyphs(&SteamController::GetDigitalActionOrigins, actionSet, action, out);
}

bool Steamworks::ControllerGetAnalogGlyphs(uint64_t actionSet, uint64_t action,
                                           std::vector<EControllerActionOrigin>& out)
{
    return AppendGlyphs(&SteamController::GetAnalogActionOrigins, actionSet, action, out);
}

// The member pointer picks the digital or analog query, so both share one path. mGlyphOrigins is a
// scratch buffer that each call overwrites, which is why the results are copied out.
bool Steamworks::AppendGlyphs(OriginQuery query, uint64_t actionSet, uint64_t action,
                              std::vector<EControllerActionOrigin>& out)
{
    if (mController == nullptr)
    {
        return false;
    }
    const int count = (mController->*query)(mControllerHandles[0], actionSet, action, mGlyphOrigins);
    // The count becomes a pointer offset, so it is clamped to the buffer: -1 adds nothing, 2 adds
    // two origins. The method returns true even when none was added.
    out.insert(out.end(), mGlyphOrigins, mGlyphOrigins + std::clamp(count, 0, STEAM_CONTROLLER_MAX_ORIGINS));
    return true;
}

// The result only tells whether the input panel opened; the text is fetched later with
// ControllerGetTextInput.
bool Steamworks::ControllerShowTextInput(bool password, bool multiLine, const std::string& description,
                                         int maxChars, const std::string& existing)
{
    SteamUtils* utils = SteamUtils::Get();
    if (utils == nullptr)
    {
        return false;
    }
    return utils->ShowGamepadTextInput(
        password ? k_EGamepadTextInputModePassword : k_EGamepadTextInputModeNormal,
        multiLine ? k_EGamepadTextInputLineModeMultipleLines : k_EGamepadTextInputLineModeSingleLine,
        description.c_str(), uint32_t(maxChars), existing.c_str());
}

std::string Steamworks::ControllerGetTextInput()
{
    SteamUtils* utils = SteamUtils::Get();
    // Room for 255 bytes and the terminator. An empty result can mean a failed fetch or that
    // nothing was entered.
    char text[256];
    if (utils == nullptr || !utils->GetEnteredGamepadTextInput(text, sizeof(text)))
    {
        return std::string();
    }
    return text;
}

} // namespace GAME
