#pragma once
#include "engine/cinematictext.h"
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "engine/core/logpriority.h"
#include "engine/core/threadmonitor.h"
#include "engine/core/timer.h"
#include "engine/math/color.h"
#include "engine/perftracker.h"
#include "engine/worldfrustum.h"
#include "io/savemanager.h"
#include "net/gameinfo.h"
#include "net/networkpacketcreatorbase.h"
#include "render/image.h"
#include "ui/display.h"
#include "ui/overlayactivity.h"
#include "world/sectordatamanager.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace GAME
{

class AmbianceManager;
class BaseResourceManager;
class ConnectionManager;
class DatabaseArchive;
class DebugLog;
class DisplayWidget;
class Entity;
class EWindow;
class FileSystem;
class GraphicsEngine;
class InputDevice;
class LuaManager;
class MapChunkCallback;
class NetPacket;
class NetworkControllerBase;
class NetworkEntityList;
class NetworkShim;
class NetworkStatisticsDisplay;
class Options;
class PathMeshErrorBuffer;
class PhysicsEngine2;
class ProfileDisplay;
class Region;
class RenderDebugger;
class ResetObject;
class SingletonManager;
class ResourceLoader;
class SoundManager;
class StatisticsDisplay;
class WeatherManager;
class World;
struct FontStyle;
struct GraphicsEngineSettings;
struct Sphere;
struct WorldFrustum;
struct WorldVec3;

// The filter the game program may set to keep entities from being drawn.
using FilterFunction = bool (*)(const Entity*);

// The root object of the library. The game program creates one and stores it in gEngine.
class Engine
{
public:
    Engine();
    // Deletes the ambiance and weather managers, then runs Shutdown (harmless when it already ran).
    virtual ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Start-up: log files, processor, graphics device, log categories, physics, input (with a
    // window, outside editor mode), sound, scripting, ambiance and weather, display widgets (with
    // a window), network managers and shims, router services, the utility font style, the world;
    // finally the game clock runs. gEngine must hold this engine first.
    // A graphics device that cannot be made is fatal: "Fatal Error: <text>" goes to standard
    // error and the log files, and the process ends with status 255; the lines before it say
    // why (a render device module that did not load, gEngine not set).
    // Start-up pins the calling thread to the first processor it may run on, and on Linux a
    // thread inherits its creator's processors: threads the game starts from that thread later
    // run on that one processor too, unless they take back the process's own mask, which
    // Platform::ProcessAffinityAtLoad (platform/thread.h) gives, with pthread_setaffinity_np.
    // The engine's own threads start with that mask already.
    virtual void Initialize(EWindow* window, const GraphicsEngineSettings& settings, bool editorMode,
                            FileSystem* fileSystem, const std::string& unused, bool loadModsDatabase,
                            bool atomicCommit, const std::string& soundModule, bool expansion1Loaded,
                            bool expansion2Loaded);

    // The categorised log: only the "Release" category reaches the log files. Any thread.
    virtual void Log(LogPriority priority, unsigned int category, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));
    // The uncategorised log writes nothing.
    virtual void Log(LogPriority priority, const char* format, ...) const
        __attribute__((format(printf, 3, 4)));
    virtual void LogSeparator(LogPriority priority, char separator) const;

    static const char* GetVersion();

    // The base name of the two log files, without extension; set before start-up. Left empty, the
    // engine keeps no log files.
    void SetLogPath(const std::string& path);
    const std::string& GetLogPath() const;

    // Log categories are numbered from 1 in the order created; 0 is no category.
    // Returns the index of an equal name (case-sensitive) or appends the name.
    unsigned int CreateLogCategory(const std::string& name);
    // Empty for 0 and for an index past the last category.
    std::string GetLogCategoryName(unsigned int category) const;
    // Clears the caller's index; the name stays registered so other indexes keep their meaning.
    void RemoveLogCategory(unsigned int& category);

    // While disabled no record is written; the files stay open.
    void EnableLog();
    void DisableLog();
    // Closes whichever log file is open; the XML file keeps its closing element.
    void CloseLogFiles();

    // Debug log sinks are not kept: AddLog ignores its argument.
    void AddLog(DebugLog* log);
    void RemoveLog(DebugLog* log);

    // Lines and graph values for the on-screen statistics display; dropped while it does not exist.
    void AddStatisticText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AddStatisticGraph(const char* name, float value, const Color& color);

    // Cinematic text events queue up for the game program, which reads and clears them.
    void ShowCinematicText(const std::wstring& title, const std::wstring& text, CinematicTextType type,
                           const Color& color);
    void ClearCinematicText();
    const mem::vector<CinematicText>& GetCinematicTextEvents() const;

    // The tag of the area the player is in; the engine stores it without reading it.
    void SetAreaNameTag(const std::string& tag);
    const std::string& GetAreaNameTag() const;

    // The frame count prefixes every log record; each frame's update advances it.
    uint32_t GetFrameCount() const { return mFrameCount.load(std::memory_order_relaxed); }
    void SetFrameCount(uint32_t frameCount) { mFrameCount.store(frameCount, std::memory_order_relaxed); }

    // Takes the running system apart in a fixed order; every step skips what is already gone,
    // so a second call, or a call without Initialize, does nothing harmful.
    void Shutdown();
    // Empties the world without tearing the engine down.
    void UnloadWorld();

    // Paths, set by the game program before start-up.
    void SetDumpPath(const std::string& path);
    const std::string& GetDumpPath() const { return mDumpPath; }
    void SetDefaultSettingsPath(const std::string& path);
    const std::string& GetDefaultSettingsPath() const { return mDefaultSettingsPath; }
    void SetNormalSettingsPath(const std::string& path);
    const std::string& GetNormalSettingsPath() const { return mNormalSettingsPath; }
    void SetKeymapPath(const std::string& path);
    const std::string& GetKeymapPath() const { return mKeymapPath; }
    // The directory of the databases, the profiler dump and the performance statistics.
    void SetBaseUserPath(const std::string& path);
    const std::string& GetBaseUserPath() const { return mBaseUserPath; }
    // Kept for the game program, which saves there: the engine neither makes the folder nor
    // writes into it, and the save manager takes whole file paths.
    void SetSavePath(const std::string& path);
    const std::string& GetSavePath() const { return mSavePath; }
    // The loader threads read it while the game may swap it.
    void SetFileSystem(FileSystem* fileSystem) { mFileSystem.store(fileSystem, std::memory_order_release); }
    FileSystem* GetFileSystem() const { return mFileSystem.load(std::memory_order_acquire); }
    // The assertion handler's settings are the process's, not this engine's (a null callback
    // removes it; the flag shows the assertion dialog).
    void SetAssertHandlerLogPath(const std::string& path);
    std::string GetAssertHandlerLogPath() const;
    void InitializeAssertHandler(void (*callback)(const char*), bool flag);
    // Turns every line of the scripting binding's log on (true) or off.
    void SetLuaGlueLogging(bool enable);

    // Hooks the game program supplies and keeps.
    void SetPathMeshErrorBuffer(PathMeshErrorBuffer* buffer) { mPathMeshErrorBuffer = buffer; }
    PathMeshErrorBuffer* GetPathMeshErrorBuffer() const { return mPathMeshErrorBuffer; }
    void SetEntityRenderFilter(FilterFunction filter) { mEntityRenderFilter = filter; }
    FilterFunction GetEntityRenderFilter() const { return mEntityRenderFilter; }
    void SetRegionOfNote(Region* region) { mRegionOfNote = region; }
    Region* GetRegionOfNote() const { return mRegionOfNote; }
    void SetNetworkController(NetworkControllerBase* controller) { mNetworkController = controller; }
    NetworkControllerBase* GetNetworkController() const { return mNetworkController; }
    void SetNetPacketCreator(NetworkPacketCreatorBase* creator) { mNetPacketCreator = creator; }
    NetworkPacketCreatorBase* GetNetPacketCreator() const { return mNetPacketCreator; }

    // The options, made on the first call from the default and the normal settings files (the
    // normal file is written from the defaults when it cannot be read).
    Options* GetOptions();
    // The "datapath" option as a directory path ending in '/', or empty when it names no
    // existing, writable directory.
    void GetBaseDataPathFromOptions(std::string& out, bool unused);

    // Owned objects (null before start-up and after shutdown).
    World* GetWorld() const { return mWorld; }
    GraphicsEngine* GetGraphicsEngine() const { return mGraphicsEngine; }
    PhysicsEngine2* GetPhysicsEngine() const { return mPhysicsEngine; }
    InputDevice* GetInputDevice() const { return mInputDevice; }
    SoundManager* GetSoundManager() const { return mSoundManager; }
    // For engines that are not started (tools, tests): the engine deletes it at Shutdown only.
    void SetSoundManager(SoundManager* manager) { mSoundManager = manager; }
    void SetAmbianceManager(AmbianceManager* manager) { mAmbianceManager = manager; }
    AmbianceManager* GetAmbianceManager() const { return mAmbianceManager; }
    WeatherManager* GetWeatherManager() const { return mWeatherManager; }
    LuaManager* GetLuaManager() const { return mLuaManager; }
    ResourceLoader* GetResourceLoader() const { return mResourceLoader; }
    BaseResourceManager* GetEffectResourceManager() const { return mEffectResourceManager; }
    BaseResourceManager* GetImageResourceManager() const { return mImageResourceManager; }
    BaseResourceManager* GetConversationResourceManager() const { return mConversationResourceManager; }
    DatabaseArchive* GetDatabaseArchive() const { return mDatabaseArchive; }
    StatisticsDisplay* GetStatisticsDisplay() const { return mStatisticsDisplay; }
    ProfileDisplay* GetProfileDisplay() const { return mProfileDisplay; }
    RenderDebugger* GetRenderDebugger() const { return mRenderDebugger; }
    NetworkStatisticsDisplay* GetNetworkStatisticsDisplay() const { return mNetworkStatisticsDisplay; }
    SaveManager& GetSaveManager() { return mSaveManager; }
    GameInfo* GetGameInfo() { return &mGameInfo; }
    PerfTracker& GetPerfTracker() { return mPerfTracker; }
    SectorDataManager& GetSectorDataManager() { return mSectorDataManager; }
    OverlayActivityManager& GetOverlayActivityManager() { return mOverlayActivityManager; }
    Display& GetDisplay() { return mDisplay; }
    ThreadMonitor& GetThreadMonitor() { return mThreadMonitor; }
    const std::string& GetUtilityFontStyle() const { return mUtilityFontStyle; }
    // The style start-up found for the utility font style record; null before and after.
    FontStyle* GetUtilityFontStyleObject() const { return mUtilityFontStyleObject; }
    // The frame time: milliseconds of the last frame by the engine's game timer.
    int GetUpdateTime() const { return mGameTimer.GetElapsedTime(); }
    // The game timer Update steps each frame; its interval is the frame time.
    GameTimer& GetFrameTimer() { return mGameTimer; }
    // True when at least ms of game time passed since the last user input.
    bool IsUserIdle(int ms) const;
    int32_t GetLastUserInputTime() const { return mLastUserInputTime; }
    mem::map<uint32_t, MapChunkCallback*>& GetChunkCallbackMap() { return mChunkCallbacks; }

    // Modes and settings.
    void SetEditorMode(bool editorMode) { mEditorMode = editorMode; }
    bool IsEditorMode() const { return mEditorMode; }
    void SetPSEditorMode() { mPSEditorMode = true; }
    bool IsPSEditorMode() const { return mPSEditorMode; }
    void CharacterCommandLogEnable(bool enable) { mCharacterCommandLog = enable; }
    bool IsCharacterCommandLogEnabled() const { return mCharacterCommandLog; }
    void CharacterDataLogEnable(bool enable) { mCharacterDataLog = enable; }
    bool IsCharacterDataLogEnabled() const { return mCharacterDataLog; }
    void EnableD3D9Stats(bool enable) { mD3D9Stats = enable; }
    void ShowThreadMonitor(bool show) { mThreadMonitorShown = show; }
    bool IsThreadMonitorShown() const { return mThreadMonitorShown; }
    void EnableTimeSmoothing(bool enable) { mTimeSmoothing = enable; }
    bool IsTimeSmoothingEnabled() const { return mTimeSmoothing; }
    void SetDeviceLost() { mDeviceLost = true; }
    bool IsInDeviceReset() const { return mDeviceLost; }
    void IncrementPathingCounter() { ++mPathingCounter; }
    void DecrementPathingCounter() { --mPathingCounter; }
    int32_t GetPathingCounter() const { return mPathingCounter; }
    bool GetIsSingleProcessorModeEnabled() const { return mSingleProcessorMode; }
    void SetMapRendering(bool rendering) { mMapRendering = rendering; }
    bool IsMapRendering() const { return mMapRendering; }
    void SetTeleportMode(bool teleport) { mTeleportMode = teleport; }
    bool IsInTeleportMode() const { return mTeleportMode; }
    // Ignored while the engine is a network server.
    void SetIdle(bool idle);
    bool GetIdle() const { return mIdle; }
    void EnableCharacterProcessing() { mCharacterProcessing = true; }
    void DisableCharacterProcessing() { mCharacterProcessing = false; }
    bool DoCharacterProcessing() const { return mCharacterProcessing; }
    uint32_t GetDatabaseArchiveChecksum() const { return mDatabaseChecksum; }
    void SetRunningGameSimulation(bool running) { mRunningGameSimulation = running; }
    bool IsRunningGameSimulation() const { return mRunningGameSimulation; }
    void SetRunningCharacterImport(bool running) { mRunningCharacterImport = running; }
    bool IsRunningCharacterImport() const { return mRunningCharacterImport; }
    void SetTrailDebugging(bool debugging) { mTrailDebugging = debugging; }
    bool GetTrailDebugging() const { return mTrailDebugging; }
    void EnablePerfStats(bool enable) { mPerfStats = enable; }
    // While performance statistics are enabled, gathers the frame's time at the camera's location.
    void UpdatePerfTracker(const WorldVec3& location, int frameMilliseconds);
    bool ArePerfStatsEnabled() const { return mPerfStats; }
    float GetSSAOStrength() const { return mSSAOStrength; }
    float GetSSAOScale() const { return mSSAOScale; }
    float GetSSAOBlur() const { return mSSAOBlur; }
    // Strength becomes 1 - strengthComplement, scale becomes scale.
    void SetSSAOParams(float strengthComplement, float scale);
    void GetDepthOfFieldRange(float& nearRange, float& farRange) const;
    void SetDefaultShadowBias(float bias) { mDefaultShadowBias = bias; }
    float GetDefaultShadowBias() const { return mDefaultShadowBias; }
    float GetFxQualityModifier() const { return mFxQualityModifier; }
    // 0.33 for quality 0, 0.66 for 1, 1.0 otherwise; unchanged in either editor mode.
    void SetFxQualityModifier(int quality);
    // The "alphatocoverage" option.
    bool AllowAlphaToCoverage();
    // Pixel shaders above version 4 with soft particles or ambient occlusion switched on.
    bool GetUseHighPrecisionDepthBuffer();
    // The switches of the graphics engine's canvas and its scene renderer.
    void SetMultithreadedRendering(bool multithreaded);
    void SetDeferredRenderer(bool deferred);
    bool GetDeferredRenderer() const;
    void SetFontDebugging(bool debugging) { mFontDebugging = debugging; }
    bool GetFontDebugging() const { return mFontDebugging; }
    bool GetLoadModsDatabase() const { return mLoadModsDatabase; }
    bool GetAtomicCommit() const { return mAtomicCommit; }
    void SetLightrigSpec(bool allow) { mLightrigSpec = allow; }
    bool AllowLightrigSpec() const { return mLightrigSpec; }
    void SetControllerDebugging(bool debugging) { mControllerDebugging = debugging; }
    bool GetControllerDebugging() const { return mControllerDebugging; }
    bool IsExpansion1Loaded() const { return mExpansion1Loaded; }
    bool IsExpansion2Loaded() const { return mExpansion2Loaded; }
    // 2 with expansion 2, else 1 with expansion 1, else 0.
    int GetLoadedExpansionId() const;
    bool IsLoadingDbFromArchive() const { return true; }

    // Record databases (the main set is loaded at start-up). A custom map or a mod loads its
    // database over a fresh main set; CleanseDatabase returns to the main set. Survival and
    // additional databases are merged over what is loaded. Directories given to
    // LoadAdditionalDatabases end with a separator; each one's "Database" folder is searched.
    void LoadCustomMapDatabase(const std::string& path);
    void CleanseDatabase();
    void LoadSurvival1Database();
    void LoadSurvival2Database();
    void LoadAdditionalDatabases(const mem::vector<std::string>& directories);
    // The mod's resources become the mod partition and its database is loaded over the main set.
    // False only for a mod name that is not a plain folder name.
    bool InitializeMod(const std::string& modName, const std::string& basePath);
    void RemoveModDirectory();
    bool IsCustomDatabaseLoaded() const { return mCustomDatabaseLoaded; }

    static float GetLevelUpdateInflation() { return 10.0f; }
    static float GetRenderDataLoadInflation() { return 20.0f; }
    static float GetLevelLoadInflation() { return 30.0f; }
    static float GetLoadSphereInflation() { return 75.0f; }
    static int GetMPVersion() { return 12; }

    // Network role: stub (offline), client or server.
    void SetAsNetworkStub();
    void SetAsNetworkClient();
    void SetAsNetworkServer(bool dedicated);
    // Shuts every connection manager down and returns to the stub role.
    void ShutdownNetwork();
    bool IsNetworkClient() const;
    bool IsNetworkServer() const;
    bool IsNetworkEnabled() const { return mNetworkEnabled; }
    bool IsDedicatedServer() const { return mDedicatedServer; }
    ConnectionManager* GetNetworkConnectionManager() const { return mConnectionManager; }
    NetworkShim* GetNetworkShim() const { return mNetworkShim; }
    ConnectionManager* GetClientConnectionManager() const { return mClientConnectionManager; }
    ConnectionManager* GetServerConnectionManager() const { return mServerConnectionManager; }
    ConnectionManager* GetStubConnectionManager() const { return mStubConnectionManager; }

    // Network diagnostics, relayed to the current connection manager and shim; each does nothing
    // (or returns null) without them.
    NetworkEntityList* GetNetworkEntityList() const;
    void DumpHostTable();
    void DumpNetworkStats();
    void SetNetworkLogging(bool logging);
    // The statistics of the current manager, its connections and the current shim.
    void SetNetworkStats(bool stats);
    void DumpCharacterStatsToFile(const char* fileName);
    // The game program's packet for the type; null without a packet creator.
    NetPacket* CreateNetPacket(PACKET_TYPE type);
    // Lists the client's known entities to the uncategorised log, which writes nothing.
    void LogNetworkEntities(int clientId);

    // The public-address server: a dotted IPv4 address, empty (the default) for none. A setting
    // of the game program, so nothing leaves the machine unless it names a server.
    void SetPublicAddressServer(const std::string& address, uint16_t port = 9997);
    const std::string& GetPublicAddressServer() const { return mPublicAddressServer; }
    // Asks the public-address server for this machine's address and hands it ("Public IP: %s")
    // to the uncategorised log, which writes nothing; nothing without a server.
    void LogPublicIP();

    // Diagnostics the game program switches.
    void AddWidget(DisplayWidget* widget);
    void RemoveWidget(DisplayWidget* widget);
    void ShowProfiler(bool show);
    bool IsProfilerShown() const;
    // Writes the profiler's call tree to "<base user path>/Profile.xml".
    void DumpProfiler();
    void ShowRenderDebugger(bool show);
    bool IsRenderDebuggerShown() const;
    void ShowNetworkDisplay(bool show);
    void ImplantStatisticRunGameInfo(unsigned int difficulty, unsigned int playerLevel);
    // Lists the resources of the graphics engine and the sound manager into the file.
    void WriteResourceLog(const char* file);
    // The primary surface saved as an image file; false when it could not be written.
    bool SaveScreenShot(const char* file, Image::FileFormat format);
    // The processor's name, vendor and core counts in a "Core Info" message box.
    void PrintCoreInfo();
    // Every region of the world unloads once its countdown runs out; nothing without a world.
    void UnloadAllRegions();
    void LogRegionStates();
    // Lists the user's cloud files, their sizes and times, and the quota, to the uncategorised
    // log, which writes nothing; nothing without cloud storage.
    void LogCloudSaveFiles();
    // Deletes every file of the user's cloud storage.
    void CloudSaveClear();
    void DisplayD3D9Stats() {}
    void LogNames() {}
    void ShowMemViewer() {}
    void WriteMemLog(const char*, const char*, bool, int) {}
    void WriteMemTable(const char*, const char*, bool, int) {}

    // ---- The frame ----
    // One frame of simulation, in a fixed order: clocks, frame statistics, the frame count,
    // physics begins, per-frame objects, sound, overlays, ambiance and music, world loads,
    // navigation, world streaming (with updateWorld; the view frustum, when given, must have a
    // region), forced entities, scripts, the network, physics ends, deferred destruction,
    // resource upkeep and user input. Any pointer may be null, but regions stream in only where
    // the interest sphere (absolute world coordinates, radius above 0) meets them, and only
    // while a view frustum with a region is given: a game passes both every frame.
    void Update(const Sphere* interest, const WorldFrustum* view, bool updateWorld,
                const WorldFrustum* debug);
    // One frame of display and drawing; the update and render times go to the statistics text
    // while the graphics engine's statistics are on.
    void Render();
    // Lets the resource loader hand over finished loads, then presents the frame.
    void PresentSurface();
    // The objects updated each frame with the frame time, in registration order.
    SingletonManager* GetSingletonManager() const { return mPerFrameUpdateList; }

    // Entities updated every frame wherever they are, by object id; duplicates are allowed.
    void RegisterForForcedUpdates(unsigned int id);
    void UnregisterForForcedUpdates(unsigned int id);
    void GetForcedUpdateEntities(mem::vector<unsigned int>& out);
    void UpdateForcedEntities();

    // Device-reset listeners, kept in registration order; the engine does not own them.
    void RegisterResetObject(ResetObject* object);
    // Removes the first registration of the object.
    void UnregisterResetObject(ResetObject* object);
    // Releases device resources before a device reset: the resource loader stays paused and
    // the device lost until PostDeviceReset, which must follow on the same thread.
    void PreDeviceReset();
    // Tells exactly the listeners PreDeviceReset told, then restarts the frame measurement.
    void PostDeviceReset();
    // Restarts the frame measurement, so a long pause does not count as one frame.
    void ResetGameTimer();

    // Takes ownership of the handler; false (the caller keeps it) for null or for a chunk id
    // that already has a handler.
    bool InstallMapChunkCallback(MapChunkCallback* callback);

    // Server side: records a client's view and brings its entities up to date.
    void UpdateFrustum(int clientId, const WorldFrustum& frustum, const Sphere& sphere);
    void UpdateClientEntities(int clientId);
    // The world's entities in the prior frame's view; false without a world.
    bool GetEntitiesInPriorFrameFrustum(mem::vector<Entity*>& out);
    // Stores the network frustum statistics flag; turning it off empties the debug entity list.
    void NetworkFrustumStats(bool enable);
    bool AreNetworkFrustumStatsOn() const { return mNetworkFrustumStats; }

    // Offers the frame's key, mouse, joystick and controller events to the display's widgets.
    void ProcessUserInput();

    // Frees resources nobody holds, and resources unused for a while.
    void UnloadUnreferencedResources();
    void EvictOldResources();

protected:
    // Start-up's opening of the log files: log path + ".html" and + ".xml", each replacing an
    // older file, headers written. A file that cannot be opened stays closed and is skipped.
    void OpenLogFiles();

private:
    // A fresh archive of the main, expansion and mods databases; the checksum follows it.
    void LoadMainDatabase();
    // Maps the file and merges it into the archive; false when it is missing or refused.
    bool LoadDatabase(const std::string& path);
    // No render device: the "Fatal Error" box, the same line in the open log files, exit -1.
    [[noreturn]] void FatalDeviceError();
    void WritePerformanceStatsFile();
    void InternalLog(LogPriority priority, unsigned int category, const char* message) const;
    // Writes one record to the open files under the element name, whatever the categories.
    void WriteLogRecord(LogPriority priority, const char* element, const char* message) const;
    const std::string* FindLogCategoryName(unsigned int category) const;

    std::string mLogPath;
    std::string mAreaNameTag;

    std::string mPublicAddressServer;
    uint16_t mPublicAddressPort = 9997;

    mem::vector<DebugLog*> mDebugLogs;
    mem::vector<std::string> mLogCategoryNames;
    mem::vector<CinematicText> mCinematicTextEvents;

    // The log lock orders whole records, so the two files list them in the same order.
    mutable CriticalSection mLogLock;
    FILE* mHtmlLog = nullptr;
    FILE* mXmlLog = nullptr;
    // Where the XML file's closing element ends, so that a record is written over it in one call
    // without asking the file for its end; -1 when a failed write left it unknown.
    mutable int64_t mXmlLogEnd = -1;
    // The record being written, kept to spare an allocation per record.
    mutable std::string mLogRecordText;
    std::atomic<bool> mLogEnabled{true};
    std::atomic<uint32_t> mFrameCount{0};

    // Created with the display widgets at start-up; null without a window.
    StatisticsDisplay* mStatisticsDisplay = nullptr;
    ProfileDisplay* mProfileDisplay = nullptr;
    RenderDebugger* mRenderDebugger = nullptr;
    NetworkStatisticsDisplay* mNetworkStatisticsDisplay = nullptr;

    // Objects the engine creates and owns.
    World* mWorld = nullptr;
    SoundManager* mSoundManager = nullptr;
    AmbianceManager* mAmbianceManager = nullptr;
    WeatherManager* mWeatherManager = nullptr;
    LuaManager* mLuaManager = nullptr;
    GraphicsEngine* mGraphicsEngine = nullptr;
    PhysicsEngine2* mPhysicsEngine = nullptr;
    InputDevice* mInputDevice = nullptr;
    ResourceLoader* mResourceLoader = nullptr;
    BaseResourceManager* mEffectResourceManager = nullptr;
    BaseResourceManager* mImageResourceManager = nullptr;
    BaseResourceManager* mConversationResourceManager = nullptr;
    DatabaseArchive* mDatabaseArchive = nullptr;
    Options* mOptions = nullptr;
    ConnectionManager* mClientConnectionManager = nullptr;
    ConnectionManager* mServerConnectionManager = nullptr;
    ConnectionManager* mStubConnectionManager = nullptr;
    NetworkShim* mClientNetworkShim = nullptr;
    NetworkShim* mServerNetworkShim = nullptr;
    NetworkShim* mStubNetworkShim = nullptr;
    SingletonManager* mPerFrameUpdateList = nullptr;

    // Network role.
    ConnectionManager* mConnectionManager = nullptr;
    NetworkShim* mNetworkShim = nullptr;
    bool mNetworkEnabled = false;
    bool mDedicatedServer = false;
    bool mNetworkFrustumStats = false;

    // Members held by value.
    SectorDataManager mSectorDataManager;
    OverlayActivityManager mOverlayActivityManager;
    Display mDisplay;
    ThreadMonitor mThreadMonitor;
    GameTimer mGameTimer;
    SaveManager mSaveManager;
    GameInfo mGameInfo;
    PerfTracker mPerfTracker;
    mem::map<uint32_t, MapChunkCallback*> mChunkCallbacks;
    CriticalSection mResetListLock;
    CriticalSection mForcedUpdateLock;

    // Paths.
    std::string mDumpPath;
    std::string mDefaultSettingsPath;
    std::string mNormalSettingsPath;
    std::string mKeymapPath;
    std::string mBaseUserPath;
    std::string mSavePath;
    std::string mUtilityFontStyle = "records/default/defaultfontstyle.dbr";
    FontStyle* mUtilityFontStyleObject = nullptr;

    // Lists.
    mem::vector<ResetObject*> mResetObjects;
    mem::vector<ResetObject*> mResettingObjects;
    mem::vector<uint32_t> mForcedUpdateIds;
    mem::vector<Entity*> mScratchEntities;
    // The view of the prior frame; never filled, so queries over it find nothing.
    WorldFrustum mPriorFrameFrustum;

    // Hooks of the game program.
    NetworkControllerBase* mNetworkController = nullptr;
    NetworkPacketCreatorBase* mNetPacketCreator = nullptr;
    FilterFunction mEntityRenderFilter = nullptr;
    PathMeshErrorBuffer* mPathMeshErrorBuffer = nullptr;
    Region* mRegionOfNote = nullptr;
    std::atomic<FileSystem*> mFileSystem{nullptr};

    // Values and flags.
    bool mEditorMode = false;
    bool mPSEditorMode = false;
    bool mCharacterCommandLog = false;
    bool mCharacterDataLog = false;
    bool mD3D9Stats = false;
    bool mThreadMonitorShown = false;
    bool mTimeSmoothing = false;
    bool mDeviceLost = false;
    int32_t mPathingCounter = 0;
    bool mSingleProcessorMode = false;
    bool mMapRendering = false;
    bool mTeleportMode = false;
    bool mIdle = false;
    bool mCharacterProcessing = true;
    uint32_t mDatabaseChecksum = 0;
    bool mRunningGameSimulation = false;
    bool mRunningCharacterImport = false;
    bool mTrailDebugging = false;
    bool mPerfStats = false;
    bool mCustomDatabaseLoaded = false;
    float mSSAOStrength = 0.7f;
    float mSSAOScale = 0.015f;
    float mSSAOBlur = 1.0f;
    float mDepthOfFieldNear = 8.0f;
    float mDepthOfFieldFar = 20.0f;
    float mDefaultShadowBias = -0.003f;
    float mFxQualityModifier = 1.0f;
    int32_t mLastUserInputTime = 0;
    bool mFontDebugging = false;
    bool mLoadModsDatabase = false;
    bool mAtomicCommit = true;
    bool mLightrigSpec = true;
    bool mControllerDebugging = false;
    bool mExpansion1Loaded = false;
    bool mExpansion2Loaded = false;
};

extern Engine* gEngine;
// Whether the running engine is in editor mode; false without an engine.
inline bool IsEngineInEditorMode()
{
    return gEngine != nullptr && gEngine->IsEditorMode();
}
extern unsigned int gLogNoCategory;
extern unsigned int gLogEngine;
extern unsigned int gLogGraphics;
extern unsigned int gLogRelease;

} // namespace GAME
