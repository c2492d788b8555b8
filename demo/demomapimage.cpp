/*
 * Builds navigation data for an L-shaped floor, attaches it to a region and draws that region's
 * map image from it. The level must hold the navigation bytes before the region is added to the
 * manager, and the region must be added before the image is built. Afterwards the steps are undone
 * in reverse, with the region leaving the manager before the world unloads it.
 */
#include "demomapimage.h"

#include "engine/core/singleton.h"
#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "engine/math/obbox.h"
#include "lib/navground.h"
#include "nav/navmanager.h"
#include "ui/regionmapimage.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <cstdio>
#include <vector>

namespace
{

constexpr float kSide = 64.0f;
// Apart from the other parts' regions, whose navigation the manager may still hold.
const GAME::IntVec3 kOffset(1536, 0, 0);

// The level's navigation, built where the region lies in the world: a floor along the north
// edge and one down the west edge.
std::vector<uint8_t> LFloorBlob(GAME::NavManager& navigation)
{
    const GAME::Vec3 origin(float(kOffset.x), float(kOffset.y), float(kOffset.z));
    GAME::NavGround ground;
    // The floors meet at z + 16 without overlapping: 64 by 16 plus 16 by 48 gives 1792 of the
    // region's 4096 square units, just under 44 percent.
    ground.AddQuad(origin.x, origin.z, origin.x + kSide, origin.z + 16, origin.y);
    ground.AddQuad(origin.x, origin.z + 16, origin.x + 16, origin.z + kSide, origin.y);
    // The ground is flat, so the bounds reach one unit below and above it to give the build volume
    // some height.
    return GAME::BuildNavBlob(ground, origin + GAME::Vec3(0, -1, 0), origin + GAME::Vec3(kSide, 1, kSide),
                              &navigation.GetTileBuilder());
}

} // namespace

bool RunDemoMapImage(GAME::Engine& engine, const std::string& outputFolder)
{
    if (engine.GetGraphicsEngine() == nullptr)
    {
        std::printf("demo: no region map image without a graphics engine\n");
        return false;
    }
    GAME::World world;
    const GAME::Vec3 half(kSide / 2, 8, kSide / 2);
    GAME::Region* region = world.GetRegion(
        world.AddRegion("maps/mapimage_courtyard.lvl", kOffset, GAME::ABBox(half, half), GAME::RegionId()));
    region->SetLevel(new GAME::Level(region));
    GAME::NavManager* navigation = GAME::Singleton<GAME::NavManager>::Get();
    const std::vector<uint8_t> blob = LFloorBlob(*navigation);
    region->GetLevelPtr()->SetNavigationData(blob.data(), unsigned(blob.size()));
    navigation->AddData(region);

    GAME::RegionMapImage image;
    image.Build(region, {}, GAME::Vec3(0, 0, 0), GAME::Vec3(kSide, 0, kSide), 2.0f);
    const auto& pixels = image.GetPixels();
    size_t opaque = 0;
    // Pixels are four bytes each with alpha last, so the walk starts at byte 3 and steps by 4.
    for (size_t i = 3; i < pixels.size(); i += 4)
    {
        opaque += pixels[i] == 255 ? 1 : 0;
    }
    const std::string path = outputFolder + "/mapimage_courtyard.tga";
    const bool written = !pixels.empty() &&
                         image.EncodeTGA(pixels.data(), path, int(image.GetWidth()), int(image.GetHeight()));
    // There are size / 4 pixels, hence the factor of 4. With 448 opaque pixels in 4096 bytes, 448
    // * 400 / 4096 prints 43. An empty image prints 0 rather than dividing by zero.
    std::printf("demo: region map image of %s: %ux%u pixels, %zu%% opaque over its walkable ground, %s %s\n",
                region->GetName().c_str(), image.GetWidth(), image.GetHeight(),
                pixels.empty() ? size_t(0) : opaque * 4 * 100 / pixels.size(),
                written ? "written to" : "not written to", path.c_str());

    navigation->RemoveData(region);
    world.Unload();
    navigation->Cleanup();
    return written;
}
