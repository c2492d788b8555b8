/*
 * Turns a terrain's blocks into draw calls. AddToScene prepares the blocks, packs them into a
 * pooled batch and hands that batch to the scene, which asks it for its pass count, shader, style
 * and sort order, and then for the drawing itself. RenderPass forwards to the interface, where the
 * ground passes write cell indices into the canvas's dynamic index buffer over one map-wide vertex
 * buffer, and the grass passes draw the blocks' own instance buffers. A batch returns to the pool
 * once it is drawn, and the interface keeps ownership throughout. The layer passes share one
 * scratch block list, emptied after each layer.
 */
#include "terrain/terrainrenderinterface.h"

#include "engine/engine.h"
#include "engine/math/coords.h"
#include "mesh/graphicsmesh.h"
#include "render/graphicsengine.h"
#include "render/graphicslight.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/renderablepass.h"
#include "render/renderdevice.h"
#include "render/renderflag.h"
#include "render/renderstyles.h"
#include "render/shaderparameters.h"
#include "render/stylenames.h"
#include "terrain/grassobject.h"
#include "terrain/terrain.h"
#include "terrain/terrainblock.h"
#include "terrain/terrainrt.h"
#include "terrain/terraintype.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

namespace GAME
{

namespace
{

// Indexed by the Shader enum, so the order must stay low, medium, high, grass, clutter; the
// constructor loads entry i into mShaders[i].
constexpr const char* kTerrainShaderFiles[] = {
    "shaders/terrain/terrainlowquality.ssh", "shaders/terrain/terrainmediumquality.ssh",
    "shaders/terrain/terrainhighquality.ssh", "shaders/grass.ssh", "shaders/clutter.ssh"};

constexpr Name kDShadowFilterStyle = Name::Create("dShadowFilterStyle");
constexpr Name kPShadowFilterStyle = Name::Create("pShadowFilterStyle");
constexpr Name kDeferredBaseStyle = Name::Create("deferredBase");

constexpr Name kObjectToRegionMatrix = Name::Create("objectToRegionMatrix");
constexpr Name kRegionToSceneOffset = Name::Create("regionToSceneOffset");

// Indices reserved per block: 81 cells of two triangles.
constexpr unsigned kIndicesPerBlock = 486;
// Bytes per vertex in the terrain's map vertex buffer; it has to agree with the terrain's vertex
// declaration, since BeginGround binds the two together.
constexpr unsigned kMapVertexStride = 24;

// These styles are drawn by the solid pass alone: SolidStyle passes them through while the layer
// pass answers kNoneStyle.
bool IsDepthLike(const Name& style)
{
    return style == RenderStyles::fog || style == RenderStyles::depthMap || style == RenderStyles::depthMapF;
}

template <class... Names> bool IsOneOf(const Name& style, const Names&... names)
{
    return ((style == names) || ...);
}

// Picks the solid pass's shader style. The result is a reference either to a constant or to the
// style passed in, so a caller must not keep it longer than its own style name. The tests run in
// order and the first match wins.
const Name& SolidStyle(int quality, const Name& style, bool castsShadows)
{
    using namespace RenderStyles;
    // At quality 0 the combined light-and-ambient styles get the shadow filter; at the other
    // qualities those styles lay down depth, and the plain diffuse light styles get the filter
    // instead.
    if (quality == 0)
    {
        if (style == ambientLight)
        {
            return depth;
        }
        // Checked after ambientLight, so a light without shadows still gets depth for the ambient
        // style. The shadow styles below are reached only when shadows are cast.
        if (IsOneOf(style, dLightDiffuse, pLightDiffuse, pLightSimple) || !castsShadows)
        {
            return kAlphaStyle;
        }
        if (style == dLightDiffuseAmbient)
        {
            return kDShadowFilterStyle;
        }
        if (IsOneOf(style, pLightDiffuseAmbient, pLightSimpleAmbient))
        {
            return kPShadowFilterStyle;
        }
    }
    else
    {
        if (IsOneOf(style, dLightDiffuseAmbient, pLightDiffuseAmbient, ambientLight, pLightSimpleAmbient))
        {
            return depth;
        }
        // Here too a light that casts no shadows needs no filter, and the ambient styles above
        // have already returned, whatever the light.
        if (style == pLightSimple || !castsShadows)
        {
            return kAlphaStyle;
        }
        if (style == dLightDiffuse)
        {
            return kDShadowFilterStyle;
        }
        if (style == pLightDiffuse)
        {
            return kPShadowFilterStyle;
        }
    }
    // Reached at either quality by styles the light tests did not claim: the depth-like ones keep
    // their own style, deferred becomes plain depth and the rest draw nothing.
    if (IsDepthLike(style))
    {
        return style;
    }
    return style == kDeferredStyle ? depth : kNoneStyle;
}

// The upper-left 3x3 of the matrix in an otherwise identity matrix.
Mat4 Rotation(const Mat4& m)
{
    Mat4 out = Mat4::Identity();
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
        {
            out(row, column) = m(row, column);
        }
    }
    return out;
}

// The matrices every terrain pass sets: the pass's coordinates are the object's.
void SetObjectMatrices(GraphicsShader2& shader, const GraphicsScene& scene, const RenderablePass& pass,
                       bool normals, bool world)
{
    // The pass's region-to-scene coordinates serve as the object's own placement; products read
    // left to right, object to world first and then world to screen.
    const Mat4 objectToWorld = pass.regionToScene.ToMat4();
    shader.SetFloat4x4(ShaderParameters::objectToScreenMatrix, 0,
                       objectToWorld * scene.GetWorldToScreenMatrix());
    if (world)
    {
        shader.SetFloat4x4(ShaderParameters::objectToWorldMatrix, 0, objectToWorld);
    }
    // Normals are directions, so Rotation drops the translation that the object-to-camera product
    // carries; leaving it in would skew them with the camera's distance.
    if (normals)
    {
        shader.SetFloat4x4(ShaderParameters::normalMatrix, 0,
                           Rotation(objectToWorld * scene.GetWorldToCameraMatrix()));
    }
}

bool InSphere(const TerrainBlock& block, const Sphere& sphere)
{
    // A radius of zero or less means the pass has no light sphere, and the block then passes
    // without a box test.
    return sphere.radius <= 0.0f || block.GetBoundingBox().IntersectsSphere(sphere);
}

// A row of nine cells' indices from the row's first sample; rows of whole blocks are the common
// case, and adding to this is cheaper than placing cell by cell.
using FullRow = std::array<uint32_t, 6 * TerrainBlock::kCellsPerSide>;

// Offsets are relative to the row's first sample, so one table serves each row of a terrain of
// that width. With a width of 100, cell 0 gives 101, 100, 0, 0, 1, 101 and cell 1 gives the same
// numbers plus one.
FullRow MakeFullRow(uint32_t width)
{
    FullRow row{};
    for (uint32_t x = 0; x < TerrainBlock::kCellsPerSide; ++x)
    {
        // Both triangles share the diagonal from the cell's first sample to the one across; this
        // corner order must match the one in WriteCells, or whole and partial rows would wind
        // differently.
        const uint32_t cell[6] = {x + width + 1, x + width, x, x, x + 1, x + width + 1};
        std::copy(std::begin(cell), std::end(cell), row.begin() + 6 * x);
    }
    return row;
}

// Two triangles a cell, row by row and left to right in each row; `first` is the block's first
// sample and `width` the terrain's samples a row.
uint32_t* WriteCells(uint32_t* out, const TerrainBlock::CellRows& rows, uint32_t first, uint32_t width,
                     const FullRow& full)
{
    // Nine set bits, 511: one bit for each cell of a row, the lowest bit being the leftmost cell.
    constexpr unsigned kWholeRow = (1u << TerrainBlock::kCellsPerSide) - 1;
    for (unsigned z = 0; z < rows.size(); ++z)
    {
        const uint32_t row = first + z * width;
        if (rows[z] == kWholeRow)
        {
            for (size_t i = 0; i < full.size(); ++i)
            {
                out[i] = row + full[i];
            }
            out += full.size();
            continue;
        }
        // Each turn takes the lowest set bit as the column and then clears it. A mask of 5 places
        // column 0, then column 2, and stops; an empty row writes nothing.
        for (unsigned bits = rows[z]; bits != 0; bits &= bits - 1)
        {
            const uint32_t s = row + unsigned(std::countr_zero(bits));
            const uint32_t cell[6] = {s + width + 1, s + width, s, s, s + 1, s + width + 1};
            out = std::copy(std::begin(cell), std::end(cell), out);
        }
    }
    // The end of what was written, so the caller can append the next block here and get the index
    // count from the pointer difference.
    return out;
}

} // namespace

// ---- The batch ----

int TerrainRenderBatch::GetNumRenderPasses(const Name& style, RenderGenerationId) const
{
    if (style == RenderStyles::outline || style == RenderStyles::stencil || mBlocks.empty())
    {
        return 0;
    }
    return kNumPasses;
}

int TerrainRenderBatch::GetRenderPassSortOrder(int pass, const Name& style, unsigned lightId,
                                               RenderGenerationId) const
{
    int order = 0;
    // GetShader2 gives null for a pass outside 0 to 5 or a shader that did not load; the order
    // then starts from 0.
    if (const GraphicsShader2* shader = GetShader2(pass, style))
    {
        order = shader->GetStyleSortOrder(style);
    }
    // For a shader order of 100 and light 2, the layers sort at 120 and the solid ground at 119;
    // without a light they sort at 90 and 89. Depth-like styles keep the shader's order unchanged.
    if ((pass == 0 || pass == 1) && !IsDepthLike(style))
    {
        // Unsigned on purpose: "no light" is all ones and wraps to ten below the order.
        order = int(uint32_t(order) + 10u * lightId) - (pass == 0 ? 1 : 0);
    }
    return order;
}

const GraphicsShader2* TerrainRenderBatch::GetShader2(int pass, const Name&) const
{
    switch (pass)
    {
    case 0:
    case 1:
        return mOwner->GetLayerShader();
    case 2:
    case 4:
        return mOwner->GetClutterShader();
    case 3:
    case 5:
        return mOwner->GetGrassShader();
    default:
        return nullptr;
    }
}

// Pass 0 uses the quality AddToScene stored in the batch, and a missing light counts as one that
// casts shadows.
const Name& TerrainRenderBatch::GetShaderStyle(int pass, const Name& style, RenderGenerationId,
                                               const GraphicsLight* light) const
{
    switch (pass)
    {
    case 0:
        return SolidStyle(mQuality, style, light == nullptr || light->GetCastsShadows());
    case 1:
        // The solid pass alone writes the depth-like styles, so the layers stay out of them.
        return IsDepthLike(style) ? kNoneStyle : style;
    // The base passes of clutter and grass exist for two styles only, the ambient directional
    // light and deferred; for others they resolve to kNoneStyle, while passes 4 and 5 use the
    // requested style as it is.
    case 2:
    case 3:
        if (style == RenderStyles::dLightDiffuseAmbient)
        {
            return kDLightDiffuseAmbientBaseStyle;
        }
        return style == kDeferredStyle ? kDeferredBaseStyle : kNoneStyle;
    default:
        return style;
    }
}

void TerrainRenderBatch::RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                                    const GraphicsScene& scene) const
{
    switch (pass.passIndex)
    {
    case 0:
        mOwner->RenderGroundSolid(*this, style, canvas, scene, pass);
        break;
    case 1:
        // The layers go top first except in the reflection style, which draws from layer 0 up.
        mOwner->RenderGround(*this, style, canvas, scene, pass, style != kReflectionStyle);
        break;
    default:
        // Without an engine object there is no map rendering to exclude, so the grass is drawn.
        if (gEngine == nullptr || !gEngine->IsMapRendering())
        {
            mOwner->RenderGrass(*this, style, canvas, scene, pass);
        }
        break;
    }
    // Set after each pass, the first included, and even when nothing was drawn. The batch may be
    // refilled from then on, so new batches should be requested only when the scene has finished
    // its passes.
    mFree = true;
}

// ---- The shared interface ----

TerrainRenderInterfaceBase::TerrainRenderInterfaceBase(const TerrainBase* ground, const PassRules& rules)
    : mGround(ground), mRules(rules)
{
    // Without a device the declaration stays null, and RenderGrass then draws nothing.
    if (RenderDevice* device = GetEngineRenderDevice())
    {
        const RenderVertexElement elements[] = {{0, 0, 2}, {0, 1, 2}, {0, 4, 1}, {1, 7, 1}};
        mGrassDeclaration = device->CreateVertexDeclaration(elements, 4);
    }
    // Without a graphics engine the shader slots stay null; the passes test for that before
    // drawing.
    if (const GraphicsEngine* graphics = GetEngineGraphics())
    {
        for (int i = 0; i < kShaderCount; ++i)
        {
            mShaders[i] = graphics->LoadShader2(kTerrainShaderFiles[i]);
        }
    }
}

// The pool owns its batches, and a scene holds only plain pointers to them, so no scene may still
// use a batch when the interface goes.
TerrainRenderInterfaceBase::~TerrainRenderInterfaceBase()
{
    for (TerrainRenderBatch* batch : mBatches)
    {
        delete batch;
    }
    mBatches.clear();
    if (const GraphicsEngine* graphics = GetEngineGraphics())
    {
        // Taken by reference so that the slot itself is cleared once its shader is given back to
        // the engine.
        for (GraphicsShader2*& shader : mShaders)
        {
            if (shader != nullptr)
            {
                graphics->UnloadShader2(shader);
                shader = nullptr;
            }
        }
    }
    if (mGrassDeclaration != nullptr)
    {
        if (RenderDevice* device = GetEngineRenderDevice())
        {
            device->DestroyVertexDeclaration(&mGrassDeclaration);
        }
    }
}

GraphicsShader2* TerrainRenderInterfaceBase::GetLayerShader() const
{
    // A missing graphics engine counts as quality 0 and selects the low shader, which may itself
    // be null.
    const GraphicsEngine* graphics = GetEngineGraphics();
    const int quality = graphics != nullptr ? graphics->GetTerrainQuality() : 0;
    return mShaders[quality == 2 ? kHigh : quality == 1 ? kMedium : kLow];
}

// The first free batch in pool order is reused, and only its block list is emptied here;
// AddToScene overwrites quality, offset and box. The pool stores pointers, so growing it does not
// move batches already handed out.
TerrainRenderBatch* TerrainRenderInterfaceBase::GetFreeRenderBatch()
{
    for (TerrainRenderBatch* batch : mBatches)
    {
        if (batch->IsFree())
        {
            batch->GetBlocks().clear();
            batch->SetFree(false);
            return batch;
        }
    }
    // A new batch starts with mFree false, so it is already marked as in use.
    mBatches.push_back(new TerrainRenderBatch(this));
    return mBatches.back();
}

void TerrainRenderInterfaceBase::AddToScene(GraphicsScene& scene, Region* region,
                                            mem::vector<TerrainObject*>& objects)
{
    TerrainRenderBatch* batch = GetFreeRenderBatch();
    const GraphicsEngine* graphics = GetEngineGraphics();
    batch->SetQuality(graphics != nullptr ? graphics->GetTerrainQuality() : 0);
    batch->SetRegionOffset(region != nullptr ? region->GetOffsetFromWorld() : IntVec3());
    const float inf = std::numeric_limits<float>::infinity();
    // The box starts inside out, so the first object's bounds replace it whatever their values
    // are.
    Vec3 low(inf, inf, inf);
    Vec3 high(-inf, -inf, -inf);
    for (TerrainObject* object : objects)
    {
        if (object == nullptr)
        {
            continue;
        }
        // Objects of another kind are not drawn by this batch, but their bounds still widen its
        // box.
        if (auto* block = DynamicCast<TerrainBlock>(object))
        {
            block->PrepareForRender();
            batch->GetBlocks().push_back(block);
        }
        const ABBox& box = object->GetBoundingBox();
        low = Vec3(std::min(low.x, box.center.x - box.halfExtents.x),
                   std::min(low.y, box.center.y - box.halfExtents.y),
                   std::min(low.z, box.center.z - box.halfExtents.z));
        high = Vec3(std::max(high.x, box.center.x + box.halfExtents.x),
                    std::max(high.y, box.center.y + box.halfExtents.y),
                    std::max(high.z, box.center.z + box.halfExtents.z));
    }
    // Back from corners to centre and half extents: on an axis running from 4 to 22 that is a
    // centre of 13 and a half extent of 9.
    batch->SetBoundingBox(ABBox((low + high) * 0.5f, (high - low) * 0.5f));
    // The batch must be complete by now, since the scene works from its blocks, box and quality;
    // ownership stays with the pool.
    scene.AddRenderable(batch, region);
    objects.clear();
}

// ---- The passes both kinds share ----

GraphicsShader2* TerrainRenderInterfaceBase::BeginGround(GraphicsCanvas& canvas, const GraphicsScene& scene,
                                                         const RenderablePass& pass, bool normals)
{
    if (!scene.IsRenderFlagSet(kRenderTerrain) || mGround == nullptr)
    {
        return nullptr;
    }
    const TerrainBase& terrain = *mGround;
    // Has to come before the dynamic index buffer is asked for and tested below.
    canvas.CreateDynamicBuffers();
    RenderDevice* device = canvas.GetRenderDevice();
    RenderVertexBuffer* vertices = terrain.GetMapVertexBuffer();
    auto* declaration = const_cast<RenderVertexDeclaration*>(terrain.GetVertexDeclaration());
    GraphicsShader2* shader = GetLayerShader();
    if (device == nullptr || canvas.GetDynamicIndexBuffer() == nullptr || vertices == nullptr ||
        declaration == nullptr || shader == nullptr)
    {
        return nullptr;
    }
    device->SetStreamSource(0, vertices, 0, kMapVertexStride);
    device->SetVertexDeclaration(declaration);
    shader->Begin();
    SetObjectMatrices(*shader, scene, pass, normals, mRules.setsWorldMatrix);
    // The terrain's samples are already in region coordinates, so only the region's origin is
    // needed to reach the scene.
    shader->SetFloat4x4(kObjectToRegionMatrix, 0, Mat4::Identity());
    shader->SetFloat3(kRegionToSceneOffset, 0, pass.regionToScene.origin);
    return shader;
}

// Runs between BeginGround and the shader's End, and relies on BeginGround having checked mGround
// and the index buffer. `cells` is called only for blocks that meet the sphere.
template <class BlockCells>
void TerrainRenderInterfaceBase::DrawCells(GraphicsCanvas& canvas, GraphicsShader2& shader, const char* label,
                                           const mem::vector<TerrainBlock*>& blocks, const Sphere& sphere,
                                           BlockCells cells)
{
    const TerrainBase& terrain = *mGround;
    RenderDynamicIndexBuffer* indices = canvas.GetDynamicIndexBuffer();
    const uint32_t width = terrain.GetNumXSamples();
    // The indices count from the map's first sample, not the block's, so the draw's vertex range
    // is the whole map.
    const int vertices = int(width * terrain.GetNumYSamples());
    // A view wider than the shared index buffer holds is drawn in as many parts as it needs,
    // rather than not at all.
    const size_t perDraw = std::max<size_t>(indices->GetSize() / sizeof(uint32_t) / kIndicesPerBlock, 1);
    const FullRow full = MakeFullRow(width);
    for (size_t first = 0; first < blocks.size(); first += perDraw)
    {
        const size_t last = std::min(blocks.size(), first + perDraw);
        // Locks for the worst case, each block fully drawn; the triangle count below comes from
        // what was really written.
        uint32_t* const begin = indices->Lock(unsigned(last - first) * kIndicesPerBlock);
        if (begin == nullptr)
        {
            continue;
        }
        uint32_t* out = begin;
        for (size_t i = first; i < last; ++i)
        {
            const TerrainBlock& block = *blocks[i];
            if (InSphere(block, sphere))
            {
                // The block's first sample: blocks lie nine samples apart because neighbours share
                // their edge samples. Block x 2, z 1 on a map 100 samples wide starts at 900 + 18
                // = 918.
                out = WriteCells(out, cells(block), 9 * block.GetBlockZ() * width + 9 * block.GetBlockX(),
                                 width, full);
            }
        }
        // Writing must be over before the buffer is bound and drawn, and the unlock happens even
        // if no cell was written.
        indices->Unlock();
        const int triangles = int(out - begin) / 3;
        if (triangles > 0)
        {
            indices->Bind();
            shader.Render(label, canvas.GetRenderDevice(), kRenderTriangleList, int(indices->GetStartIndex()),
                          vertices, triangles, 0, 0);
        }
    }
}

void TerrainRenderInterfaceBase::RenderGroundSolid(const TerrainRenderBatch& batch, const Name&,
                                                   GraphicsCanvas& canvas, const GraphicsScene& scene,
                                                   const RenderablePass& pass)
{
    // The solid ground needs no normal matrix, unlike the layers.
    GraphicsShader2* shader = BeginGround(canvas, scene, pass, false);
    if (shader == nullptr)
    {
        return;
    }
    const TerrainBase& terrain = *mGround;
    // Takes the batch's blocks directly, without GetBlocksInLayer, because visibility here depends
    // on the cell and not on a texture layer.
    DrawCells(canvas, *shader, "TerrainGroundSolid", batch.GetBlocks(), pass.lightSphere,
              [&terrain](const TerrainBlock& block)
              {
                  return block.ListCells([&terrain](unsigned x, unsigned z)
                                         { return !terrain.IsInvisible(int(x), int(z)); });
              });
    shader->End();
}

void TerrainRenderInterfaceBase::RenderGround(const TerrainRenderBatch& batch, const Name&,
                                              GraphicsCanvas& canvas, const GraphicsScene& scene,
                                              const RenderablePass& pass, bool ordered)
{
    GraphicsShader2* shader = BeginGround(canvas, scene, pass, true);
    if (shader == nullptr)
    {
        return;
    }
    const TerrainBase& terrain = *mGround;
    // The remainder keeps the offset's sign, as the shaders' tiling expects.
    const IntVec3& offset = batch.GetRegionOffset();
    // An offset of 27 gives 0.7 and one of -13 gives -0.3, so the texture pattern repeats every
    // ten units of region offset.
    shader->SetFloat2(ShaderParameters::textureOffset, 0,
                      Vec2(float(offset.x % 10) * 0.1f, float(offset.z % 10) * 0.1f));
    const unsigned width = terrain.GetNumXSamples();
    const unsigned height = terrain.GetNumYSamples();
    // One over the number of cells a side, so 91 samples give 1/90 and the map spans 0 to 1. A
    // side with a single sample has no cells and gets 0 instead of a division by zero.
    shader->SetFloat2(
        ShaderParameters::textureScale, 0,
        Vec2(width > 1 ? 1.0f / float(width - 1) : 0.0f, height > 1 ? 1.0f / float(height - 1) : 0.0f));
    const unsigned layers = terrain.GetNumTextureLayers();
    for (unsigned k = 0; k < layers; ++k)
    {
        // With three layers the ordered pass visits 2, 1, 0 and the other 0, 1, 2.
        const unsigned layer = ordered ? layers - 1 - k : k;
        GetBlocksInLayer(batch, layer, mBlocks, pass.lightSphere);
        const TerrainType* type = terrain.GetLayerTerrainType(layer);
        // A typeless layer is passed over unless the rules allow it, but the list is cleared below
        // either way.
        if (!mBlocks.empty() && (type != nullptr || mRules.drawsTypelessLayers))
        {
            if (type != nullptr)
            {
                type->SetShaderParams(shader, 0);
            }
            else
            {
                const GraphicsEngine* graphics = GetEngineGraphics();
                shader->SetTexture(ShaderParameters::baseTexture, 0,
                                   graphics != nullptr ? graphics->GetDefaultTexture() : nullptr);
            }
            shader->SetTexture(ShaderParameters::opacityTexture, 0, terrain.GetLayerOpacityTexture(layer));
            DrawCells(canvas, *shader, "TerrainGround", mBlocks, pass.lightSphere,
                      [layer](const TerrainBlock& block)
                      {
                          // GetBlocksInLayer prepared the block, so its cells are current.
                          const TerrainBlock::CellRows* rows = block.FindDrawnCells(layer);
                          return rows != nullptr ? *rows : TerrainBlock::CellRows{};
                      });
        }
        // GetBlocksInLayer appends, so blocks left here would be drawn again with the next layer.
        mBlocks.clear();
    }
    shader->End();
}

void TerrainRenderInterfaceBase::GetBlocksInLayer(const TerrainRenderBatch& batch, unsigned layer,
                                                  mem::vector<TerrainBlock*>& out, const Sphere& sphere)
{
    out.reserve(batch.GetBlocks().size());
    for (TerrainBlock* block : batch.GetBlocks())
    {
        if (!InSphere(*block, sphere))
        {
            continue;
        }
        // Preparation comes before the layer list and drawn cells are read, so that both are
        // current.
        block->PrepareForRender();
        for (unsigned listed : block->GetLayers())
        {
            // Relies on the block's layers being in ascending order. Looking for 3 in 0, 2, 5, the
            // search stops at 5 and adds nothing; the break also keeps a block from being added
            // twice.
            if (listed >= layer)
            {
                if (listed == layer)
                {
                    out.push_back(block);
                }
                break;
            }
        }
    }
}

void TerrainRenderInterfaceBase::RenderGrass(const TerrainRenderBatch& batch, const Name&,
                                             GraphicsCanvas& canvas, const GraphicsScene& scene,
                                             const RenderablePass& pass)
{
    RenderDevice* device = canvas.GetRenderDevice();
    RenderVertexDeclaration* declaration = GetGrassDeclaration();
    if (device == nullptr || declaration == nullptr || mGround == nullptr ||
        !scene.IsRenderFlagSet(mRules.grassFlag))
    {
        return;
    }
    const TerrainBase& terrain = *mGround;
    const bool grass = pass.passIndex == 3 || pass.passIndex == 5;
    const bool clutter = pass.passIndex == 2 || pass.passIndex == 4;
    // A pass index outside 2 to 5 is neither grass nor clutter and ends here with no shader.
    GraphicsShader2* shader = grass ? GetGrassShader() : clutter ? GetClutterShader() : nullptr;
    if (shader == nullptr)
    {
        return;
    }
    device->SetVertexDeclaration(declaration);
    const char* label = !grass                ? "TerrainClutter"
                        : pass.passIndex == 5 ? "TerrainGrass"
                                              : "TerrainGrass (Base)";
    for (unsigned layer = 0; layer < terrain.GetNumTextureLayers(); ++layer)
    {
        const TerrainType* type = terrain.GetLayerTerrainType(layer);
        // A layer belongs to one kind only: a type with a clutter mesh draws in the clutter
        // passes, one without it in the grass passes.
        if (type == nullptr || (type->GetClutterMesh() != nullptr) != clutter)
        {
            continue;
        }
        // Clutter has an index buffer for each layer, as its mesh varies with the type; grass
        // shares the canvas's quad indices.
        RenderIndexBuffer* indices =
            clutter ? terrain.GetClutterIndexBuffer(layer) : canvas.GetQuadIndexBuffer();
        if (indices == nullptr)
        {
            continue;
        }
        device->SetIndices(indices);
        // The skips above come before Begin, so each Begin meets its End at the bottom of the
        // loop.
        shader->Begin();
        SetObjectMatrices(*shader, scene, pass, mRules.grassNormals, true);
        shader->SetFloat3(ShaderParameters::terrainOffset, 0, pass.regionToScene.origin);
        type->SetGrassShaderParams(shader);
        // The index buffers hold only so many quads or clutter copies.
        const uint32_t limit = clutter ? terrain.GetClutterCopies(layer) : GraphicsCanvas::kQuadCount;
        GetBlocksInLayer(batch, layer, mBlocks, pass.lightSphere);
        for (const TerrainBlock* block : mBlocks)
        {
            const GrassObject::GrassBlock* grassBlock =
                block->HasGrass() ? block->FindGrassGeometry(layer) : nullptr;
            // A block may list the layer and still have no grass geometry for it, or geometry
            // whose buffers do not exist.
            if (grassBlock == nullptr || grassBlock->count == 0 ||
                grassBlock->geometry.instanceBuffer == nullptr ||
                grassBlock->geometry.offsetBuffer == nullptr)
            {
                continue;
            }
            // Stream 0 carries the vertices and stream 1 the offsets, and both are rebound for
            // each block because the geometry is the block's own.
            grassBlock->geometry.instanceBuffer->Bind(0, GrassObject::kGrassVertexStride);
            grassBlock->geometry.offsetBuffer->Bind(1, GrassObject::kOffsetVertexStride);
            // Instances past the limit are left undrawn, as the draw would otherwise read beyond
            // the index buffer's end.
            const uint32_t instances = std::min(grassBlock->count, limit);
            if (clutter)
            {
                // The mesh has to be available before its faces are read, since their number sets
                // the triangle count: 3 copies of a mesh with 12 faces make 36 triangles.
                type->GetClutterMesh()->EnsureAvailable();
                mem::vector<GraphicsMesh::LocalFace> faces;
                type->GetClutterMesh()->GetFaces(faces);
                shader->Render(label, device, kRenderTriangleList, 0,
                               int(instances * grassBlock->geometry.verticesPerInstance),
                               int(instances * faces.size()), 0, 0);
            }
            else
            {
                // A quad is four vertices and two triangles, so 10 instances draw 40 vertices and
                // 20 triangles.
                shader->Render(label, device, kRenderTriangleList, 0, int(instances * 4), int(instances * 2),
                               0, 0);
            }
        }
        mBlocks.clear();
        shader->End();
    }
}

// ---- The run-time terrain's interface ----

TerrainRenderInterfaceRT::TerrainRenderInterfaceRT(TerrainRT* terrain)
    : TerrainRenderInterfaceBase(terrain, PassRules{true, false, kRenderGrass, true})
{
}

// ---- The editable terrain's interface ----

TerrainRenderInterface::TerrainRenderInterface(Terrain* terrain)
    : TerrainRenderInterfaceBase(terrain, PassRules{false, true, kRenderTerrain, false}), mTerrain(terrain)
{
}

// Rebuilds the counts from nothing on each call, so cells outside this batch's blocks read 0 even
// if an earlier batch had counted them.
void TerrainRenderInterface::DrawLayerCountLabels(const TerrainRenderBatch& batch, const Coords&)
{
    const unsigned width = mTerrain->GetNumXSamples();
    const unsigned height = mTerrain->GetNumYSamples();
    // There is one cell fewer than samples on each side: 10 by 10 samples make 81 cells. A side
    // shorter than two samples has none, and the table is left empty.
    mLayerCounts.assign(width > 1 && height > 1 ? size_t(width - 1) * (height - 1) : 0, 0);
    for (const TerrainBlock* block : batch.GetBlocks())
    {
        const unsigned x0 = 9 * block->GetBlockX();
        const unsigned z0 = 9 * block->GetBlockZ();
        // A block's last row of samples closes its final cells and starts none, hence z + 1; the
        // second bound keeps the index inside the map's table.
        for (unsigned z = z0; z + 1 < z0 + block->GetSamplesZ() && z + 1 < height; ++z)
        {
            for (unsigned x = x0; x + 1 < x0 + block->GetSamplesX() && x + 1 < width; ++x)
            {
                // Rows are width - 1 cells long here, not width; GetLayerCount must use the same
                // layout.
                uint8_t& count = mLayerCounts[size_t(z) * (width - 1) + x];
                count = 0;
                for (unsigned layer = 0; layer < mTerrain->GetNumTextureLayers(); ++layer)
                {
                    // The count is held in eight bits and would wrap after 255 layers on one cell.
                    count = uint8_t(count + (mTerrain->IsLayerDrawn(layer, x, z) ? 1 : 0));
                }
            }
        }
    }
}

unsigned TerrainRenderInterface::GetLayerCount(unsigned x, unsigned z) const
{
    const unsigned width = mTerrain->GetNumXSamples();
    // The width test prevents an unsigned 0 - 1 on an empty terrain.
    const size_t cell = size_t(z) * (width > 0 ? width - 1 : 0) + x;
    // The test on x stops a column past the end from reading the next row: at width 10, x 9 and z
    // 0 would land on cell 9, the first cell of row 1. The size test covers rows past the end and
    // the time before the first count.
    return width > 1 && x + 1 < width && cell < mLayerCounts.size() ? mLayerCounts[cell] : 0;
}

} // namespace GAME
