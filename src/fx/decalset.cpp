/*
 * Keeps a region's run-time decals in a fixed ring and draws them as textured quads grouped by
 * decal type. AddDecal writes a ring entry and finds or claims a type slot; a slot holds one
 * manager reference however many decals share it. Update then works out age, growth and the draw
 * list, where a slot's decals lie side by side. A render pass number is a type slot index, and
 * RenderPass reads the groups built by the last Update, so Update belongs between adding and
 * drawing.
 */
#include "fx/decalset.h"

#include "engine/engine.h"
#include "engine/math/coords.h"
#include "engine/uncategorisedlog.h"
#include "fx/decal.h"
#include "fx/decaltype.h"
#include "fx/decaltypemgr.h"
#include "io/options.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderablepass.h"
#include "render/shaderparameters.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include <algorithm>

namespace GAME
{

namespace
{

// A zeroed Decal has typeSlot 0, which is a real slot, so this bit and not the slot number tells
// an empty entry from a used one.
constexpr uint32_t kInUse = 1;
// Bits 1-15 of the caller's flags are not kept.
constexpr uint32_t kCallerBits = 0xFFFF0000u;
// Growing from 0 to 1 takes 1 / 0.00025 = 4000 ms; a 16 ms step adds 0.004.
constexpr float kGrowthPerMs = 0.00025f;
// Type passes sort after the projected decals.
constexpr int kSortOffset = 200;

using DecalVertex = Decal::DecalVertex;

} // namespace

DecalSet::DecalSet(Region* region) : mRegion(region)
{
    Initialize();
}

DecalSet::~DecalSet()
{
    // One unload per occupied slot, not per decal, matching the single reference AddDecal took
    // when it claimed the slot.
    for (TypeSlot& slot : mTypeSlots)
    {
        if (slot.type != nullptr)
        {
            DecalTypeMgr::Get().UnloadDecalType(slot.type);
        }
    }
    if (RenderDevice* device = GAME::Decal::LiveDevice(mDevice); device != nullptr && mDeclaration != nullptr)
    {
        device->DestroyVertexDeclaration(&mDeclaration);
    }
}

// Without a graphics engine or device this leaves everything unset, so it can be called again
// later. Once a declaration exists, further calls return early and keep it. RenderPass draws
// nothing until this has succeeded.
void DecalSet::Initialize()
{
    GraphicsEngine* graphics = GetEngineGraphics();
    if (graphics == nullptr || graphics->GetRenderDevice() == nullptr || mDeclaration != nullptr)
    {
        return;
    }
    mDevice = graphics->GetRenderDevice();
    mDeclaration = mDevice->CreateVertexDeclaration(GAME::Decal::kVertexElements, 4);
}

// Drops the old entry's hold on its type slot, picks a slot for the new type, then writes the
// entry. The ring moves on at the very end, so after a failed add the next one tries the same
// entry.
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
        // The old entry lets go before the search, so a slot it was the last to use is free for
        // the new type even with all 32 taken. If that last decal has the same type as the new
        // one, the manager's count drops here and rises again below; the caller's own reference
        // keeps the type alive in between.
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
        // Cleared, so that an add that finds no type slot leaves nothing pointing at a released
        // one; Update and drawing skip the entry until the ring writes it again.
        decal = Decal{};
    }
    int chosen = -1;
    int firstEmpty = -1;
    // A match wins over an empty slot, so a gap does not end the scan: the type may sit further
    // on. With slots holding grass, nothing, mud, adding mud takes slot 2 and adding sand takes
    // slot 1. If no gap turned up, the first slot past mTypesUsed ends the scan, since nothing
    // lies beyond it.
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
    // The manager reference is taken when the slot is claimed; further decals of the type just
    // raise entries.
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
    // The mask needs kMaxDecals to be a power of two: (255 + 1) & 255 = 0. Once the ring is full,
    // mNext is also the oldest decal.
    mNext = (mNext + 1) & (kMaxDecals - 1);
    return true;
}

// Slots, ring and draw list are reset together, because the list points into mDecals and the
// entries name slots by number. The device and vertex declaration stay, so decals can be added
// again straight away.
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
    // Each group starts where the previous one ends: entries of 3, 0 and 2 give first 0, 3 and 3.
    // The entries add up to the decals in use, at most 256, so the groups fit mDrawList.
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
        // Age lands in the alpha byte above white: 255 gives 0xFFFFFFFF, 128 gives 0x80FFFFFF. It
        // is the distance from mNext round the ring, so with just 10 decals laid the oldest gets
        // (0 - 10) & 255 = 246.
        decal.colour = (age << 24) + 0xFFFFFFu;
        if ((decal.flags & kGrowIn) != 0 && decal.scale < 1.0f)
        {
            decal.scale = std::min(decal.scale + float(ms) * kGrowthPerMs, 1.0f);
        }
        if ((decal.flags & kInUse) != 0 && decal.typeSlot >= 0)
        {
            // Here drawn is the write position within the group; after the loop it is the group's
            // length.
            TypeSlot& slot = mTypeSlots[decal.typeSlot];
            mDrawList[slot.first + slot.drawn++] = &decal;
        }
    }
}

void DecalSet::AddToScene(GraphicsScene& scene, const Frustum&)
{
    Options* options = gEngine != nullptr ? gEngine->GetOptions() : nullptr;
    // With no engine or options object the set is still added; it stays out when the option exists
    // and is off.
    if (options == nullptr || options->GetBool(Options::kDetailObjects))
    {
        scene.AddRenderable(this, mRegion);
    }
}

int DecalSet::GetNumRenderPasses(const Name&, RenderGenerationId) const
{
    // Emptied slots are counted too, so that pass numbers keep matching slot indices. PassType
    // returns null for them.
    return mTypesUsed;
}

ABBox DecalSet::GetRenderPassBoundingBox() const
{
    return mRegion != nullptr ? mRegion->GetBoundingBox() : ABBox();
}

const DecalType* DecalSet::PassType(int pass) const
{
    return pass >= 0 && pass < mTypesUsed ? mTypeSlots[pass].type : nullptr;
}

int DecalSet::GetRenderPassSortOrder(int pass, const Name& style, unsigned, RenderGenerationId) const
{
    const DecalType* type = PassType(pass);
    const GraphicsShader2* shader = type != nullptr ? type->GetShader() : nullptr;
    if (shader == nullptr)
    {
        return 0;
    }
    // The style's own order is shifted by the offset, so 10 becomes 210; a style the shader lacks
    // gives 0.
    const unsigned index = shader->FindStyleByName(style);
    return index != GraphicsShader2::kNoStyle ? shader->GetSortOrder(index) + kSortOffset : 0;
}

const GraphicsShader2* DecalSet::GetShader2(int pass, const Name&) const
{
    const DecalType* type = PassType(pass);
    return type != nullptr ? type->GetShader() : nullptr;
}

const Name& DecalSet::GetShaderStyle(int, const Name& style, RenderGenerationId, const GraphicsLight*) const
{
    return style;
}

const GraphicsTexture* DecalSet::GetTexture(int pass, const Name&) const
{
    const DecalType* type = PassType(pass);
    return type != nullptr ? type->GetTexture() : nullptr;
}

// The slot must hold a type, and out needs room for four vertices per drawn decal. With unit axes,
// a width of 2 at scale 0.5 reaches 0.5 to either side of the origin.
void DecalSet::WriteQuads(const TypeSlot& slot, DecalVertex* out) const
{
    const float halfWidth = slot.type->GetWidth() * 0.5f;
    const float halfHeight = slot.type->GetHeight() * 0.5f;
    for (int k = 0; k < slot.drawn; ++k)
    {
        const Decal& decal = *mDrawList[slot.first + k];
        const Vec3 w = decal.widthAxis * (halfWidth * decal.scale);
        const Vec3 h = decal.heightAxis * (halfHeight * decal.scale);
        // kHalfWidth alone spans 0 to 0.5 of the texture, and together with kRightHalf 0.5 to 1.
        const float u0 = (decal.flags & kRightHalf) != 0 ? 0.5f : 0.0f;
        const float u1 = u0 + ((decal.flags & kHalfWidth) != 0 ? 0.5f : 1.0f);
        DecalVertex* quad = out + 4 * k;
        // The corners run round the edge of the quad; WriteIndices depends on this order.
        quad[0] = DecalVertex{decal.origin - w - h, decal.normal, u0, 0.0f, decal.colour};
        quad[1] = DecalVertex{decal.origin + w - h, decal.normal, u1, 0.0f, decal.colour};
        quad[2] = DecalVertex{decal.origin + w + h, decal.normal, u1, 1.0f, decal.colour};
        quad[3] = DecalVertex{decal.origin - w + h, decal.normal, u0, 1.0f, decal.colour};
    }
}

// The two triangles share the diagonal between corners 0 and 2. Quad 1 starts at vertex 4 and
// gives 6, 5, 4, 4, 7, 6.
void DecalSet::WriteIndices(int quads, uint32_t* out)
{
    for (int k = 0; k < quads; ++k)
    {
        const uint32_t b = uint32_t(4 * k);
        const uint32_t quad[6] = {b + 2, b + 1, b, b, b + 3, b + 2};
        std::copy(std::begin(quad), std::end(quad), out + 6 * k);
    }
}

void DecalSet::RenderPass(const RenderablePass& pass, const Name&, GraphicsCanvas& canvas,
                          const GraphicsScene& scene) const
{
    const int i = int(pass.passIndex);
    const DecalType* type = PassType(i);
    if (type == nullptr || mTypeSlots[i].drawn == 0 || type->GetTexture() == nullptr ||
        type->GetShader() == nullptr || mDeclaration == nullptr || canvas.GetRenderDevice() == nullptr)
    {
        return;
    }
    const TypeSlot& slot = mTypeSlots[i];
    RenderDynamicVertexBuffer* vertexBuffer = canvas.GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indexBuffer = canvas.GetDynamicIndexBuffer();
    if (vertexBuffer == nullptr || indexBuffer == nullptr)
    {
        return;
    }
    // The vertex buffer is locked by bytes, the index buffer below by number of indices: 3 decals
    // ask for 12 * 36 = 432 bytes and 18 indices.
    auto* vertices =
        static_cast<DecalVertex*>(vertexBuffer->Lock(unsigned(slot.drawn * 4 * sizeof(DecalVertex))));
    if (vertices == nullptr)
    {
        return;
    }
    WriteQuads(slot, vertices);
    vertexBuffer->Unlock();
    uint32_t* indices = indexBuffer->Lock(unsigned(slot.drawn * 6));
    if (indices == nullptr)
    {
        return;
    }
    WriteIndices(slot.drawn, indices);
    indexBuffer->Unlock();

    vertexBuffer->Bind(0, sizeof(DecalVertex));
    indexBuffer->Bind();
    RenderDevice* device = canvas.GetRenderDevice();
    device->SetVertexDeclaration(mDeclaration);
    auto* shader = const_cast<GraphicsShader2*>(type->GetShader());
    shader->Begin();
    GAME::Decal::SetTransformParameters(*shader, pass, scene);
    shader->SetFloat(ShaderParameters::opacity, 0, 1.0f);
    shader->SetTexture(ShaderParameters::baseTexture, 0, type->GetTexture()->GetTexture());
    shader->Render("DecalSet", device, kRenderTriangleList, int(indexBuffer->GetStartIndex()), slot.drawn * 4,
                   slot.drawn * 2, 0, 0);
    shader->End();
}

void DecalSet::LogInfo() const {}

} // namespace GAME
