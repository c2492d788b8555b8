#include "fx/decalset.h"

#include "engine/engine.h"
#include "engine/math/coords.h"
#include "engine/uncategorisedlog.h"
#include "fx/decaltypemgr.h"
#include "io/options.h"
#include "render/graphicsscene.h"
#include "world/region.h"

#include <algorithm>

namespace GAME
{

namespace
{

constexpr uint32_t kInUse = 1;
// Bits 1-15 of the caller's flags are not kept.
constexpr uint32_t kCallerBits = 0xFFFF0000u;
constexpr float kGrowthPerMs = 0.00025f;

} // namespace

DecalSet::DecalSet(Region* region) : mRegion(region)
{
    Initialize();
}

DecalSet::~DecalSet()
{
    for (TypeSlot& slot : mTypeSlots)
    {
        if (slot.type != nullptr)
        {
            DecalTypeMgr::Get().UnloadDecalType(slot.type);
        }
    }
}

void DecalSet::Initialize()
{
    // The vertex declaration of the decal vertex is made on the render device with the decal
    // drawing.
}

bool DecalSet::AddDecal(const DecalType* type, const Coords& coords, unsigned flags)
{
    if (type == nullptr)
    {
        return false;
    }
    Decal& decal = mDecals[mNext];
    if ((decal.flags & kInUse) != 0 && decal.typeSlot >= 0)
    {
        TypeSlot& old = mTypeSlots[decal.typeSlot];
        if (old.entries > 1)
        {
            --old.entries;
        }
        else
        {
            DecalTypeMgr::Get().UnloadDecalType(old.type);
            old.type = nullptr;
            old.entries = 0;
        }
        decal.flags = 0;
    }
    int chosen = -1;
    int firstEmpty = -1;
    for (int i = 0; i < kMaxTypes; ++i)
    {
        if (mTypeSlots[i].type == type)
        {
            chosen = i;
            break;
        }
        if (mTypeSlots[i].type == nullptr && firstEmpty < 0)
        {
            firstEmpty = i;
            mTypeSlots[i].entries = 0;
            if (i >= mTypesUsed)
            {
                mTypesUsed = i + 1;
                break;
            }
        }
    }
    if (chosen < 0)
    {
        chosen = firstEmpty;
    }
    if (chosen < 0)
    {
        return false;
    }
    TypeSlot& slot = mTypeSlots[chosen];
    if (slot.type == nullptr)
    {
        slot.type = type;
        DecalTypeMgr::Get().ReferenceDecalType(type);
    }
    ++slot.entries;
    decal.colour = 0xFFFFFFFFu;
    decal.flags = (flags & kCallerBits) | kInUse;
    decal.origin = coords.origin;
    decal.normal = coords.yAxis;
    decal.widthAxis = coords.xAxis;
    decal.heightAxis = coords.zAxis;
    decal.typeSlot = chosen;
    decal.scale = (flags & kGrowIn) != 0 ? 0.0f : 1.0f;
    mCount = std::min(mCount + 1, kMaxDecals);
    mNext = (mNext + 1) & (kMaxDecals - 1);
    return true;
}

void DecalSet::RemoveAllDecals()
{
    for (TypeSlot& slot : mTypeSlots)
    {
        if (slot.type != nullptr)
        {
            DecalTypeMgr::Get().UnloadDecalType(slot.type);
        }
        slot = TypeSlot{};
    }
    std::fill(std::begin(mDecals), std::end(mDecals), Decal{});
    std::fill(std::begin(mDrawList), std::end(mDrawList), nullptr);
    mCount = 0;
    mNext = 0;
    mTypesUsed = 0;
}

void DecalSet::Update(int ms)
{
    int first = 0;
    for (int i = 0; i < mTypesUsed; ++i)
    {
        mTypeSlots[i].first = first;
        mTypeSlots[i].drawn = 0;
        first += mTypeSlots[i].entries;
    }
    for (int j = 0; j < mCount; ++j)
    {
        Decal& decal = mDecals[j];
        // 0 for the decal replaced next, 255 for the newest.
        const uint32_t age = uint32_t((j - mNext) & (kMaxDecals - 1));
        decal.colour = (age << 24) + 0xFFFFFFu;
        if ((decal.flags & kGrowIn) != 0 && decal.scale < 1.0f)
        {
            decal.scale = std::min(decal.scale + float(ms) * kGrowthPerMs, 1.0f);
        }
        if ((decal.flags & kInUse) != 0 && decal.typeSlot >= 0)
        {
            TypeSlot& slot = mTypeSlots[decal.typeSlot];
            mDrawList[slot.first + slot.drawn++] = &decal;
        }
    }
}

void DecalSet::AddToScene(GraphicsScene& scene, const Frustum&)
{
    Options* options = gEngine != nullptr ? gEngine->GetOptions() : nullptr;
    if (options == nullptr || options->GetBool(Options::kDetailObjects))
    {
        scene.AddRenderable(this, mRegion);
    }
}

int DecalSet::GetNumRenderPasses(const Name&, RenderGenerationId) const
{
    return 0;
}

ABBox DecalSet::GetRenderPassBoundingBox() const
{
    return mRegion != nullptr ? mRegion->GetBoundingBox() : ABBox();
}

int DecalSet::GetRenderPassSortOrder(int, const Name&, unsigned, RenderGenerationId) const
{
    return 0;
}

const GraphicsShader2* DecalSet::GetShader2(int, const Name&) const
{
    return nullptr;
}

const Name& DecalSet::GetShaderStyle(int, const Name& style, RenderGenerationId, const GraphicsLight*) const
{
    return style;
}

const GraphicsTexture* DecalSet::GetTexture(int, const Name&) const
{
    return nullptr;
}

void DecalSet::RenderPass(const RenderablePass&, const Name&, GraphicsCanvas&, const GraphicsScene&) const {}

void DecalSet::LogInfo() const
{
    LogUncategorised(kLogNormal, "Decal set of %d decals", mCount);
}

} // namespace GAME
