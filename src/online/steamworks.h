#pragma once
#include "platform/steam/matchmakingservers.h"
#include "platform/steam/steamcontroller.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

class SteamControllerDevice;
class SteamUserStats;
class SteamController;
class CCallbackBase;

// The front end of the game platform's services: the user's identity, statistics and
// achievements, cloud files and the controller device. Made on the first Get; every operation
// answers with false, 0 or empty text when the platform did not start or lacks the interface.
// The platform stand-in is off unless configured, exactly as if the platform were not running.
class Steamworks
{
public:
    static Steamworks* Get();
    // Forgets the instance; the next Get makes a new one.
    static void Destroy();

    // Starts the platform, asks for the user's statistics, makes the controller device and asks
    // for the LAN server list. False (and nothing made) when the platform does not start.
    bool Initialize();
    bool IsInitialized() const { return mInitialized; }
    // Once a frame: runs the platform callbacks, then the controller device's update.
    void Update(int ms);
    // Deletes the controller device and stops the platform.
    void Shutdown();
    // Null before Initialize and after Shutdown.
    SteamControllerDevice* ControllerGetDevice() const { return mControllerDevice; }

    // Also true without the platform.
    bool IsInOfflineMode();
    // 0 without the platform.
    uint64_t GetSteamIdAsUInt64();
    // The decimal id; empty without the platform.
    std::string GetSteamIdAsString();
    // Names the user without giving the account away: the MD5 digest of the id's eight bytes,
    // least significant first, as 32 upper-case hexadecimal digits. Empty without the platform.
    std::string GetAnonymousId();
    // 0 without the platform.
    unsigned GetAppId();
    // Whether the game runs in the platform's television mode ("SteamTenfoot" set, to anything).
    bool InBigPictureMode();

    // Sets and stores the achievement; a failure is logged. False without statistics.
    bool AchievementUnlock(const std::string& name);
    bool AchievementIsUnlocked(const std::string& name);
    // Clears every statistic, achievements included.
    bool AchievementReset();
    // Not kept until StatsCommit.
    bool StatsSet(const std::string& name, int value);
    // 0 when the statistic is unknown or the statistics have not arrived.
    int StatsGet(const std::string& name);
    bool StatsCommit();
    // The user's statistics of this game have arrived.
    bool StatsAreAvailable() const { return mStatsAvailable; }

    // The cloud: the user's remote storage. Without it every operation reports absence (false,
    // 0, empty) and writes nothing.
    bool CloudFileExists(const std::string& name);
    unsigned CloudGetFileSize(const std::string& name);
    // When the file was last written, in seconds since 1970 (UTC).
    int64_t CloudGetFileTime(const std::string& name);
    // Stores the bytes under `name`, with the platform's background write when `async` is set.
    // False when the write failed.
    bool CloudWrite(const std::string& name, const void* data, unsigned size, bool async);
    // True only when exactly `size` bytes of the file were read into `buffer`.
    bool CloudRead(const std::string& name, void* buffer, unsigned size);
    // Copies a whole file; false when the source is missing, empty or unreadable, or the write
    // fails.
    bool CloudCopy(const std::string& from, const std::string& to, bool async);
    bool CloudDelete(const std::string& name);
    // Deletes every file it can; true whenever there is storage (a file that will not go stays).
    bool CloudClear();
    // The quota: the bytes still available in the first, the total in the second.
    bool CloudGetStorageSpace(int& available, int& total);
    unsigned CloudGetNumFiles();
    // The name (empty when there is no such file) and, when asked, the size of file `index`.
    std::string CloudGetFileByIndex(unsigned index, int* size);
    // Appends the names of the files that begin with `prefix`, compared with both normalised
    // ('\' as '/', lower case), spelled as stored, in the storage's order.
    bool CloudGetFileNames(const std::string& prefix, std::vector<std::string>& out);

    // The controller: every operation addresses the first controller found by the last
    // ControllerIsConnected (or ControllerConfigure), even when others connect later.
    bool ControllerIsConnected();
    uint64_t ControllerGetActionSet(const char* name);
    // False while no controller is known.
    bool ControllerSetActionSet(uint64_t actionSet);
    uint64_t ControllerGetDigitalHandle(const char* name);
    uint64_t ControllerGetAnalogHandle(const char* name);
    ControllerDigitalActionData_t ControllerGetDigitalData(uint64_t action);
    ControllerAnalogActionData_t ControllerGetAnalogData(uint64_t action);
    // Opens the binding panel, looking for a controller first when none is known.
    void ControllerConfigure();
    // Append the origins the action is bound to in the set (the glyphs to show), in the
    // platform's order; true whenever the controller interface exists.
    bool ControllerGetDigitalGlyphs(uint64_t actionSet, uint64_t action,
                                    std::vector<EControllerActionOrigin>& out);
    bool ControllerGetAnalogGlyphs(uint64_t actionSet, uint64_t action,
                                   std::vector<EControllerActionOrigin>& out);
    // The on-screen keyboard: `password` hides the typing, `multiLine` allows several lines.
    bool ControllerShowTextInput(bool password, bool multiLine, const std::string& description, int maxChars,
                                 const std::string& existing);
    // The submitted text (at most 255 bytes); empty when there is none or it does not fit.
    std::string ControllerGetTextInput();

    Steamworks(const Steamworks&) = delete;
    Steamworks& operator=(const Steamworks&) = delete;

private:
    // Ends the LAN request when its refresh completes; the servers themselves are not kept. The
    // front end releases a request still in flight when it goes.
    class LanServerListResponse : public ISteamMatchmakingServerListResponse
    {
    public:
        explicit LanServerListResponse(Steamworks* owner) : mOwner(owner) {}
        void ServerResponded(HServerListRequest, int) override {}
        void ServerFailedToRespond(HServerListRequest, int) override {}
        void RefreshComplete(HServerListRequest request, EMatchMakingServerResponse response) override;

    private:
        Steamworks* mOwner;
    };

    Steamworks();
    ~Steamworks();

    void OnUserStatsReceived(const void* param, size_t size);
    static void OnWarningMessage(int severity, const char* text);
    void ReleaseLanRequest();
    using OriginQuery = int (SteamController::*)(ControllerHandle_t, ControllerActionSetHandle_t, uint64_t,
                                                 EControllerActionOrigin*);
    bool AppendGlyphs(OriginQuery query, uint64_t actionSet, uint64_t action,
                      std::vector<EControllerActionOrigin>& out);

    bool mInitialized = false;
    uint64_t mGameId = 0;
    SteamUserStats* mUserStats = nullptr;
    bool mStatsAvailable = false;
    SteamController* mController = nullptr;
    ControllerHandle_t mControllerHandles[STEAM_CONTROLLER_MAX_COUNT] = {};
    EControllerActionOrigin mGlyphOrigins[STEAM_CONTROLLER_MAX_ORIGINS] = {};
    SteamControllerDevice* mControllerDevice = nullptr;
    LanServerListResponse mLanResponse{this};
    HServerListRequest mLanRequest = 0;
    std::vector<CCallbackBase*> mCallbacks;
};

} // namespace GAME
