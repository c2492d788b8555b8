// A level's water data (chunk 9) from outside bytes, read into a fresh 90 x 90 water on the
// headless device in editor mode; whatever it read is animated for a frame and asked for its
// surface along rays, above points and in frusta. When it was read whole, the editor paints a
// lake of a type it names in a spelling the bytes choose, and the water is saved: read back from
// nothing, the saved water gives back every type, layer, path and wave set the save wrote, type
// names compared in the normal form a loaded type keeps.
#include "engine/math/frustum.h"
#include "engine/math/ray.h"
#include "headlessengine.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/filesystem.h"
#include "terrain/water.h"
#include "terrain/waterlayer.h"
#include "terrain/waterpath.h"
#include "terrain/watertype.h"
#include "terrain/watertypemanager.h"
#include "terrain/waterwaveset.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// The engine, whose scratch folder goes with it at exit; the water type registry goes first,
// while its types can still give their resources back.
struct Setup : fuzz::HeadlessEngine
{
    Setup() : HeadlessEngine("waterdata-fuzz") { engine.SetEditorMode(true); }
    ~Setup() { WaterTypeManager::Destroy(); }
};

void Query(Water& water)
{
    water.Update(16);
    water.Update(0);
    for (const float x : {5.0f, 30.0f, 45.0f, 89.0f})
    {
        for (const float z : {5.0f, 45.0f, 80.0f})
        {
            Intersection hit;
            if (water.GetIntersection(Ray(Vec3(x, 100.0f, z), Vec3(0.0f, -1.0f, 0.0f)), hit,
                                      static_cast<PhysicsSurface>(100), 1000.0f) &&
                !(hit.distance <= 1000.0f))
            {
                abort();
            }
            Vec3 surface;
            Vec3 velocity;
            const WaterType* type = nullptr;
            water.GetWaterPointInfo(Vec3(x, -100.0f, z), surface, velocity, type);
        }
    }
    // Everything above a floor, and everything east of a wall: overlapping, each piece once.
    Frustum frusta[2];
    frusta[0].AddPlane(Plane(Vec3(0.0f, 1.0f, 0.0f), 100.0f));
    frusta[1].AddPlane(Plane(Vec3(1.0f, 0.0f, 0.0f), -30.0f));
    mem::vector<WaterElement*> found;
    water.GetBlocksInFrustum(found, frusta, 2);
    water.PreLoadFrustums(frusta, 1);
}

// A type record's name follows its version word and fourteen floats.
constexpr size_t kTypeNameOffset = 60;

// The record an object writes, with the type name at `at` (a u32 length and its bytes) in the
// normal form a loaded type keeps.
template <class Object> std::string Record(const Object& object, size_t at)
{
    BinaryWriter writer;
    object.Save(writer);
    std::string bytes(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + at, 4);
    std::string name = bytes.substr(at + 4, length);
    NormalizeFileName(name);
    return bytes.replace(at + 4, length, name);
}

// What a save of the water writes, object by object in slot order, each with its type's record.
std::vector<std::string> Written(const Water& water)
{
    std::vector<std::string> records;
    for (unsigned i = 0; i < water.GetNumLayers(); ++i)
    {
        const WaterLayer* layer = water.GetLayer(i);
        if (layer != nullptr && layer->GetNumBlocks() > 0 && layer->GetWaterType() != nullptr)
        {
            records.push_back(Record(*layer->GetWaterType(), kTypeNameOffset));
            records.push_back(Record(*layer, 0));
        }
    }
    for (unsigned i = 0; i < water.GetNumPaths(); ++i)
    {
        const WaterPath* path = water.GetPath(i);
        if (path != nullptr && path->GetNumControlPoints() > 1 && path->GetWaterType() != nullptr)
        {
            records.push_back(Record(*path->GetWaterType(), kTypeNameOffset));
            records.push_back(Record(*path, 0));
        }
    }
    for (unsigned i = 0; i < water.GetNumWaveSets(); ++i)
    {
        const WaterWaveSet* waveSet = water.GetWaveSet(i);
        if (waveSet != nullptr && waveSet->GetNumControlPoints() > 1)
        {
            BinaryWriter writer;
            waveSet->Save(writer);
            records.emplace_back(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
        }
    }
    return records;
}

// The editor names a type in a spelling the bytes choose (one the seeds' types may already
// have in another) and paints a lake of it where the bytes say.
void PaintLake(Water& water, const uint8_t* data, size_t size)
{
    const uint8_t a = data[size / 3];
    const uint8_t b = data[size - 1];
    std::string name = (a & 1) != 0 ? "Lakes\\Clear" : "lakes\\MURKY/deep";
    for (size_t i = 0; i < name.size(); ++i)
    {
        if ((a >> (1 + i % 4) & 1) != 0 && name[i] == '\\')
        {
            name[i] = '/';
        }
    }
    WaterType* type = WaterTypeManager::Get().CreateWaterType(name);
    type->ScrollSpeed() = float(b) * 0.25f;
    if (WaterLayer* layer = water.AddWaterLayer(name.c_str(), float(a) - 100.0f))
    {
        layer->EditorUpdateArea(Vec3(float(b % 90), 0.0f, float(a % 90)), float(b % 16), true);
    }
    WaterTypeManager::Get().ReleaseWaterType(type);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Started<Setup>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
    {
        return 0;
    }
    fuzz::Started<Setup>();
    BinaryWriter saved;
    std::vector<std::string> written;
    bool whole = false;
    {
        Water water(nullptr);
        water.Initialize(90, 90, nullptr, nullptr);
        BinaryReader reader(data, uint32_t(size));
        whole = water.Load(reader);
        // What a refused read left behind is what the level keeps and draws.
        Query(water);
        if (whole && size > 0)
        {
            PaintLake(water, data, size);
            water.Save(saved);
            written = Written(water);
        }
    }
    // Each input registers its own types from nothing, and so does the reread.
    WaterTypeManager::Destroy();
    if (whole && size > 0)
    {
        Water reread(nullptr);
        reread.Initialize(90, 90, nullptr, nullptr);
        BinaryReader reader(saved.GetBuffer(), saved.GetLength());
        if (!reread.Load(reader) || reader.GetRemaining() != 0 || Written(reread) != written)
        {
            abort();
        }
    }
    WaterTypeManager::Destroy();
    return 0;
}
