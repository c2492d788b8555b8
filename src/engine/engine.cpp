/*
 * Builds, holds and tears down the game's subsystems around one Engine object, which they reach
 * through gEngine. Initialize creates them in order of need: log files and options, graphics
 * device, database, resource loader and its managers, then physics, input, sound, scripts,
 * displays, network and last the world. Shutdown stops the loader's threads first, unloads the
 * world and then deletes the parts, users before what they use. The path setters only store
 * strings, so they must be called before the step that reads them. The remaining methods switch
 * the network role and forward to displays and statistics.
 */
#include "engine/engine.h"

#include "audio/ambiancemanager.h"
#include "audio/jukebox.h"
#include "audio/soundmanager.h"
#include "engine/core/asserthandler.h"
#include "engine/core/asyncworker.h"
#include "engine/core/cpucoredetector.h"
#include "engine/core/log.h"
#include "engine/core/profile.h"
#include "engine/core/singleton.h"
#include "engine/core/singletonmanager.h"
#include "engine/core/widetext.h"
#include "engine/profiledisplay.h"
#include "fx/decaltypemgr.h"
#include "fx/effectresource.h"
#include "fx/weathermanager.h"
#include "io/conversationresource.h"
#include "io/databasearchive.h"
#include "io/localizationmanager.h"
#include "io/options.h"
#include "io/pathutils.h"
#include "io/resourceloader.h"
#include "io/resourcemanager.h"
#include "nav/navmanager.h"
#include "net/connectionmanager.h"
#include "net/networkentitylist.h"
#include "net/networkshim.h"
#include "net/networkstatisticsdisplay.h"
#include "objects/editorfilter.h"
#include "objects/objectmanager.h"
#include "objects/uniqueid.h"
#include "online/routerservices.h"
#include "physics/physicsengine2.h"
#include "physics/physicsmeshmanager.h"
#include "platform/heap.h"
#include "platform/messagebox.h"
#include "platform/processor.h"
#include "platform/thread.h"
#include "render/graphicsengine.h"
#include "render/graphicsnoisegen.h"
#include "render/imageresource.h"
#include "render/renderdebugger.h"
#include "script/luaglue.h"
#include "script/luamanager.h"
#include "terrain/watertypemanager.h"
#include "ui/debugrendermanager.h"
#include "ui/inputdevice.h"
#include "ui/mapchunkcallback.h"
#include "ui/statisticsdisplay.h"
#include "ui/stylemanager.h"
#include "world/editortempfolder.h"
#include "world/levelloadingthread.h"
#include "world/world.h"
#include "world/zonemanager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

namespace GAME
{

Engine* gEngine = nullptr;
// The category ids stay 0 until Initialize creates them, which happens only after the graphics
// device has started.
unsigned int gLogNoCategory = 0;
unsigned int gLogEngine = 0;
unsigned int gLogGraphics = 0;
unsigned int gLogRelease = 0;

namespace
{

// The tag of the fatal start-up message, and the text shown when no tag file holds it (start-up
// fails before the game's texts are loaded, or the game has none).
constexpr const char* kNoRenderDeviceTag = "tagMenuError33";
constexpr const char* kNoRenderDeviceText = "No graphics device could be started.";

// Taking the pointer by reference lets it be cleared, so a later release finds null and does
// nothing. Shutdown relies on this, as the destructor runs it even if the game has already called
// it.
template <class T> void DeleteAndClear(T*& object)
{
    delete object;
    object = nullptr;
}

} // namespace

// The thread that constructs the engine is the one the profiler treats as the main thread, so
// construct it on the thread that will run the frames.
Engine::Engine() : mPerFrameUpdateList(new SingletonManager)
{
    KeepFreedHeapMemory();
    Profile::SetMainThreadId(static_cast<uint32_t>(Platform::CurrentThreadId()));
}

Engine::~Engine()
{
    // These two go before Shutdown, whose null tests then skip them. If the game called Shutdown
    // itself, they were still there to be reset and shut down, and are deleted only here.
    DeleteAndClear(mAmbianceManager);
    DeleteAndClear(mWeatherManager);
    Shutdown();
    // Shutdown closes them as its last logging step; closing twice is harmless.
    CloseLogFiles();
}

const char* Engine::GetVersion()
{
    return "v1.1.9.3 (x64)";
}

void Engine::SetLogPath(const std::string& path)
{
    mLogPath = path;
}

const std::string& Engine::GetLogPath() const
{
    return mLogPath;
}

void Engine::SetAreaNameTag(const std::string& tag)
{
    mAreaNameTag = tag;
}

const std::string& Engine::GetAreaNameTag() const
{
    return mAreaNameTag;
}

void Engine::SetDumpPath(const std::string& path)
{
    mDumpPath = path;
}

// This path and the player's settings path are read once, by the first GetOptions call; set both
// before anything asks for an option.
void Engine::SetDefaultSettingsPath(const std::string& path)
{
    mDefaultSettingsPath = path;
}

void Engine::SetNormalSettingsPath(const std::string& path)
{
    mNormalSettingsPath = path;
}

void Engine::SetKeymapPath(const std::string& path)
{
    mKeymapPath = path;
}

// Used as a stem by WritePerformanceStatsFile and DumpProfiler, which add their own slash after
// it.
void Engine::SetBaseUserPath(const std::string& path)
{
    mBaseUserPath = path;
}

void Engine::SetSavePath(const std::string& path)
{
    mSavePath = path;
}

void Engine::InitializeAssertHandler(void (*callback)(const char*), bool flag)
{
    SetAssertHandler(callback, flag);
}

void Engine::SetAssertHandlerLogPath(const std::string& path)
{
    SetAssertLogPath(path);
}

std::string Engine::GetAssertHandlerLogPath() const
{
    return GetAssertLogPath();
}

void Engine::SetLuaGlueLogging(bool enable)
{
    LUAGLUE::LuaGlue::logFlags = enable ? 7u : 0u;
}

// Creates the options on first use, so code that runs before Initialize can read them too. The
// defaults are loaded first and the player's file second. The engine owns the object until
// Shutdown deletes it.
Options* Engine::GetOptions()
{
    if (mOptions == nullptr)
    {
        mOptions = new Options;
        mOptions->LoadDefaults(mDefaultSettingsPath);
        if (!mOptions->Load(mNormalSettingsPath) && !mNormalSettingsPath.empty())
        {
            // A first run (or a lost file) starts the player's file from the defaults.
            mOptions->Save(mNormalSettingsPath);
        }
    }
    return mOptions;
}

void Engine::GetBaseDataPathFromOptions(std::string& out, bool)
{
    // One trailing separator of either kind is cut for the check and a '/' is put back on success,
    // so "data\" comes out as "data/". A missing path, a plain file or an unset option gives an
    // empty string.
    std::string path = GetOptions()->GetString(Options::kDataPath);
    if (!path.empty())
    {
        if (path.back() == '/' || path.back() == '\\')
        {
            path.pop_back();
        }
        // A plain directory only: a read-only one could not take the player's data.
        struct stat info;
        const bool plainDirectory = !path.empty() && stat(path.c_str(), &info) == 0 &&
                                    S_ISDIR(info.st_mode) && (info.st_mode & S_IWUSR) != 0;
        path = plainDirectory ? path + "/" : std::string();
    }
    out = path;
}

// Idle time is measured on the game clock, so it stands still while that clock is paused and
// follows the time scale. Exactly ms already counts as idle.
bool Engine::IsUserIdle(int ms) const
{
    return GetGameTime() - mLastUserInputTime >= ms;
}

void Engine::SetIdle(bool idle)
{
    // A server ignores both true and false, so mIdle keeps the value it had when the engine took
    // that role.
    if (IsNetworkServer())
    {
        return;
    }
    mIdle = idle;
}

// The first argument is what is taken away from full strength: 0.25 stores a strength of 0.75.
// Neither value is clamped.
void Engine::SetSSAOParams(float strengthComplement, float scale)
{
    mSSAOStrength = 1.0f - strengthComplement;
    mSSAOScale = scale;
}

void Engine::GetDepthOfFieldRange(float& nearRange, float& farRange) const
{
    nearRange = mDepthOfFieldNear;
    farRange = mDepthOfFieldFar;
}

void Engine::SetFxQualityModifier(int quality)
{
    // Both editors keep the modifier as it is. Initialize must therefore store mEditorMode before
    // it applies the quality option.
    if (mEditorMode || mPSEditorMode)
    {
        return;
    }
    // Only 0 and 1 lower the effects; every other value, negative ones included, gives the full
    // 1.0.
    mFxQualityModifier = quality == 0 ? 0.33f : quality == 1 ? 0.66f : 1.0f;
}

int Engine::GetLoadedExpansionId() const
{
    // The second expansion decides alone: the result is 2 even when the flag of the first is not
    // set.
    return mExpansion2Loaded ? 2 : mExpansion1Loaded ? 1 : 0;
}

void Engine::Initialize(EWindow* window, const GraphicsEngineSettings& settings, bool editorMode,
                        FileSystem* fileSystem, const std::string&, bool loadModsDatabase, bool atomicCommit,
                        const std::string& soundModule, bool expansion1Loaded, bool expansion2Loaded)
{
    // Tested before a member is touched, so a refused call leaves the running engine as it was.
    if (mGraphicsEngine != nullptr || mWorld != nullptr)
    {
        // A second start-up would leak every subsystem and start their threads twice.
        LogRelease(kLogError, "Engine::Initialize called on an engine that is already running");
        return;
    }

    // A mismatch is only reported; start-up goes on.
    if (gEngine != this)
    {
        // Every subsystem reaches the engine through gEngine: without it the graphics engine
        // cannot read the options, nothing can log, and start-up fails without saying why.
        LogRelease(kLogError, "Engine::Initialize: GAME::gEngine does not hold this engine; a game program "
                              "sets it to the engine it made before it starts it");
    }

    // The two log file names are built from the log path when the files are opened.
    mFileSystem = fileSystem;
    // Stored before the subsystems are made, because the choice of physics mode, input device,
    // effect quality and widgets below depends on it.
    mEditorMode = editorMode;
    mLoadModsDatabase = loadModsDatabase;
    mAtomicCommit = atomicCommit;
    mExpansion1Loaded = expansion1Loaded;
    mExpansion2Loaded = expansion2Loaded;

    Platform::PinCurrentThreadToFirstProcessor();

    OpenLogFiles();

    std::string vendor;
    std::string processorName;
    int cores = 0;
    int logicalCores = 0;
    Singleton<CPUCoreDetector>::Get()->GetCoreInfo(vendor, processorName, cores, logicalCores);
    Log(kLogNormal, "%s - %s, %i physical cores, %i logical cores", processorName.c_str(), vendor.c_str(),
        cores, logicalCores);

    Options* options = GetOptions();
    mSingleProcessorMode = options->GetBool(Options::kForceSingleProcessorMode);
    if (mSingleProcessorMode)
    {
        Log(kLogWarning, "WARNING: Forcing single processor mode. This may lead to performance degradation!");
        // Lowering the count here also brings the number of resource threads below down to at most
        // one.
        logicalCores = 1;
    }
    // Comes before the device is tried, because FatalDeviceError looks up its message through the
    // same manager.
    LocalizationManager::Instance().Load(options->GetString(Options::kLanguage).c_str());

    mGraphicsEngine = new GraphicsEngine;
    // Graphics starts in two halves: the device now, so that a failure ends start-up early, and
    // the rest once the resource loader exists to be passed in.
    if (!mGraphicsEngine->CreateDevice(window, settings))
    {
        FatalDeviceError();
    }

    gLogNoCategory = CreateLogCategory("NoCategory");
    gLogEngine = CreateLogCategory("Engine");
    gLogGraphics = CreateLogCategory("Graphics");
    gLogRelease = CreateLogCategory("Release");

    LoadMainDatabase();

    // One logical core is left free, but at least one thread is asked for before the option caps
    // the number. With 8 logical cores and an option of 4 this gives min(7, 4) = 4; with a single
    // core, min(max(0, 1), 4) = 1.
    const int resourceThreads =
        std::min(std::max(logicalCores - 1, 1), options->GetInt(Options::kMaxResourceThreads));
    mResourceLoader = new ResourceLoader(resourceThreads);
    mResourceLoader->EnableSingleProcessorMode(mSingleProcessorMode);
    mResourceLoader->StartThreads();
    // The resource managers keep to the loader passed here, so it is made before them and Shutdown
    // deletes it after them.
    mEffectResourceManager = new ResourceManager<EffectResource>("- EffectResourceManager", mResourceLoader);
    mImageResourceManager = new ResourceManager<ImageResource>("- ImageResourceManager", mResourceLoader);
    mConversationResourceManager =
        new ResourceManager<ConversationResource>("- ConversationResourceManager", mResourceLoader);

    mGraphicsEngine->Initialize(window, settings, mResourceLoader);

    mPhysicsEngine = new PhysicsEngine2(PhysicsEngine2Impl::kTypeBullet, !mEditorMode);
    // A failure here, as with input and sound below, is logged and start-up continues with the
    // object still in place. A non-null pointer therefore does not prove that the subsystem works;
    // UnloadWorld asks IsInitialized before it uses sound.
    if (!mPhysicsEngine->Initialize())
    {
        Log(kLogError, "Couldn't initialize physics engine.");
    }

    if (!mEditorMode && window != nullptr)
    {
        mInputDevice = InputDevice::Create();
        if (mInputDevice != nullptr && mInputDevice->Initialize(window, 256, 256))
        {
            Log(kLogNormal, "Input Device initialized successfully.");
        }
        else
        {
            Log(kLogError, "Couldn't initialize Input Device.");
        }
    }

    mSoundManager = new SoundManager(mResourceLoader);
    if (mSoundManager->Initialize(window, soundModule))
    {
        Log(kLogNormal, "Sound initialized successfully.");
    }
    else
    {
        Log(kLogError, "Couldn't initialize DirectSound!");
    }

    LUAGLUE::LuaGlue::BindLuaApi();
    mLuaManager = new LuaManager;

    mAmbianceManager = new AmbianceManager;
    mWeatherManager = new WeatherManager;
    mWeatherManager->Initialize();

    SetFxQualityModifier(options->GetQuality(Options::kFxQuality));

    // Without a window no widget exists, and editor mode has no render debugger, which is why the
    // Show and Is...Shown methods test their pointers. A widget added here also needs its
    // RemoveWidget and delete in Shutdown.
    if (window != nullptr)
    {
        if (!mEditorMode)
        {
            mRenderDebugger = new RenderDebugger;
            mDisplay.AddWidget(mRenderDebugger);
        }
        mProfileDisplay = new ProfileDisplay;
        mDisplay.AddWidget(mProfileDisplay);
        mStatisticsDisplay = new StatisticsDisplay;
        mDisplay.AddWidget(mStatisticsDisplay);
        mNetworkStatisticsDisplay = new NetworkStatisticsDisplay;
        mDisplay.AddWidget(mNetworkStatisticsDisplay);
    }

    // All three roles get their connection manager and shim up front, so changing role later only
    // repoints mConnectionManager and mNetworkShim.
    mClientConnectionManager = new ClientConnectionManager;
    mServerConnectionManager = new ServerConnectionManager;
    mStubConnectionManager = new StubConnectionManager;
    mClientNetworkShim = new ClientNetworkShim;
    mServerNetworkShim = new ServerNetworkShim;
    mStubNetworkShim = new StubNetworkShim;
    SetAsNetworkStub();

    Singleton<RouterServices>::Get();

    if (mGraphicsEngine != nullptr)
    {
        mGraphicsEngine->SetDisplay(&mDisplay);
        // Borrowed from the StyleManager, not owned: Shutdown clears the pointer before it
        // destroys that manager.
        mUtilityFontStyleObject = Singleton<StyleManager>::Get()->GetStyle(mUtilityFontStyle);
        Singleton<DebugRenderManager>::Get()->SetFont(
            mUtilityFontStyleObject != nullptr ? mUtilityFontStyleObject->font : nullptr);
    }

    mWorld = new World;

    UnpauseGameTime();
}

// Does not return, so Initialize can go on after the call as if the device exists.
void Engine::FatalDeviceError()
{
    // The categories are made only after this step, and their numbering must not change, so
    // the line goes straight to the open files.
    LocalizationManager& localization = LocalizationManager::Instance();
    const std::string text = localization.TagFoundInMap(kNoRenderDeviceTag)
                                 ? WideToUtf8(localization.LocalizeWithoutParams(kNoRenderDeviceTag))
                                 : std::string(kNoRenderDeviceText);
    WriteLogRecord(kLogError, "Release", text.c_str());
    ShowMessageBox("Fatal Error", text.c_str(), kMessageBoxOk | kMessageBoxIconError);
    CloseLogFiles();
    // Nothing else is torn down: the process ends here, as the message says. What the game wrote
    // to its own streams before is kept: the lines that led here may be among it.
    std::fflush(nullptr);
    // _Exit runs no static destructors or atexit handlers and need not write out buffered streams,
    // hence the flush before it. The parent process sees the status -1 as 255.
    std::_Exit(-1);
}

void Engine::UnloadWorld()
{
    // Must come first: the file is named after the map, which is asked of the world before it is
    // unloaded.
    WritePerformanceStatsFile();
    if (mWorld != nullptr)
    {
        mWorld->Unload();
    }
    Singleton<NavManager>::Get()->Cleanup();
    if (mSoundManager != nullptr && mSoundManager->IsInitialized())
    {
        mSoundManager->SetEarsPosition(WorldVec3());
    }
    // Asking first avoids creating a jukebox only to clean it.
    if (Singleton<Jukebox>::HasInstantiated())
    {
        Singleton<Jukebox>::Get()->Clean();
    }
    if (mAmbianceManager != nullptr)
    {
        mAmbianceManager->Reset();
    }
    mOverlayActivityManager.Clear();
}

// Every engine-owned pointer is tested or may be null, so parts that Initialize did not create,
// such as the widgets of a windowless run, are passed over. The order of the steps matters more
// than their grouping: a part may go only when nothing deleted later still uses it.
void Engine::Shutdown()
{
    if (mResourceLoader != nullptr)
    {
        // Only the threads end here, so no background load runs during the teardown. The loader
        // object itself must outlive the resource managers and is deleted near the end.
        mResourceLoader->StopThreads();
    }
    UnloadWorld();
    // No load may run on a region of the world deleted below.
    LevelLoadingThread::Destroy();
    mUtilityFontStyleObject = nullptr;

    if (mProfileDisplay != nullptr)
    {
        mDisplay.RemoveWidget(mProfileDisplay);
        DeleteAndClear(mProfileDisplay);
    }
    if (mRenderDebugger != nullptr)
    {
        mDisplay.RemoveWidget(mRenderDebugger);
        DeleteAndClear(mRenderDebugger);
    }
    if (mStatisticsDisplay != nullptr)
    {
        mDisplay.RemoveWidget(mStatisticsDisplay);
        DeleteAndClear(mStatisticsDisplay);
    }
    if (mNetworkStatisticsDisplay != nullptr)
    {
        mDisplay.RemoveWidget(mNetworkStatisticsDisplay);
        DeleteAndClear(mNetworkStatisticsDisplay);
    }

    // Runs while all three managers still exist, because it calls Shutdown on each of them.
    ShutdownNetwork();
    DeleteAndClear(mClientConnectionManager);
    DeleteAndClear(mServerConnectionManager);
    DeleteAndClear(mStubConnectionManager);
    // ShutdownNetwork left this pointing at the stub manager just deleted. It is a second pointer
    // to one of the three, so it is cleared and not deleted; the same holds for mNetworkShim.
    mConnectionManager = nullptr;
    DeleteAndClear(mClientNetworkShim);
    DeleteAndClear(mServerNetworkShim);
    DeleteAndClear(mStubNetworkShim);
    mNetworkShim = nullptr;

    DeleteAndClear(mWorld);
    EditorTempFolder::Remove();

    Singleton<StyleManager>::Destroy();
    Singleton<Jukebox>::Destroy();
    ZoneManager::Destroy();

    if (mInputDevice != nullptr)
    {
        InputDevice::Destroy(mInputDevice);
    }
    InputDevice::createImpl = nullptr;
    InputDevice::destroyImpl = nullptr;

    Singleton<DebugRenderManager>::Destroy();
    WaterTypeManager::Destroy();
    if (Singleton<GraphicsNoiseGen>::HasInstantiated())
    {
        Singleton<GraphicsNoiseGen>::Get()->Shutdown();
    }
    Singleton<GraphicsNoiseGen>::Destroy();
    Singleton<RouterServices>::Destroy();

    // The weather's sound packs are objects and its shaders and buffers the device's: both go first.
    if (mWeatherManager != nullptr)
    {
        mWeatherManager->Shutdown();
    }
    // Shared decal types are objects too: they go while their object manager can still destroy them.
    DecalTypeMgr::Get().Release();
    if (ObjectManager::HasInstantiated())
    {
        // Pending objects are destroyed before the leak report, so that they are not listed as
        // leaked.
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Get()->LogLeakedObjects();
    }
    EditorFilter::Destroy();
    ObjectManager::Destroy();
    UniqueIdMap::Destroy();

    Singleton<NavManager>::Get();
    Singleton<NavManager>::Destroy();
    Singleton<AsyncWorker>::Get();
    Singleton<AsyncWorker>::Destroy();

    DeleteAndClear(mEffectResourceManager);
    DeleteAndClear(mImageResourceManager);
    DeleteAndClear(mConversationResourceManager);
    DeleteAndClear(mLuaManager);
    DeleteAndClear(mSoundManager);
    if (mPhysicsEngine != nullptr)
    {
        mPhysicsEngine->Shutdown();
        DeleteAndClear(mPhysicsEngine);
    }
    DeleteAndClear(mGraphicsEngine);
    DeleteAndClear(mResourceLoader);

    Singleton<PhysicsMeshManager>::Get();
    Singleton<PhysicsMeshManager>::Destroy();

    DeleteAndClear(mPerFrameUpdateList);
    DeleteAndClear(mDatabaseArchive);
    // Kept until the other subsystems are gone, since any of them may call GetOptions; a call
    // after this line would load a new set from the files.
    DeleteAndClear(mOptions);

    // Must stay ahead of CloseLogFiles to reach the log; the steps after it can no longer write
    // there.
    Log(kLogNormal, "Engine shut down successfully.");
    CloseLogFiles();

    // The engine owns the registered callbacks. Clearing the map after the deletes keeps a second
    // Shutdown from deleting them again.
    for (auto& entry : mChunkCallbacks)
    {
        delete entry.second;
    }
    mChunkCallbacks.clear();

    Singleton<CPUCoreDetector>::Get();
    Singleton<CPUCoreDetector>::Destroy();
}

void Engine::WritePerformanceStatsFile()
{
    // With no world or no recorded region there is nothing to write and the tracker is left
    // untouched. A world without a file name writes no file either, but its figures are still
    // dropped by the Reset at the end.
    if (mWorld == nullptr || mPerfTracker.GetRegionCount() == 0)
    {
        return;
    }
    const std::string& mapName = mWorld->GetFileName();
    if (!mapName.empty())
    {
        const std::string folder = mBaseUserPath + "/PerfStats";
        // The result is ignored because the folder normally exists after the first run. mkdir
        // makes one level only, so the base user path must be there already.
        mkdir(folder.c_str(), 0777);
        const std::string baseName = GetFileBaseName(mapName);
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char date[16];
        char time[16];
        // Both formats give eight characters and a terminator, well within the 16 bytes. Dashes
        // separate the time because the text becomes part of a file name.
        std::strftime(date, sizeof date, "%m-%d-%y", &local);
        std::strftime(time, sizeof time, "%H-%M-%S", &local);
        char fileName[256];
        std::snprintf(fileName, sizeof fileName, "%s/PerfStats/%s_%s_%s_%s.csv", mBaseUserPath.c_str(),
                      baseName.c_str(), GetVersion(), date, time);
        mPerfTracker.WriteToFile(fileName);
    }
    mPerfTracker.Reset();
}

// The three SetAsNetwork methods set the manager, the shim and both flags together so that they
// agree. They shut nothing down: the manager of the previous role keeps its state until
// ShutdownNetwork.
void Engine::SetAsNetworkStub()
{
    mConnectionManager = mStubConnectionManager;
    mNetworkShim = mStubNetworkShim;
    mNetworkEnabled = false;
    mDedicatedServer = false;
}

void Engine::SetAsNetworkClient()
{
    mConnectionManager = mClientConnectionManager;
    mNetworkShim = mClientNetworkShim;
    mNetworkEnabled = true;
    mDedicatedServer = false;
}

void Engine::SetAsNetworkServer(bool dedicated)
{
    mConnectionManager = mServerConnectionManager;
    mNetworkShim = mServerNetworkShim;
    mNetworkEnabled = true;
    mDedicatedServer = dedicated;
}

void Engine::ShutdownNetwork()
{
    // All three are shut down, not just the current one, because a change of role leaves the
    // earlier manager as it was.
    for (ConnectionManager* manager :
         {mClientConnectionManager, mServerConnectionManager, mStubConnectionManager})
    {
        if (manager != nullptr)
        {
            manager->Shutdown();
        }
    }
    SetAsNetworkStub();
}

bool Engine::IsNetworkClient() const
{
    // After Shutdown both pointers are null and would compare equal, so without the first test the
    // engine would report itself as a client. IsNetworkServer needs the same test.
    return mConnectionManager != nullptr && mConnectionManager == mClientConnectionManager;
}

bool Engine::IsNetworkServer() const
{
    return mConnectionManager != nullptr && mConnectionManager == mServerConnectionManager;
}

void Engine::AddWidget(DisplayWidget* widget)
{
    mDisplay.AddWidget(widget);
}

void Engine::RemoveWidget(DisplayWidget* widget)
{
    mDisplay.RemoveWidget(widget);
}

void Engine::ShowProfiler(bool show)
{
    // Measuring is switched even when there is no display, so a run without a window can still
    // collect figures for DumpProfiler. IsProfilerShown reports only the display and stays false
    // there.
    Profile::Enable(show);
    if (mProfileDisplay != nullptr)
    {
        mProfileDisplay->SetShown(show);
    }
}

void Engine::DumpProfiler()
{
    Profile::DumpToFile(mBaseUserPath + "/Profile.xml");
}

void Engine::UpdatePerfTracker(const WorldVec3& location, int frameMilliseconds)
{
    // Samples are taken only while mPerfStats is set; otherwise the tracker stays empty and
    // UnloadWorld writes no file. The frame time must not be negative, as the cast would make it
    // huge.
    if (mPerfStats)
    {
        mPerfTracker.Update(location, static_cast<unsigned int>(frameMilliseconds));
    }
}

bool Engine::IsProfilerShown() const
{
    return mProfileDisplay != nullptr && mProfileDisplay->IsShown();
}

void Engine::ShowRenderDebugger(bool show)
{
    if (mRenderDebugger != nullptr)
    {
        mRenderDebugger->SetShown(show);
    }
}

bool Engine::IsRenderDebuggerShown() const
{
    return mRenderDebugger != nullptr && mRenderDebugger->IsShown();
}

void Engine::ShowNetworkDisplay(bool show)
{
    if (mNetworkStatisticsDisplay != nullptr)
    {
        // The mode is set along with the visibility, so hiding the display also puts it back to
        // mode 0.
        mNetworkStatisticsDisplay->SetDisplayMode(show ? 1 : 0);
        mNetworkStatisticsDisplay->SetShown(show);
    }
}

void Engine::ImplantStatisticRunGameInfo(unsigned int difficulty, unsigned int playerLevel)
{
    mGameInfo.SetDifficulty(difficulty);
    mGameInfo.SetPlayerLevel(playerLevel);
    // The count is fixed at one player, whatever the network role.
    mGameInfo.SetNumOfPlayers(1);
}

} // namespace GAME
