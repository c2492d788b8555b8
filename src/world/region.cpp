#include "world/region.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/engine.h"
#include "engine/math/frustum.h"
#include "engine/math/ray.h"
#include "engine/uncategorisedlog.h"
#include "engine/worldcoords.h"
#include "engine/worldvec3.h"
#include "fx/fogofwar.h"
#include "fx/fowmanager.h"
#include "io/binarywriter.h"
#include "io/filesource.h"
#include "io/filesystem.h"
#include "nav/navmanager.h"
#include "net/networkcontrollerbase.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsscene.h"
#include "render/skybox.h"
#include "world/editortempfolder.h"
#include "world/level.h"
#include "world/levelloadingthread.h"
#include "world/portal.h"
#include "world/world.h"
#include "world/zonemanager.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>

namespace GAME
{

Region::Region(World* world, int index, const std::string& name, const ABBox& box, const IntVec3& offset,
               const RegionId& id, unsigned mapFileOffset, unsigned mapFileSize)
    : mWorld(world), mId(id), mMapFileOffset(mapFileOffset), mMapFileSize(mapFileSize), mWorldIndex(index),
      mOffsetFromWorld(offset), mName(name)
{
    TakeBox(box);
    if (mId.IsInvalid())
    {
        mId.CreateUnique();
    }
    if (mWorld != nullptr)
    {
        mWorld->RegisterRegionId(mId, mWorldIndex);
    }
}

Region::Region(const ABBox& box)
{
    TakeBox(box);
    mId.CreateUnique();
    // A stand-alone region always has its level: an empty space the size of its box.
    mLevel = new Level(this);
    mLevel.load()->NewSpace(Vec2(mBoundingBox.halfExtents.x, mBoundingBox.halfExtents.z));
    mLevel.load()->PostLoad(false);
}

Region::~Region()
{
    WaitForLoadingToFinish();
    DestroyLevel();
    delete mSavedStateWriter;
    SaveFOW();
    DestroySkybox();
    delete mSecondFogOfWar;
    ReleaseTexture(mMinimapImage);
    ReleaseTexture(mIcon);
}

ABBox Region::GetStaticBoundingBox() const
{
    // A level being read or torn down writes its box: a busy region gives its own box, as it
    // gives no level, and a lock a load holds is not waited for.
    if (mLevelLoading || mUnloading || !mLevelLock.TryToEnter())
    {
        return mBoundingBox;
    }
    const Level* level = mLevelLoading ? nullptr : mLevel.load();
    const ABBox box = level != nullptr ? level->GetStaticBoundingBox() : mBoundingBox;
    mLevelLock.Exit();
    return box;
}

void Region::UpdateBoundingBox()
{
    if (mLevel != nullptr)
    {
        TakeBox(mLevel.load()->GetBoundingBox());
    }
}

void Region::TakeBox(const ABBox& box)
{
    const Vec3& c = box.center;
    const Vec3& h = box.halfExtents;
    ABBox fitted;
    if (!FitBox(box, fitted))
    {
        LogRelease(kLogError,
                   "Region %s: the box (%g, %g, %g) +- (%g, %g, %g) is no box within %g of the region's "
                   "origin; the region keeps its box",
                   mName.c_str(), double(c.x), double(c.y), double(c.z), double(h.x), double(h.y),
                   double(h.z), double(kMaxCoordinate));
        return;
    }
    if (!(fitted.center == c && fitted.halfExtents == h))
    {
        const Vec3& fc = fitted.center;
        const Vec3& fh = fitted.halfExtents;
        LogRelease(kLogWarning,
                   "Region %s: the box (%g, %g, %g) +- (%g, %g, %g) reaches past %g of the region's origin; "
                   "it is held to (%g, %g, %g) +- (%g, %g, %g)",
                   mName.c_str(), double(c.x), double(c.y), double(c.z), double(h.x), double(h.y),
                   double(h.z), double(kMaxCoordinate), double(fc.x), double(fc.y), double(fc.z),
                   double(fh.x), double(fh.y), double(fh.z));
    }
    mBoundingBox = fitted;
}

Level* Region::GetLevel(bool peek)
{
    if (mLevelLoading || mUnloading)
    {
        return nullptr;
    }
    CriticalSectionLock lock(mLevelLock);
    if (!peek)
    {
        mFramesNotUpdated = 0;
    }
    return mLevel;
}

bool Region::IsUpdating() const
{
    return gEngine != nullptr && mLastUpdateFrame == gEngine->GetFrameCount();
}

bool Region::IsUnderground()
{
    Level* level = GuaranteedGetLevel(false);
    return level != nullptr && level->IsUnderground();
}

Color Region::GetTintColor() const
{
    const ZoneManager::ZoneData* zone = ZoneManager::Get()->GetZoneData(mZoneRecord);
    if (zone == nullptr)
    {
        return Color(0.0f, 0.0f, 0.0f, 1.0f);
    }
    return Color(zone->color[0], zone->color[1], zone->color[2], 1.0f);
}

void Region::PrepareUnload(bool random)
{
    mFramesNotUpdated = random ? unsigned(Rand() % 600) : 599u;
}

void Region::UpdateUsage(Region*)
{
    if (IsLevelLoaded())
    {
        ++mFramesNotUpdated;
    }
    const unsigned limit = unsigned(mWorldIndex * 7 % 23 + 600);
    if (mFramesNotUpdated > limit && mLevelLock.TryToEnter())
    {
        UnloadLevel(true, false);
        mLevelLock.Exit();
    }
}

namespace
{

// The engine keeps a level's state across unloads: a server or an engine without network,
// outside the editor.
bool KeepsLevelState()
{
    return gEngine != nullptr && (gEngine->IsNetworkServer() || !gEngine->IsNetworkEnabled()) &&
           !gEngine->IsEditorMode();
}

} // namespace

void Region::UnloadLevel(bool saveState, bool discardSavedState)
{
    CriticalSectionLock lock(mLevelLock);
    if (mLevel == nullptr)
    {
        return;
    }
    LogUncategorised(kLogNormal, "Unloading level %s", mName.c_str());
    // From here until the level is gone, whatever the unload calls finds no level to work on.
    mUnloading = true;
    if (discardSavedState)
    {
        mSavedState = false;
        delete mSavedStateWriter;
        mSavedStateWriter = nullptr;
    }
    mLevel.load()->UnloadEntities();
    if (saveState)
    {
        if (IsEngineInEditorMode())
        {
            // A copy that could not be made leaves no older one in its place: that one lacks what
            // the level gained since, which may have been saved to its file, and a save of what
            // the next load read from it would write over the file.
            mSavedState = SaveTempLevel();
        }
        else if (KeepsLevelState())
        {
            // A failed save keeps nothing: the next load then reads the level as stored
            // rather than dropping its entities for state that was never written.
            mSavedState = SaveLevelState();
        }
    }
    DestroyLevel();
    mUnloading = false;
    SaveFOW();
    DestroySkybox();
}

bool Region::SaveLevelState()
{
    delete mSavedStateWriter;
    mSavedStateWriter = nullptr;
    // A level unloaded in place, or part way through its unload, holds only part of its entities,
    // or none: its state would stand for the whole at the next load, which leaves out every entity
    // of the file whose state the saved game keeps.
    if (mLevel != nullptr && (!mLevel.load()->IsLoaded() || mLevel.load()->IsUnloading()))
    {
        LogUncategorised(kLogWarning, "Level %s no longer holds what it loaded; its state is not saved",
                         mName.c_str());
        return false;
    }
    if (mLevel != nullptr)
    {
        auto* writer = new BinaryWriter(1024);
        if (mLevel.load()->SaveState(writer) && !writer->HasFailed())
        {
            mSavedStateWriter = writer;
            LogUncategorised(kLogNormal, "Saved level state %s, %u bytes", mName.c_str(),
                             writer->GetLength());
            return true;
        }
        delete writer;
    }
    LogUncategorised(kLogWarning, "Error saving level state %s", mName.c_str());
    return false;
}

std::string Region::GetTempLevelFileName() const
{
    const std::string folder = EditorTempFolder::Get();
    if (folder.empty())
    {
        return std::string();
    }
    const size_t slash = mName.find_last_of("/\\");
    const std::string last = slash == std::string::npos ? mName : mName.substr(slash + 1);
    // The region's address keeps two regions of one name apart.
    char address[32];
    std::snprintf(address, sizeof address, "%08" PRIxPTR, reinterpret_cast<uintptr_t>(this));
    return folder + address + last;
}

bool Region::SaveTempLevel()
{
    if (mLevel == nullptr)
    {
        return true;
    }
    // A level unloaded in place (World::UnloadAllRegions), or part way through its unload, holds
    // nothing or only part of its file: as its copy it would stand for the file at the next load,
    // and a save would write it over the file.
    if (!mLevel.load()->IsLoaded() || mLevel.load()->IsUnloading())
    {
        return false;
    }
    // Never the level's own file: without the private folder there is no temporary name.
    const std::string name = GetTempLevelFileName();
    // The copy there is this region's own, from its last unload: the level read back from it did
    // not read it by name, and would weigh it as another's file, refusing every removed or moved
    // entity, and the next load would then read the level's file without the edits. It is moved
    // aside for the save, and back when the save fails, so that a failed save keeps the edits
    // the copy already holds.
    std::error_code error;
    const std::string aside = name + ".previous";
    bool movedAside = false;
    if (!name.empty() && std::filesystem::exists(name, error))
    {
        std::filesystem::rename(name, aside, error);
        movedAside = !error;
    }
    if (name.empty() || !mLevel.load()->Save(name.c_str(), false))
    {
        if (movedAside)
        {
            std::filesystem::rename(aside, name, error);
        }
        LogUncategorised(kLogWarning, "Error saving temp level %s", mName.c_str());
        return false;
    }
    if (movedAside)
    {
        std::filesystem::remove(aside, error);
    }
    mTempLevelLeftOut = mLevel.load()->GetLeftOut();
    return true;
}

std::string Region::GetLoadFileName() const
{
    if (IsEngineInEditorMode() && mSavedState)
    {
        const std::string temp = GetTempLevelFileName();
        if (!temp.empty())
        {
            return temp;
        }
    }
    return mName;
}

void Region::WaitForLoadingToFinish() const
{
    while (mQueuedForLoad.load(std::memory_order_acquire))
    {
        std::this_thread::yield();
    }
}

void Region::BackgroundLoadLevel(bool renderData)
{
    // The flags first: while a load runs, the level belongs to the loading thread.
    if (mLevelLoading || mRenderDataLoading ||
        (mLevel != nullptr && (!renderData || mLevel.load()->HasLoadedRenderData())))
    {
        return;
    }
    if (mLevel != nullptr)
    {
        mRenderDataLoading = true;
    }
    else
    {
        mLevelLoading = true;
    }
    LogUncategorised(kLogNormal,
                     renderData ? "Queuing load of render data for region %s"
                                : "Queuing load of level data for region %s",
                     mName.c_str());
    LevelLoadingThread::Get()->QueueLevelLoad(this, renderData);
}

bool Region::LoadLevel(bool renderData, bool flag)
{
    // A level that exists is enough, even while a background load still reads it: waiting for
    // the loading thread here would stall the frame. Until that load ends the level shows as
    // absent, and a level read in the background is finished by the world's post-load pass.
    if (mLevel != nullptr && (!renderData || HasFinishedLevelWithRenderData()))
    {
        return true;
    }
    if (mLevel != nullptr)
    {
        mRenderDataLoading = true;
        LogUncategorised(kLogNotice, "^gForcing load of level %s render data in main thread.", mName.c_str());
    }
    else
    {
        mLevelLoading = true;
        LogUncategorised(kLogNotice, "Forcing load of level %s in main thread.", mName.c_str());
    }
    if (InternalLoadLevel(renderData, flag))
    {
        PostLoadLevel(false);
        return true;
    }
    // A background load of the same region that finished first leaves nothing to do here.
    if (mLevel != nullptr && !mLevelLoading && (!renderData || HasFinishedLevelWithRenderData()))
    {
        return true;
    }
    LogUncategorised(kLogError, "Internal Load Level failed on %s.", mName.c_str());
    return false;
}

bool Region::HasFinishedLevelWithRenderData() const
{
    // The loading thread discards a level it could not read, and does so holding this lock: a
    // level seen outside it may be freed while it is asked. A thread holding the lock is at work
    // on this region, so its render data is not ready either.
    if (!mLevelLock.TryToEnter())
    {
        return false;
    }
    const Level* level = mLevel;
    const bool ready = level != nullptr && !mLevelLoading && level->HasLoadedRenderData();
    mLevelLock.Exit();
    return ready;
}

bool Region::InternalLoadLevel(bool renderData, bool flag)
{
    CriticalSectionLock lock(mLevelLock);
    if (mLevel != nullptr && (!renderData || mLevel.load()->HasLoadedRenderData()))
    {
        mLevelLoading = false;
        mRenderDataLoading = false;
        return false;
    }
    if (mLevel == nullptr)
    {
        // A render-data request queued before the level was unloaded arrives here without the
        // loading flag; the frame must not take the new level until it has loaded.
        mLevelLoading = true;
        mLevel = new Level(this);
        if (mWorld != nullptr)
        {
            mWorld->AddRegionToPostLoadList(this);
        }
        bool loaded = false;
        if (mMapFileOffset != 0)
        {
            LoadMinimapFromMapFile();
            loaded = LoadLevelFromMapFile();
            if (!loaded)
            {
                LogUncategorised(kLogError, "Couldn't load %s", mName.c_str());
            }
        }
        else
        {
            loaded = LoadLevelFile(flag);
            if (!loaded)
            {
                LogUncategorised(kLogError, "Couldn't load %s\n", mName.c_str());
            }
        }
        if (!loaded)
        {
            DestroyLevel();
            mLevelLoading = false;
            mRenderDataLoading = false;
            return false;
        }
        // The box is taken on the main thread once the level is posted (World::SetRegionLoaded):
        // the frame reads every region's box without this lock.
        mFramesNotUpdated = 0;
        if (mSavedState && KeepsLevelState() && mSavedStateWriter != nullptr)
        {
            mLevel.load()->RestoreState(mSavedStateWriter->GetBuffer(), mSavedStateWriter->GetLength());
            delete mSavedStateWriter;
            mSavedStateWriter = nullptr;
        }
        mLevel.load()->CreatePhysics();
        mLevelLoading = false;
        if (mLevel.load()->GetNavigationData() != nullptr)
        {
            Singleton<NavManager>::Get()->AddData(this);
        }
    }
    if (renderData)
    {
        CreateSkybox();
        mLevel.load()->LoadRenderData();
    }
    mRenderDataLoading = false;
    return true;
}

bool Region::LoadLevelFile(bool flag)
{
    const std::string name = GetLoadFileName();
    if (name == mName)
    {
        return mLevel.load()->Load(name.c_str(), mSavedState, flag);
    }
    // The editor's temporary copy lies outside the game's data folders: read it directly.
    std::ifstream in(name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
    {
        return false;
    }
    if (bytes.empty() || !mLevel.load()->Load(bytes.data(), int(bytes.size()), mSavedState, flag))
    {
        return false;
    }
    mLevel.load()->SetLeftOut(mTempLevelLeftOut);
    return true;
}

bool Region::LoadLevelFromMapFile()
{
    File* file = mWorld != nullptr ? mWorld->LockMapFile() : nullptr;
    if (file == nullptr)
    {
        return false;
    }
    std::vector<uint8_t> bytes;
    const uint64_t end = uint64_t(mMapFileOffset) + mMapFileSize;
    const void* range =
        mMapFileSize != 0 && end <= file->GetLength() ? file->Lock(mMapFileOffset, mMapFileSize) : nullptr;
    if (range != nullptr)
    {
        bytes.assign(static_cast<const uint8_t*>(range), static_cast<const uint8_t*>(range) + mMapFileSize);
        // The range goes before the world's lock: the next holder may lock the file at once.
        file->Unlock();
    }
    mWorld->UnlockMapFile();
    if (range == nullptr)
    {
        LogRelease(kLogError, "Map file %s: the level of %s lies at %u, %u bytes, outside its %u bytes.",
                   mWorld->GetFileName().c_str(), mName.c_str(), mMapFileOffset, mMapFileSize,
                   file->GetLength());
        return false;
    }
    LogUncategorised(kLogNormal, "Begin Loading Level %s", mName.c_str());
    LogUncategorised(kLogNormal, "After Lock For Level %s", mName.c_str());
    const bool loaded = mLevel.load()->Load(bytes.data(), int(bytes.size()), mSavedState, false);
    LogUncategorised(kLogNormal, "After Load For Level %s", mName.c_str());
    bytes.clear();
    LogUncategorised(kLogNormal, "End Loading Level %s", mName.c_str());
    mLoadedFromMapFile = true;
    return loaded;
}

void Region::CreateSkybox()
{
    if (!mSkyboxCreated && !mSkyboxRecord.empty())
    {
        mSkybox = std::make_unique<Skybox>(mSkyboxRecord);
    }
    mSkyboxCreated = true;
}

void Region::SetZoneRecord(const std::string& record)
{
    mZoneRecord = record;
    NormalizeFileName(mZoneRecord);
}

void Region::SetShrineRecord(const std::string& record)
{
    mShrineRecord = record;
    NormalizeFileName(mShrineRecord);
}

void Region::SetSkyboxRecord(const std::string& record)
{
    mSkyboxRecord = record;
    RecreateSkybox();
}

void Region::RecreateSkybox()
{
    DestroySkybox();
    CreateSkybox();
}

void Region::DestroySkybox()
{
    mSkybox.reset();
    mSkyboxCreated = false;
}

void Region::DestroyLevel()
{
    CriticalSectionLock lock(mLevelLock);
    if (mLevel != nullptr)
    {
        mLevel.load()->DestroyPhysics();
        mLevel.load()->Unload(false);
        delete mLevel;
        mLevel = nullptr;
        if (mWorld != nullptr)
        {
            mWorld->RemoveRegionFromPostLoadList(this);
        }
    }
    if (mWorld != nullptr)
    {
        mWorld->SetRegionLoaded(this, false);
    }
}

bool Region::PostLoadLevel(bool incremental)
{
    if (mLevel == nullptr || mLevelLoading)
    {
        return false;
    }
    if (mLevel.load()->GetPostLoadCalled())
    {
        return true;
    }
    if (!mLevel.load()->PostLoad(incremental))
    {
        return false;
    }
    if (mWorld != nullptr)
    {
        mWorld->SetRegionLoaded(this, true);
    }
    else
    {
        UpdateBoundingBox();
        LogUncategorised(kLogError, "Region::PostLoadLevel failed because of invalid world.");
    }
    return true;
}

void Region::PostLoadEntities()
{
    if (mLevel != nullptr)
    {
        mLevel.load()->PostLoadEntities();
    }
}

void Region::DestroyLevelEntities()
{
    CriticalSectionLock lock(mLevelLock);
    if (mLevel != nullptr)
    {
        mLevel.load()->DestroyAllEntities(-1);
    }
}

void Region::PreLoad(bool renderData, bool all)
{
    if (mLevel != nullptr && !mLevelLoading)
    {
        mLevel.load()->PreLoad(renderData && mLevel.load()->HasLoadedRenderData(), all);
    }
}

void Region::PreLoadFrustums(const Frustum* frusta, unsigned count, bool all)
{
    if (mLevel != nullptr && !mLevelLoading)
    {
        mLevel.load()->PreLoadFrustums(frusta, count, all);
    }
}

void Region::PreDeviceReset()
{
    CriticalSectionLock lock(mLevelLock);
    ReleaseTexture(mMinimapImage);
    if (mLevel != nullptr)
    {
        mLevel.load()->PreDeviceReset();
    }
    ReleaseTexture(mIcon);
    for (FogOfWar* fog : {mFogOfWar, mSecondFogOfWar})
    {
        if (fog != nullptr)
        {
            fog->DestroyTexture();
        }
    }
}

void Region::PostDeviceReset()
{
    CriticalSectionLock lock(mLevelLock);
    if (mLevel != nullptr)
    {
        mLevel.load()->PostDeviceReset();
        if (mMinimapImage == nullptr)
        {
            LoadMinimapFromMapFile();
        }
    }
    for (FogOfWar* fog : {mFogOfWar, mSecondFogOfWar})
    {
        if (fog != nullptr && fog->GetData() != nullptr)
        {
            fog->CreateTexture();
        }
    }
    if (!mIconData.empty())
    {
        MakeImageTexture(mIconData.data(), unsigned(mIconData.size()), mIcon);
    }
}

bool Region::IsValidBox(const ABBox& box)
{
    // In doubles, so that the sum neither overflows nor rounds into the bound; not a number fails
    // every comparison.
    for (int axis = 0; axis < 3; ++axis)
    {
        const float h = box.halfExtents[axis];
        if (!(h >= 0.0f && double(std::fabs(box.center[axis])) + double(h) <= double(kMaxCoordinate)))
        {
            return false;
        }
    }
    return true;
}

bool Region::FitBox(const ABBox& box, ABBox& fitted)
{
    ABBox result;
    for (int axis = 0; axis < 3; ++axis)
    {
        const double c = box.center[axis];
        const double h = box.halfExtents[axis];
        // An infinite centre and half extent give no number here; a box far outside, no range.
        const double lo = std::max(c - h, -double(kMaxCoordinate));
        const double hi = std::min(c + h, double(kMaxCoordinate));
        if (!(h >= 0.0) || std::isnan(lo) || std::isnan(hi) || !(lo <= hi))
        {
            return false;
        }
        result.center[axis] = float(lo * 0.5 + hi * 0.5);
        result.halfExtents[axis] = float(hi * 0.5 - lo * 0.5);
    }
    // Rounded to floats, a box touching the bound may pass it by a unit in the last place.
    for (int axis = 0; axis < 3 && !IsValidBox(result); ++axis)
    {
        float& h = result.halfExtents[axis];
        while (double(std::fabs(result.center[axis])) + double(h) > double(kMaxCoordinate))
        {
            h = std::nextafter(h, 0.0f);
        }
    }
    fitted = result;
    return true;
}

bool Region::IsValidPosition(const Vec3& position)
{
    // Not a number fails every comparison.
    return std::fabs(position.x) <= kMaxCoordinate && std::fabs(position.y) <= kMaxCoordinate &&
           std::fabs(position.z) <= kMaxCoordinate;
}

bool Region::IsValidCoords(const Coords& coords)
{
    return IsValidPosition(coords.xAxis) && IsValidPosition(coords.yAxis) && IsValidPosition(coords.zAxis) &&
           IsValidPosition(coords.origin);
}

FogOfWar* Region::NewFogOfWar() const
{
    // A box no reader would take sizes no grid: the region then has no fog of war.
    if (!IsValidBox(mBoundingBox))
    {
        return nullptr;
    }
    auto* fog = new FogOfWar;
    fog->Initialize(int(mBoundingBox.halfExtents.x * 2.0f), int(mBoundingBox.halfExtents.z * 2.0f));
    // A grid the fog refuses to make is no fog either.
    if (fog->GetData() == nullptr)
    {
        delete fog;
        return nullptr;
    }
    return fog;
}

void Region::ReloadGenerationDependentData()
{
    // Under the lock: the loading thread may be building this ground's render data.
    CriticalSectionLock lock(mLevelLock);
    if (mLevel != nullptr)
    {
        mLevel.load()->ReloadGenerationDependentData();
    }
}

void Region::LoadFOW()
{
    CriticalSectionLock lock(mFogLock);
    if (mFogOfWar != nullptr)
    {
        return;
    }
    auto* stored = new FogOfWar;
    if (mWorld != nullptr && mWorld->GetFOWManager().Retrieve(mName, *stored))
    {
        mFogOfWar = stored;
        return;
    }
    delete stored;
    mFogOfWar = NewFogOfWar();
}

void Region::SaveFOW()
{
    CriticalSectionLock lock(mFogLock);
    if (mFogOfWar == nullptr)
    {
        return;
    }
    // A stand-alone region has no store to keep its fog in.
    if (mWorld != nullptr)
    {
        mFogOfWar->Write(mName, mWorld->GetFOWManager());
    }
    delete mFogOfWar;
    mFogOfWar = nullptr;
}

FogOfWar* Region::GetFogOfWar(bool second)
{
    if (second)
    {
        if (mSecondFogOfWar == nullptr)
        {
            mSecondFogOfWar = NewFogOfWar();
        }
        return mSecondFogOfWar;
    }
    CriticalSectionLock lock(mFogLock);
    LoadFOW();
    return mFogOfWar;
}

bool Region::IsInFog(const WorldVec3& position)
{
    FogOfWar* fog = GetFogOfWar(false);
    return fog == nullptr || fog->IsInFog(GetRelativePosition(position));
}

void Region::UnloadFOW()
{
    SaveFOW();
}

void Region::Update(int deltaTime)
{
    Frustum enclosing;
    GetEnclosingFrustum(enclosing);
    if (IsUpdating())
    {
        return;
    }
    BackgroundLoadLevel(true);
    PreLoad(true, false);
    mFramesNotUpdated = 0;
    if (!IsLevelLoaded() || !mLevel.load()->HasLoadedRenderData())
    {
        LoadLevel(true, false);
    }
    if (IsLevelUpdatable())
    {
        mLevel.load()->Update(deltaTime, &enclosing, 1);
    }
    mLastUpdateFrame = gEngine != nullptr ? gEngine->GetFrameCount() : 0;
}

Level* Region::GuaranteedGetLevel(bool renderData)
{
    LoadLevel(renderData, false);
    mFramesNotUpdated = 0;
    return GetLevel(false);
}

bool Region::IsLevelUpdatable() const
{
    // The loading thread may be building the ground's render data, which the ground's update
    // reads: the level waits for the frame after.
    return IsLevelLoaded() && !mRenderDataLoading;
}

bool Region::IsLevelLoaded() const
{
    // The loading flag is read before the level: the loading thread raises it before it
    // publishes a level it may yet discard.
    if (mWorld != nullptr && mLevelLoading)
    {
        return false;
    }
    const Level* level = mLevel;
    return level != nullptr && level->GetPostLoadCalled();
}

void Region::SetLevel(Level* level)
{
    if (level == mLevel)
    {
        return;
    }
    DestroyLevel();
    {
        CriticalSectionLock lock(mLevelLock);
        mLevel = level;
    }
    if (mLevel != nullptr)
    {
        // The world takes the level's box for the region as it lists it.
        if (mWorld != nullptr)
        {
            mWorld->SetRegionLoaded(this, true);
        }
        else
        {
            UpdateBoundingBox();
        }
    }
    mId = RegionId();
    mId.CreateUnique();
    if (mWorld != nullptr)
    {
        mWorld->RegisterRegionId(mId, mWorldIndex);
    }
}

void Region::Update(int deltaTime, const Frustum* frusta, unsigned count, bool preload, bool update,
                    bool backgroundRenderData, bool requireRenderData)
{
    const unsigned frame = gEngine != nullptr ? gEngine->GetFrameCount() : 0;
    if (mLastUpdateFrame == frame)
    {
        return;
    }
    if (preload)
    {
        BackgroundLoadLevel(backgroundRenderData);
        PreLoad(backgroundRenderData, false);
        mFramesNotUpdated = 0;
    }
    if (!update)
    {
        return;
    }
    if (!IsLevelLoaded() || (requireRenderData && !mLevel.load()->HasLoadedRenderData()))
    {
        LoadLevel(requireRenderData, false);
    }
    if (IsLevelUpdatable())
    {
        mLevel.load()->Update(deltaTime, frusta, count);
    }
    mLastUpdateFrame = frame;
}

bool Region::AddEntity(Entity* entity, const WorldCoords& coords, bool skipNetworkNotify,
                       bool callOnAddToWorld)
{
    if (entity == nullptr || coords.GetRegion() != this)
    {
        return false;
    }
    bool added = false;
    Level* level = nullptr;
    if (!IsLevelLoaded() && entity->DeleteOnEnteringUnloadedLevel())
    {
        ObjectManager::Get()->DestroyObjectEx(entity, nullptr, 0);
        if (gEngine != nullptr)
        {
            gEngine->Log(
                kLogError, gLogEngine,
                "Entity (%s, id: %d) could not be added to the world because it's level is not loaded.",
                entity->GetObjectName(), int(entity->GetObjectId()));
        }
    }
    else
    {
        level = GuaranteedGetLevel(false);
    }
    if (level != nullptr && level->AddEntity(entity, coords.GetRegionCoords()))
    {
        if (callOnAddToWorld)
        {
            entity->OnAddToWorld();
        }
        entity->Update(0);
        added = true;
    }
    if (!entity->IsInWorld())
    {
        if (gEngine != nullptr)
        {
            gEngine->Log(kLogWarning, gLogEngine,
                         "Entity (%s, id: %d) not in world after World::AddEntity() processing.",
                         entity->GetObjectName(), int(entity->GetObjectId()));
        }
        return false;
    }
    if (!skipNetworkNotify && gEngine != nullptr)
    {
        if (NetworkControllerBase* controller = gEngine->GetNetworkController())
        {
            controller->OnEntityAdded(entity, added);
        }
    }
    return added;
}

void Region::RemoveEntity(Entity* entity, bool leavingWorld)
{
    if (entity == nullptr)
    {
        return;
    }
    if (IsLevelLoaded())
    {
        // The level itself, not GetLevel: an entity leaving from inside the level's unload is
        // still in it.
        Level* level = nullptr;
        {
            CriticalSectionLock lock(mLevelLock);
            mFramesNotUpdated = 0;
            level = mLevel;
        }
        if (level != nullptr)
        {
            level->RemoveEntity(entity, leavingWorld);
            return;
        }
    }
    WorldCoords coords = entity->GetCoords();
    coords.origin.region = nullptr;
    entity->SetCoords(coords);
}

void Region::AddToScene(GraphicsScene& scene, const Coords&, const Frustum& frustum,
                        const WorldFrustum* worldFrustum)
{
    if ((mLevelLoading || mRenderDataLoading) && mQueuedForLoad)
    {
        return;
    }
    if (mSkybox != nullptr && scene.GetSceneType() == GraphicsScene::kSceneMain &&
        scene.GetRenderer().GetCameraTarget().region == this)
    {
        // The sky stays centred on the eye and never turns with it.
        Coords atCamera;
        atCamera.origin = scene.GetCamera().GetCoords().origin;
        mSkybox->AddToScene(scene.GetCameraRegion(), atCamera, scene);
    }
    if (mLevelLoading)
    {
        return;
    }
    Level* level = nullptr;
    {
        CriticalSectionLock lock(mLevelLock);
        level = mLevel;
    }
    if (level != nullptr)
    {
        level->AddToScene(scene, frustum, worldFrustum);
    }
}

Coords Region::GetRelativeTransformation(const Region* other) const
{
    Coords r;
    if (other != nullptr)
    {
        r.origin = OffsetDifference(mOffsetFromWorld, other->mOffsetFromWorld);
    }
    return r;
}

Vec3 Region::GetRelativePosition(const WorldVec3& p) const
{
    if (p.region == nullptr)
    {
        return Vec3();
    }
    return p.position + OffsetDifference(p.region->mOffsetFromWorld, mOffsetFromWorld);
}

void Region::GetEnclosingFrustum(Frustum& out) const
{
    const Vec3& c = mBoundingBox.center;
    const Vec3& h = mBoundingBox.halfExtents;
    out.numPlanes = 6;
    out.planes[0] = Plane(Vec3(1, 0, 0), -(c.x - h.x));
    out.planes[1] = Plane(Vec3(-1, 0, 0), c.x + h.x);
    out.planes[2] = Plane(Vec3(0, 1, 0), -(c.y - h.y));
    out.planes[3] = Plane(Vec3(0, -1, 0), c.y + h.y);
    out.planes[4] = Plane(Vec3(0, 0, 1), -(c.z - h.z));
    out.planes[5] = Plane(Vec3(0, 0, -1), c.z + h.z);
}

Portal* Region::CreatePortal()
{
    Portal* portal = new Portal();
    portal->SetRegion(this);
    mPortals.push_back(portal);
    return portal;
}

void Region::DestroyPortal(Portal* portal)
{
    const auto it = std::find(mPortals.begin(), mPortals.end(), portal);
    if (it != mPortals.end())
    {
        mPortals.erase(it);
    }
    delete portal;
}

Portal* Region::GetPortal(int index) const
{
    if (index < 0 || index >= GetNumPortals())
    {
        return nullptr;
    }
    return mPortals[static_cast<size_t>(index)];
}

Portal* Region::GetPortal(const UniqueId& id) const
{
    const auto found =
        std::find_if(mPortals.begin(), mPortals.end(),
                     [&id](const Portal* portal) { return portal != nullptr && portal->GetId() == id; });
    return found != mPortals.end() ? *found : nullptr;
}

Portal* Region::TraceSegmentAgainstPortals(const Ray& ray, float& distance, bool ignoreFacing) const
{
    Portal* found = nullptr;
    for (Portal* portal : mPortals)
    {
        if (portal == nullptr || !portal->GetIsOpen())
        {
            continue;
        }
        const float d = portal->GetIntersection(ray, ignoreFacing);
        if (d < distance)
        {
            distance = d;
            found = portal;
        }
    }
    return found;
}

void Region::BuildRegionConnectivity(const mem::vector<Region*>& all)
{
    for (Region* other : all)
    {
        if (other == nullptr || other == this)
        {
            continue;
        }
        const Vec3 otherCenter =
            other->mBoundingBox.center + OffsetDifference(other->mOffsetFromWorld, mOffsetFromWorld);
        bool near = true;
        for (int i = 0; i < 3; ++i)
        {
            const float gap = std::fabs(mBoundingBox.center[i] - otherCenter[i]);
            if (!(gap <= mBoundingBox.halfExtents[i] + 2.0f + other->mBoundingBox.halfExtents[i]))
            {
                near = false;
                break;
            }
        }
        if (near)
        {
            mConnectedRegions.push_back(other);
        }
    }
}

void Region::RemoveConnectedRegion(const Region* region)
{
    mConnectedRegions.erase(std::remove(mConnectedRegions.begin(), mConnectedRegions.end(), region),
                            mConnectedRegions.end());
}

bool Region::IsNeighbor(const Region* other) const
{
    if (other == nullptr)
    {
        return false;
    }
    if (other == this)
    {
        return true;
    }
    return std::find(mConnectedRegions.begin(), mConnectedRegions.end(), other) != mConnectedRegions.end();
}

} // namespace GAME
