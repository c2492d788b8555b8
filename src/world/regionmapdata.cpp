// A region's minimap and icon textures, and the tool that redraws its icon and map image.
#include "engine/core/log.h"
#include "engine/engine.h"
#include "io/filesource.h"
#include "io/filesystem.h"
#include "nav/navmanager.h"
#include "platform/messagebox.h"
#include "render/graphicsengine.h"
#include "render/image.h"
#include "render/renderdevice.h"
#include "ui/regionmapimage.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace GAME
{

namespace
{

// Writes the whole file through the engine's file system, whose sources refuse names that
// leave their folders. Every failure is shown and logged.
bool WriteMapImage(const std::string& name, const mem::vector<uint8_t>& bytes)
{
    FileSystem* files = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
    File* file = files != nullptr ? files->OpenFile(name.c_str(), kFileModeWrite) : nullptr;
    if (file == nullptr)
    {
        LogRelease(kLogError, "Could not open TGA file %s for the region map image.", name.c_str());
        ShowMessageBox("Error", "Could not open TGA file", kMessageBoxOk);
        return false;
    }
    const bool written = file->Write(0, bytes.data(), unsigned(bytes.size()));
    // Closed before the result is judged, so a failed write does not leave the file open.
    files->CloseFile(file);
    if (!written)
    {
        LogRelease(kLogError, "Could not write the %u bytes of TGA file %s.", unsigned(bytes.size()),
                   name.c_str());
        ShowMessageBox("Error", "Could not write TGA file", kMessageBoxOk);
    }
    return written;
}

} // namespace

// Only notes where the minimap lies in the map file. The bytes are read when GetMinimapImage is
// first called with create set.
void Region::SetMinimapData(unsigned offset, unsigned size)
{
    mMinimapOffset = offset;
    mMinimapSize = size;
}

// A load that yields no texture leaves the pointer null, so the next call with create set tries
// again.
RenderTexture* Region::GetMinimapImage(bool create)
{
    if (mMinimapImage == nullptr && create)
    {
        LoadMinimapFromMapFile();
    }
    return mMinimapImage;
}

void Region::ReleaseMinimapImage()
{
    ReleaseTexture(mMinimapImage);
}

void Region::LoadMinimapFromMapFile()
{
    if (mMinimapSize == 0)
    {
        return;
    }
    File* file = mWorld != nullptr ? mWorld->LockMapFile() : nullptr;
    if (file == nullptr)
    {
        return;
    }
    mem::vector<uint8_t> bytes;
    // The sum is made in 64 bits so that it cannot wrap. Offset 4294967000 with size 1000 would
    // come to 704 in 32 bits and seem to lie inside the file.
    const bool inside = uint64_t(mMinimapOffset) + mMinimapSize <= file->GetLength();
    const void* range = inside ? file->Lock(mMinimapOffset, mMinimapSize) : nullptr;
    if (range != nullptr)
    {
        // The range belongs to the file's lock, so the bytes are copied out and the file is let go
        // before the texture is made.
        bytes.assign(static_cast<const uint8_t*>(range), static_cast<const uint8_t*>(range) + mMinimapSize);
        file->Unlock();
    }
    // Pairs with LockMapFile whether or not the range could be read.
    mWorld->UnlockMapFile();
    if (bytes.empty())
    {
        LogRelease(kLogError, "Map file %s: the minimap of region %s (%u bytes at %u) lies outside the file.",
                   mWorld->GetFileName().c_str(), mName.c_str(), mMinimapSize, mMinimapOffset);
        return;
    }
    MakeImageTexture(bytes.data(), unsigned(bytes.size()), mMinimapImage);
}

// Replaces the texture in the caller's pointer with one made from the encoded bytes. Without a
// render device nothing happens and the earlier texture stays.
void Region::MakeImageTexture(const void* bytes, unsigned size, RenderTexture*& texture)
{
    RenderDevice* device = GetEngineRenderDevice();
    if (device == nullptr)
    {
        return;
    }
    // Bytes of no known image type give an empty image, and so an empty texture.
    Image image;
    image.Load(bytes, size, Image::kFormatRGBA);
    // Must come before the assignment below, which would otherwise lose the only pointer to the
    // old texture.
    ReleaseTexture(texture);
    texture = device->CreateTexture(image.GetWidth(), image.GetHeight(), kRenderFormatRegionImage,
                                    image.GetDataSize() != 0 ? image.GetPixels() : nullptr, 8);
}

void Region::ReleaseTexture(RenderTexture*& texture)
{
    RenderDevice* device = GetEngineRenderDevice();
    if (texture != nullptr && device != nullptr)
    {
        device->DestroyTexture(&texture);
    }
    // Cleared even when there is no device to destroy the texture with, so the caller never keeps
    // a stale pointer.
    texture = nullptr;
}

// "field01.lvl" becomes "field01.tga", and "abc", too short to have an extension, becomes
// "abc.tga". The last four characters go whatever they are.
std::string Region::GetMapImageFileName(const std::string& regionName)
{
    // The level's four-character extension gives way to ".tga"; a shorter name keeps all of it.
    const std::string base =
        regionName.size() >= 4 ? regionName.substr(0, regionName.size() - 4) : regionName;
    return base + ".tga";
}

// Blocks the calling thread, looking about every 10 ms, until the level and its navigation data
// are both there. Gives up when the level pointer is null or the timeout has passed.
bool Region::WaitForLevelAndNavigation()
{
    const unsigned timeout = mWorld != nullptr ? mWorld->GetMapDataTimeout() : World::kDefaultMapDataTimeout;
    // A steady clock keeps the wait the same length when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    NavManager* navigation = Singleton<NavManager>::Get();
    for (;;)
    {
        // Read once per round, so that the null test and the uses below see the same pointer.
        const Level* level = mLevel;
        if (level == nullptr)
        {
            return false;
        }
        // Tested ahead of the deadline, so a level that is already complete succeeds even with a
        // timeout of 0.
        if (level->IsLoaded() && !mLevelLoading &&
            navigation->GetPathFinder()->IsNavDataLoaded(level->GetNavigationData()))
        {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            LogRelease(kLogError, "Region %s: its level or navigation data did not come within %u ms.",
                       mName.c_str(), timeout);
            return false;
        }
        // This loop holds up its caller, so the navigation manager is stepped from here while it
        // waits.
        navigation->Update(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Does the whole job in one blocking call: loads this level and its neighbours, draws both images,
// stores the icon in the region and writes the map image to a file. The result tells only whether
// the map image was written; the icon is replaced before that is known.
bool Region::RebuildMapData()
{
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    const int reduction = graphics != nullptr ? graphics->GetTextureReduction() : 0;
    if (graphics != nullptr)
    {
        graphics->SetTextureReduction(2);
    }
    // Both exits below go through this. Resources are unloaded before the old reduction returns,
    // so that none loaded at the temporary setting stay behind.
    const auto restoreReduction = [&]
    {
        if (graphics != nullptr)
        {
            graphics->UnloadAllResources();
            graphics->SetTextureReduction(reduction);
        }
    };

    LoadLevel(true, false);
    mFramesNotUpdated = 0;
    if (!WaitForLevelAndNavigation())
    {
        restoreReduction();
        return false;
    }
    PostLoadLevel(false);
    mLevel.load()->UpdateMinimapEntities();

    mem::vector<Region*> neighbours;
    mem::vector<bool> wasLoaded;
    if (mWorld != nullptr)
    {
        // One unit more on every side, so that regions whose boxes merely touch this one are found
        // as well.
        const ABBox grown(mBoundingBox.center, mBoundingBox.halfExtents + Vec3(1, 1, 1));
        mWorld->GetRegionsInBox(neighbours, this, grown);
        // The query may return this region too. Left in, it would be drawn as its own neighbour
        // and have its level unloaded by the last loop.
        neighbours.erase(std::remove(neighbours.begin(), neighbours.end(), this), neighbours.end());
    }
    for (Region* neighbour : neighbours)
    {
        // Noted before LoadLevel, which changes the answer. The list runs parallel to neighbours,
        // index for index.
        wasLoaded.push_back(neighbour->IsLevelLoaded());
        neighbour->LoadLevel(false, false);
        neighbour->MarkAsUsedThisFrame();
        if (Level* level = neighbour->GetLevelPtr())
        {
            level->UpdateMinimapEntities();
        }
    }

    // The two corners span the box in x and z at the height of its floor. A centre of (50, 10, 50)
    // with half extents (50, 10, 50) gives (0, 0, 0) and (100, 0, 100).
    const Vec3 minimum = mBoundingBox.center - mBoundingBox.halfExtents;
    const Vec3 maximum(minimum.x + mBoundingBox.halfExtents.x * 2.0f, minimum.y,
                       minimum.z + mBoundingBox.halfExtents.z * 2.0f);
    RegionMapImage icon;
    icon.Build(this, neighbours, minimum, maximum, 0.5f);
    RegionMapImage map;
    map.Build(this, neighbours, minimum, maximum, IsUnderground() ? 4.0f : 2.0f);

    const mem::vector<uint8_t>& iconBytes = icon.GetEncodedImage();
    SetIcon(mIconHeader, icon.GetWidth(), icon.GetHeight(), reinterpret_cast<const char*>(iconBytes.data()),
            unsigned(iconBytes.size()));
    const std::string fileName = GetMapImageFileName(mName);
    // An empty image is not written, so it cannot replace an earlier map file with nothing.
    const bool written = !map.GetEncodedImage().empty() && WriteMapImage(fileName, map.GetEncodedImage());
    if (written)
    {
        LogRelease(kLogNormal, "Region %s: map image of %u x %u written to %s.", mName.c_str(),
                   map.GetWidth(), map.GetHeight(), fileName.c_str());
    }

    for (size_t i = 0; i < neighbours.size(); ++i)
    {
        neighbours[i]->UnloadLevel(wasLoaded[i], false);
    }
    restoreReduction();
    return written;
}

} // namespace GAME
