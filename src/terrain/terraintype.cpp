/*
 * Holds the look and surface of one ground layer, read from a table record, and arranges grids of
 * variation numbers into clumps. Load takes the settings and file names and loads the clutter
 * mesh; LoadTextures then turns the names into textures, which PreLoad queues and the shader
 * setters bind. The textures and mesh are held by pointer and handed back to the graphics engine
 * on destruction. The clumping methods keep no state of their own: they work on the caller's grid
 * and the loaded clumpiness list.
 */
#include "terrain/terraintype.h"

#include "engine/core/name.h"
#include "engine/engine.h"
#include "fx/weathermanager.h"
#include "io/loadtable.h"
#include "io/resourceloader.h"
#include "mesh/graphicsmesh.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/shaderparameters.h"

#include <bit>
#include <cstring>
#include <numeric>

namespace GAME
{

GAME_RTTI_DEFINE(TerrainType, Object)

namespace
{

// A missing graphics engine and an empty name both give null, so callers have a single case to
// test.
GraphicsTexture* LoadTextureFile(const std::string& name)
{
    GraphicsEngine* graphics = GetEngineGraphics();
    return graphics != nullptr && !name.empty() ? graphics->LoadTexture(name) : nullptr;
}

void UnloadTextureFile(const GraphicsTexture* texture)
{
    if (GraphicsEngine* graphics = GetEngineGraphics(); graphics != nullptr && texture != nullptr)
    {
        graphics->UnloadTexture(texture);
    }
}

// The surface names compare exactly, case included; anything else is no surface.
PhysicsSurface SurfaceForName(const char* name)
{
    // The numbers have a gap at 8, so each entry carries its own value instead of relying on its
    // position.
    static const struct
    {
        const char* name;
        int surface;
    } kSurfaces[] = {{"Unwalkable", 0}, {"Grass", 1}, {"Dirt", 2},  {"Sand", 3}, {"Snow", 4},
                     {"Stone", 5},      {"Wood", 6},  {"Water", 7}, {"Lava", 9}};
    for (const auto& entry : kSurfaces)
    {
        if (std::strcmp(entry.name, name) == 0)
        {
            return static_cast<PhysicsSurface>(entry.surface);
        }
    }
    return kNoPhysicsSurface;
}

// The Park-Miller minimal standard generator, exact in 32-bit arithmetic.
int32_t NextRandom(int32_t state)
{
    // Equals 16807 * s modulo 2147483647 without 64-bit arithmetic. The unsigned products may
    // wrap, but their difference fits in 32 signed bits, so it comes out exact. State 1 gives
    // 16807; state 127773 gives -2836, which the next line lifts to 2147480811. State 0 stays 0.
    const uint32_t s = uint32_t(state);
    const int32_t next = int32_t(16807u * s - (s / 127773u) * 2147483647u);
    return next < 0 ? int32_t(uint32_t(next) + 2147483647u) : next;
}

} // namespace

TerrainType::TerrainType() = default;

// LoadTextures can add an entry on each call, and one unload per entry keeps the two paired.
// Without a graphics engine nothing is released.
TerrainType::~TerrainType()
{
    for (const GraphicsTexture* texture : mTextures)
    {
        UnloadTextureFile(texture);
    }
    for (const GraphicsTexture* bump : mBumpMaps)
    {
        UnloadTextureFile(bump);
    }
    UnloadTextureFile(mBladeTexture);
    if (GraphicsEngine* graphics = GetEngineGraphics(); graphics != nullptr && mClutterMesh != nullptr)
    {
        graphics->UnloadMesh(mClutterMesh);
    }
}

void TerrainType::Load(const LoadTable& table)
{
    Object::Load(table);
    mActorName = table.GetValue("ActorName", "");
    mMinimumBladeOpacity = table.GetInt("MinimumBladeOpacity", 0);
    // Each list is emptied before it is read, so no values from an earlier record stay in it.
    mVariationProbability.clear();
    table.GetArrayInt("VariationProbability", mVariationProbability);
    // GetRandomTexture divides by this total, so it has to be recomputed whenever the list
    // changes.
    mProbabilityTotal = std::accumulate(mVariationProbability.begin(), mVariationProbability.end(), 0);
    mVariationClumpiness.clear();
    table.GetArrayInt("VariationClumpiness", mVariationClumpiness);
    mNoiseScale.clear();
    table.GetArrayFloat("NoiseScale", mNoiseScale);
    mBladeWidth = table.GetFloat("BladeWidth", 1.0f);
    mBladeHeight = table.GetFloat("BladeHeight", 1.5f);
    mBladeSpacing = table.GetInt("BladeSpacing", 0);
    mBladeVariations = table.GetInt("BladeVariations", 1);
    // Stored channels run from 0 to 255 and are scaled to 0 to 1, so 51 becomes 0.2.
    mMiniMapColor.r = float(table.GetInt("minimapRed", 0)) * (1.0f / 255.0f);
    mMiniMapColor.g = float(table.GetInt("minimapGreen", 0)) * (1.0f / 255.0f);
    mMiniMapColor.b = float(table.GetInt("minimapBlue", 0)) * (1.0f / 255.0f);
    // Only the names are kept here; the textures wait for LoadTextures.
    mBladeTextureFileName = table.GetValue("BladeTextureFileName", "");
    mTextureFileName = table.GetValue("TextureFileName1", "");
    mBumpMapFileName = table.GetValue("BumpMapFileName1", "");
    mAffectedByWind = table.GetBool("affectedByWind", true);
    mTransparentClutter = table.GetBool("transparent", true);
    mSurface = SurfaceForName(table.GetValue("surfaceType", ""));
    const std::string clutter = table.GetValue("clutterMesh", "");
    // The mesh is loaded with the record, not with the textures, because a ground builds its
    // clutter index buffer right after creating the type. An empty name leaves the current mesh in
    // place.
    if (GraphicsEngine* graphics = GetEngineGraphics(); graphics != nullptr && !clutter.empty())
    {
        graphics->UnloadMesh(mClutterMesh);
        mClutterMesh = graphics->LoadMesh(clutter);
    }
}

void TerrainType::LoadTextures()
{
    if (GraphicsTexture* texture = LoadTextureFile(mTextureFileName))
    {
        mTextures.push_back(texture);
    }
    const GraphicsEngine* graphics = GetEngineGraphics();
    // Bump maps are loaded only where pixel shaders go beyond version 1.4; elsewhere the list
    // gains nothing and SetShaderParams binds no bump texture.
    if (graphics != nullptr && graphics->GetPixelShaderVersion() > kPixelShaderVersion1_4)
    {
        if (GraphicsTexture* bump = LoadTextureFile(mBumpMapFileName))
        {
            mBumpMaps.push_back(bump);
        }
    }
    // The new texture is fetched before the old one is given back, and a failed load leaves the
    // old one in use.
    if (GraphicsTexture* blade = LoadTextureFile(mBladeTextureFileName))
    {
        UnloadTextureFile(mBladeTexture);
        mBladeTexture = blade;
    }
}

// Drops the bump maps and loads the file again only for the render generations listed; on others
// the layer is left without one.
void TerrainType::ReloadBumpmaps()
{
    for (const GraphicsTexture* bump : mBumpMaps)
    {
        UnloadTextureFile(bump);
    }
    // Cleared before the early return, so no pointer to an unloaded texture remains when there is
    // no graphics engine.
    mBumpMaps.clear();
    const GraphicsEngine* graphics = GetEngineGraphics();
    if (graphics == nullptr)
    {
        return;
    }
    switch (graphics->GetGenerationId())
    {
    case kRenderGenerationGeForce5:
    case kRenderGenerationGeForce6:
    case kRenderGenerationRadeon9000:
    case kRenderGenerationDirectX11:
    case kRenderGenerationXBoxOne:
        if (GraphicsTexture* bump = LoadTextureFile(mBumpMapFileName))
        {
            mBumpMaps.push_back(bump);
        }
        break;
    default:
        break;
    }
}

// Queues only what is already held, so textures take part only after LoadTextures. Without render
// data or a resource loader it does nothing.
void TerrainType::PreLoad(bool withRenderData)
{
    ResourceLoader* loader = gEngine != nullptr ? gEngine->GetResourceLoader() : nullptr;
    if (!withRenderData || loader == nullptr)
    {
        return;
    }
    auto enqueue = [loader](const Resource* resource)
    {
        if (resource != nullptr)
        {
            loader->EnqueueResource(resource, kResourcePriorityHigh, true, true);
        }
    };
    for (const GraphicsTexture* texture : mTextures)
    {
        enqueue(texture);
    }
    for (const GraphicsTexture* bump : mBumpMaps)
    {
        enqueue(bump);
    }
    enqueue(mBladeTexture);
    enqueue(mClutterMesh);
}

// Binds the first texture and first bump map only. When a list is empty the parameter is not
// touched, so the shader keeps whatever was set on it before.
void TerrainType::SetShaderParams(const GraphicsShader2* shader, int) const
{
    // Parameters are stored on the shader for its next draw, which the shader owns.
    auto* target = const_cast<GraphicsShader2*>(shader);
    if (target == nullptr)
    {
        return;
    }
    if (!mTextures.empty())
    {
        target->SetTexture(ShaderParameters::baseTexture, 0, mTextures.front()->GetTexture());
    }
    if (!mBumpMaps.empty())
    {
        target->SetTexture(ShaderParameters::bumpTexture, 0, mBumpMaps.front()->GetTexture());
    }
}

void TerrainType::SetGrassShaderParams(const GraphicsShader2* shader) const
{
    auto* target = const_cast<GraphicsShader2*>(shader);
    if (target == nullptr)
    {
        return;
    }
    if (mBladeTexture != nullptr)
    {
        target->SetTexture(ShaderParameters::baseTexture, 0, mBladeTexture->GetTexture());
    }
    target->SetFloat(Name::Create("bladeHeight"), 0, mBladeHeight);
    const WeatherManager* weather = gEngine != nullptr ? gEngine->GetWeatherManager() : nullptr;
    // Wind is written even when it is 0; otherwise grass that ignores wind would sway with the
    // strength left on the shader by another type.
    const float wind = mAffectedByWind && weather != nullptr ? weather->GetWindStrength() : 0.0f;
    target->SetFloat(Name::Create("windStrength"), 0, wind);
}

GraphicsTexture* TerrainType::GetTexture(unsigned index) const
{
    return index < mTextures.size() ? mTextures[index] : nullptr;
}

GraphicsTexture* TerrainType::GetBumpMapTexture(unsigned index) const
{
    return index < mBumpMaps.size() ? mBumpMaps[index] : nullptr;
}

int TerrainType::GetRandomTexture(int r) const
{
    // Also keeps the remainder below from dividing by zero.
    if (mProbabilityTotal == 0 || mVariationProbability.empty())
    {
        return 0;
    }
    r %= mProbabilityTotal;
    int sum = 0;
    for (size_t i = 0; i < mVariationProbability.size(); ++i)
    {
        sum += mVariationProbability[i];
        if (sum >= r)
        {
            return int(i);
        }
    }
    // The final sum equals the total, and the remainder is below any positive total, so the loop
    // has answered by now unless negative weights brought the total under zero.
    return int(mVariationProbability.size());
}

// Counts how many of the eight surrounding entries hold the same value, with the grid's edges
// joined to the opposite side. On a grid under three entries wide or high, an entry can be counted
// more than once or be its own neighbour.
int TerrainType::ClumpNeighbours(const mem::vector<int>& grid, int index, int width, int height) const
{
    static const int kOffsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    const int x = index % width;
    const int z = index / width;
    int same = 0;
    for (const auto& offset : kOffsets)
    {
        // The remainder of a negative number is negative in C++, so the width is added back: at x
        // = 0 in a row of 4, the left neighbour is (-1 + 4) % 4 = 3.
        const int nx = ((x + offset[0]) % width + width) % width;
        const int nz = ((z + offset[1]) % height + height) % height;
        same += grid[size_t(nz) * size_t(width) + size_t(nx)] == grid[size_t(index)] ? 1 : 0;
    }
    return same;
}

// With a clumpiness of 3, an entry with two like neighbours is short and one with three is not. A
// clumpiness of 0 is never short, and one above 8 always is.
bool TerrainType::ClumpShort(const mem::vector<int>& grid, int index, int width, int height) const
{
    const int value = grid[size_t(index)];
    // Values must index the clumpiness list; one that does not never clumps.
    if (value < 0 || size_t(value) >= mVariationClumpiness.size())
    {
        return false;
    }
    return ClumpNeighbours(grid, index, width, height) < mVariationClumpiness[size_t(value)];
}

// Returns the first short entry at or after start, going round once, or -1 when there is none.
// lastX and lastY are last indices, hence the + 1, and together they must match the grid's size.
int TerrainType::ClumpFind(const mem::vector<int>& grid, int start, int lastX, int lastY) const
{
    const int count = int(grid.size());
    if (count == 0)
    {
        return -1;
    }
    // Brings any start into range, negative ones included: -3 in a grid of 10 becomes 7.
    start = (start % count + count) % count;
    for (int step = 0; step < count; ++step)
    {
        const int index = (start + step) % count;
        if (ClumpShort(grid, index, lastX + 1, lastY + 1))
        {
            return index;
        }
    }
    return -1;
}

// Swaps pairs of short entries, at most 256 times, and returns the number of swaps. Swapping only
// moves values, so the grid keeps as many of each as before. The same seed, grid and clumpiness
// list give the same result.
int TerrainType::PerformClumping(int seed, mem::vector<int>& grid, int lastX, int lastY) const
{
    // The list needs one clumpiness per blade variation, and the two last indices must describe
    // the whole grid, or neighbours would be read outside it. The product is taken in size_t so
    // that large sides do not overflow int.
    if (int(mVariationClumpiness.size()) != mBladeVariations ||
        size_t(lastX + 1) * size_t(lastY + 1) != grid.size())
    {
        return 0;
    }
    const int width = lastX + 1;
    const int height = lastY + 1;
    const int count = int(grid.size());
    // A grass patch grid holds millions of entries: rather than count every entry's neighbours
    // on each of up to 512 finds, keep one bit per entry short of its clumpiness and update
    // only the entries a swap can change. Finds answer what ClumpFind answers.
    const size_t words = (size_t(count) + 63) / 64;
    // The word count is rounded up, so 64 entries take one word and 65 take two. Bits past the
    // last entry are never set, which keeps find from returning an index off the grid.
    mem::vector<uint64_t> shortBits(words, 0);
    auto refresh = [&](int index)
    {
        const uint64_t bit = uint64_t(1) << (index % 64);
        uint64_t& word = shortBits[size_t(index) / 64];
        word = ClumpShort(grid, index, width, height) ? word | bit : word & ~bit;
    };
    for (int index = 0; index < count; ++index)
    {
        refresh(index);
    }
    // The first short entry from start on, wrapping at the end.
    auto find = [&](int start) -> int
    {
        if (words == 0)
        {
            return -1;
        }
        // The mask hides the entries before start in its word: start 70 begins in word 1 with the
        // lowest 6 bits cleared.
        size_t word = size_t(start) / 64;
        uint64_t bits = shortBits[word] & (~uint64_t(0) << (start % 64));
        // One more word than the grid holds: the first word again, for the entries before start.
        for (size_t visited = 0; visited <= words; ++visited)
        {
            if (bits != 0)
            {
                // The lowest set bit is the earliest entry: bit 9 of word 1 is entry 73.
                return int(word * 64 + size_t(std::countr_zero(bits)));
            }
            word = word + 1 == words ? 0 : word + 1;
            bits = shortBits[word];
        }
        return -1;
    };
    // A swap changes the counts of the two entries and of their neighbours only.
    auto refreshAround = [&](int index)
    {
        // Refreshes the 3 x 3 block around the entry, itself included, with the same wrapping as
        // ClumpNeighbours, so entries across an edge are brought up to date too.
        const int x = index % width;
        const int z = index / width;
        for (int dz = -1; dz <= 1; ++dz)
        {
            for (int dx = -1; dx <= 1; ++dx)
            {
                const int nx = ((x + dx) % width + width) % width;
                const int nz = ((z + dz) % height + height) % height;
                refresh(nz * width + nx);
            }
        }
    };
    // An empty grid passes the size check above, and 1 avoids a remainder by zero; find then
    // returns -1 and the loop ends.
    const uint32_t n = grid.empty() ? 1u : uint32_t(grid.size());
    int32_t state = NextRandom(seed);
    int swaps = 0;
    for (int i = 0; i < 256; ++i)
    {
        state = NextRandom(state);
        // The unsigned cast keeps the start from being negative, which find's shift relies on. The
        // generator steps once before each find, so changing the order of draws changes the layout
        // a seed gives.
        const int a = find(int(uint32_t(state) % n));
        state = NextRandom(state);
        const int b = find(int(uint32_t(state) % n));
        // No short entry is left, so the grid is as clumped as the list asks.
        if (a < 0 || b < 0)
        {
            break;
        }
        // When only one entry is short, both finds return it; the swap then changes nothing but is
        // still counted.
        std::swap(grid[size_t(a)], grid[size_t(b)]);
        // Both values must be in their new places before either block is recounted, since the
        // blocks can overlap.
        refreshAround(a);
        refreshAround(b);
        ++swaps;
    }
    return swaps;
}

} // namespace GAME
