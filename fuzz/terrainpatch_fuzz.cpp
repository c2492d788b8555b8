// A terrain patch record from outside bytes (level and record files bring them): whatever the
// grid and layer counts claim, the record is refused or every layer can be read, painted,
// resized and written back. The two floats after the record size the patch's geometry, which
// refuses a size no record could carry and otherwise grows grass on an actor's surface, whose
// springs stay finite whatever pushes them from wherever.
#include "engine/math/ray.h"
#include "grassrecords.h"
#include "headlessengine.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "objects/actor.h"
#include "terrain/terrain.h"
#include "terrain/terrainpatch.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

using namespace GAME;

namespace
{

// A floor at height 1 with a gap every third unit along x, over a 16 x 16 box.
class GappedFloor : public Actor
{
public:
    GappedFloor() { SetRegionBoundingBox(ABBox(Vec3(8.0f, 0.0f, 8.0f), Vec3(8.0f, 1.0f, 8.0f)), false); }
    void GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface, bool) const override
    {
        const bool gap = std::fabs(std::fmod(ray.origin.x, 3.0f)) < 1.0f;
        out.distance = gap ? std::numeric_limits<float>::infinity() : ray.origin.y - 1.0f;
    }
};

// Grids past two thousand samples are legal and only slow to grow grass on (the clumping of
// variations scans the grid): what the bytes should reach are the refusals past the record's
// limit, and grass on grids of every shape.
bool WorthGrowing(const Vec3& size)
{
    const double samples = std::ceil(double(size.x) * 2.0) * std::ceil(double(size.z) * 2.0);
    return !(samples > 2048.0 && samples <= double(TerrainPatch::kMaxGridSamples));
}

// Pushes near the grid and from anywhere, of any size and strength: the springs they move must
// stay finite.
void Push(TerrainPatch& patch)
{
    const int w = patch.GetWidth();
    const int d = patch.GetDepth();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float far : {3.0f, 3e38f, -FLT_MAX, std::numeric_limits<float>::infinity(), nan})
    {
        patch.AddDisturbance(0, 0, w, d, Vec3(2.0f, 1.0f, 2.0f), 3.0f, 1.0f, true);
        patch.AddDisturbance(0, 0, w, d, Vec3(far, 1.0f, 2.0f), 3.0f, 1.0f, true);
        patch.AddDisturbance(0, 0, w, d, Vec3(2.0f, 1.0f, 2.0f), far, far, true);
        patch.AddDisturbance(0, 0, w, d, Vec3(2.0f, 1.0f, -far), Vec3(far, 0.0f, 1.0f), std::fabs(far), 1.0f,
                             false);
        patch.AddWind(0, 0, w, d, Vec3(far, 1.0f, far), Vec3(1.0f, 0.0f, 0.0f), std::fabs(far), far, false);
    }
}

} // namespace

// The engine first: its start leaves the object manager's records to the target.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Started();
    fuzz::GrassObjects();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
    {
        return 0;
    }
    fuzz::HeadlessEngine& setup = fuzz::Started();
    ObjectManager* manager = fuzz::GrassObjects();
    // A ground whose two layers grow blades, under the patch.
    static Terrain* const ground = []
    {
        static Terrain made(nullptr);
        made.New(16, 16);
        made.AddLayer(fuzz::kTerrainTypeRecords[0]);
        made.AddLayer(fuzz::kTerrainTypeRecords[1]);
        return &made;
    }();
    static GappedFloor actor;
    // Both readings: the editor keeps arrays for layers without data, the game does not.
    for (const bool editor : {false, true})
    {
        setup.engine.SetEditorMode(editor);
        TerrainPatch patch(&actor, 0.7f);
        BinaryReader reader(data, uint32_t(size));
        if (!patch.Read(reader))
        {
            continue;
        }
        const int w = patch.GetWidth();
        const int d = patch.GetDepth();
        std::vector<unsigned char> grid(size_t(w) * size_t(d));
        for (int i = 0; i < patch.GetNumLayers(); ++i)
        {
            patch.GetOpacity(i, 0, 0, w, d, grid.data());
            patch.GetLayerOpacityInterpolated(i, float(w) * 0.5f, float(d) * 0.5f);
        }
        patch.HasData();
        BinaryWriter writer;
        patch.Write(writer);

        Vec3 sized(float(w) * 0.5f, 1.0f, float(d) * 0.5f);
        if (reader.GetRemaining() >= 8)
        {
            sized.x = reader.ReadFloat();
            sized.z = reader.ReadFloat();
        }
        patch.SetTerrain(ground);
        if (WorthGrowing(sized) && patch.CreateGeometry(sized, nullptr, Vec3(1, 1, 1), false))
        {
            patch.Update(16);
            Push(patch);
            patch.UpdateOffsetField(*ground, {0, 1}, 16, patch.GetWidth(), patch.GetDepth());
            fuzz::SpringsStayFinite(patch);
        }
        if (patch.GetWidth() * patch.GetDepth() <= 4096)
        {
            patch.RebuildLayers(patch.GetWidth() + 3, patch.GetDepth() + 1);
        }
    }
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    return 0;
}
