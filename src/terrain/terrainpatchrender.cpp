// The patch's device objects and its six passes.
#include "engine/engine.h"
#include "engine/math/mat4.h"
#include "objects/actor.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderablepass.h"
#include "render/renderdevice.h"
#include "render/renderflag.h"
#include "render/shaderparameters.h"
#include "render/stylenames.h"
#include "terrain/grassobject.h"
#include "terrain/terrainbase.h"
#include "terrain/terrainpatch.h"
#include "terrain/terraintype.h"
#include "ui/graphicscanvas.h"

namespace GAME
{

namespace
{

// Draws one patch of terrain as a series of passes that differ in shader, style and sort order.
// AddToScene offers the patch to the scene; the shader, style and order methods describe each
// pass, and RenderPass carries it out. Pass 0 draws the bare patch and pass 1 draws it again for
// each layer with data, both after BeginPatch has bound the buffers and matrices. Passes 3 and 5
// draw the grass blocks that belong to the layers. CreateDeviceObjects must run first, since the
// draws give up on a null shader.
constexpr int kNumPasses = 6;
constexpr unsigned kPatchVertexStride = 40;
constexpr float kHighlight = 0.1f;

constexpr Name kStencilStyle = Name::Create("stencilStyle");
constexpr Name kOutlineStyle = Name::Create("outlineStyle");
constexpr Name kPLightDiffuseStyle = Name::Create("pLightDiffuseStyle");
constexpr Name kPLightSimpleStyle = Name::Create("pLightSimpleStyle");
constexpr Name kDLightDiffuseAmbientStyle = Name::Create("dLightDiffuseAmbientStyle");
constexpr Name kHighlightParameter = Name::Create("highlight");

bool PointLit(const Name& style)
{
    return style == kPLightDiffuseStyle || style == kPLightSimpleStyle;
}

// The transpose of the rigid inverse of a row-vector transform: its rotation as it stands and
// the translation, turned back and negated, down the last column.
Mat4 TransposedRigidInverse(const Mat4& m)
{
    // This holds only for an orthonormal rotation; a scaled matrix would need a true inverse. With
    // no rotation and a translation of (5, 0, 2), moved comes to 5, 0 and 2 for the three rows, so
    // the last column begins -5, 0, -2.
    Mat4 out = Mat4::Identity();
    for (int row = 0; row < 3; ++row)
    {
        float moved = 0.0f;
        for (int column = 0; column < 3; ++column)
        {
            out(row, column) = m(row, column);
            moved += m(3, column) * m(row, column);
        }
        out(row, 3) = -moved;
    }
    return out;
}

// The pass matrices, built as for water batches: object to world from the pass's frame, and the
// screen and camera transforms applied after it.
struct PassMatrices
{
    PassMatrices(const RenderablePass& pass, const GraphicsScene& scene)
        : objectToWorld(pass.regionToScene.ToMat4()),
          objectToScreen(objectToWorld * scene.GetWorldToScreenMatrix()),
          normal(TransposedRigidInverse(objectToWorld * scene.GetWorldToCameraMatrix()))
    {
    }
    void Set(GraphicsShader2& shader, bool normals) const
    {
        shader.SetFloat4x4(ShaderParameters::objectToScreenMatrix, 0, objectToScreen);
        shader.SetFloat4x4(ShaderParameters::objectToWorldMatrix, 0, objectToWorld);
        if (normals)
        {
            shader.SetFloat4x4(ShaderParameters::normalMatrix, 0, normal);
        }
    }

    // Members are initialised in the order they are declared, and the other two are computed from
    // objectToWorld, so it has to stay first.
    Mat4 objectToWorld;
    Mat4 objectToScreen;
    Mat4 normal;
};

} // namespace

void TerrainPatch::CreateDeviceObjects()
{
    if (RenderDevice* device = GetEngineRenderDevice())
    {
        const RenderVertexElement patch[] = {{0, 0, 2}, {0, 1, 2}, {0, 4, 3}};
        mPatchDeclaration = device->CreateVertexDeclaration(patch, 3);
        const RenderVertexElement grass[] = {{0, 0, 2}, {0, 1, 2}, {0, 4, 1}, {1, 7, 1}};
        mGrassDeclaration = device->CreateVertexDeclaration(grass, 4);
    }
    if (const GraphicsEngine* graphics = GetEngineGraphics())
    {
        mPatchShader = graphics->LoadShader2("shaders/terrain/terrainpatch.ssh");
        mGrassShader = graphics->LoadShader2("shaders/grass.ssh");
        mClutterShader = graphics->LoadShader2("shaders/clutter.ssh");
    }
}

void TerrainPatch::DestroyDeviceObjects()
{
    if (RenderDevice* device = GetEngineRenderDevice())
    {
        for (RenderVertexDeclaration** declaration : {&mPatchDeclaration, &mGrassDeclaration})
        {
            if (*declaration != nullptr)
            {
                device->DestroyVertexDeclaration(declaration);
            }
        }
    }
    if (const GraphicsEngine* graphics = GetEngineGraphics())
    {
        for (GraphicsShader2** shader : {&mPatchShader, &mGrassShader, &mClutterShader})
        {
            if (*shader != nullptr)
            {
                graphics->UnloadShader2(*shader);
            }
        }
    }
    // Cleared even when the device or the engine is already gone, so a second call finds nothing
    // to release and the draw methods see null instead of a stale pointer.
    mPatchDeclaration = nullptr;
    mGrassDeclaration = nullptr;
    mPatchShader = nullptr;
    mGrassShader = nullptr;
    mClutterShader = nullptr;
}

void TerrainPatch::AddToScene(GraphicsScene& scene)
{
    if (mCoords.GetRegion() != nullptr && !mLayers.empty())
    {
        scene.AddRenderable(this, mCoords.GetRegion());
    }
}

int TerrainPatch::GetNumRenderPasses(const Name& style, RenderGenerationId) const
{
    return style == kStencilStyle || style == kOutlineStyle ? 0 : kNumPasses;
}

ABBox TerrainPatch::GetRenderPassBoundingBox() const
{
    return mActor != nullptr ? mActor->GetRegionBoundingBox(false) : ABBox();
}

// Passes 0 and 1 use the same shader, so for one light they start from the same style order and
// the base lands one below the ground. With a style order of 0, light 2 gives 19 and 20 and light
// 3 gives 29 and 30. Passes 2 to 5 take the style order alone, and a missing shader counts as
// order 0.
int TerrainPatch::GetRenderPassSortOrder(int pass, const Name& style, unsigned lightId,
                                         RenderGenerationId) const
{
    int order = 0;
    if (const GraphicsShader2* shader = GetShader2(pass, style))
    {
        order = shader->GetStyleSortOrder(style);
    }
    if (pass == 0)
    {
        return order + 10 * int(lightId) - 1;
    }
    return pass == 1 ? order + 10 * int(lightId) : order;
}

const GraphicsShader2* TerrainPatch::GetShader2(int pass, const Name&) const
{
    if (pass == 3 || pass == 5)
    {
        return mGrassShader;
    }
    return pass == 2 || pass == 4 ? mClutterShader : mPatchShader;
}

// Pass 0 gets the alpha style for point lights and the none style otherwise; passes 2 and 3 get a
// base style only for dLightDiffuseAmbientStyle. Passes 1, 4 and 5 return the caller's own
// reference, so the name passed in must outlive the result.
const Name& TerrainPatch::GetShaderStyle(int pass, const Name& style, RenderGenerationId,
                                         const GraphicsLight*) const
{
    if (pass == 0)
    {
        return PointLit(style) ? kAlphaStyle : kNoneStyle;
    }
    if (pass == 2 || pass == 3)
    {
        return style == kDLightDiffuseAmbientStyle ? kDLightDiffuseAmbientBaseStyle : kNoneStyle;
    }
    return style;
}

void TerrainPatch::RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                              const GraphicsScene& scene) const
{
    // While the engine renders a map, passes 2 to 5 are dropped and only the base and the ground
    // are drawn. With no engine object the test counts as not rendering a map.
    if (pass.passIndex == 0)
    {
        RenderBase(pass, scene);
    }
    else if (pass.passIndex == 1)
    {
        RenderGround(pass, style, scene);
    }
    else if (pass.passIndex <= 5 && (gEngine == nullptr || !gEngine->IsMapRendering()))
    {
        RenderGrass(pass, canvas, scene);
    }
}

// A non-null result means the shader has been begun and the caller must end it. On null no device
// state was touched and there is nothing to end.
GraphicsShader2* TerrainPatch::BeginPatch(const RenderablePass& pass, const GraphicsScene& scene,
                                          bool normals) const
{
    RenderDevice* device = GetEngineRenderDevice();
    if (mNumFaces == 0 || device == nullptr || mPatchShader == nullptr || mVertexBuffer == nullptr)
    {
        return nullptr;
    }
    device->SetStreamSource(0, mVertexBuffer, 0, kPatchVertexStride);
    device->SetIndices(mIndexBuffer);
    device->SetVertexDeclaration(mPatchDeclaration);
    mPatchShader->Begin();
    PassMatrices(pass, scene).Set(*mPatchShader, normals);
    return mPatchShader;
}

void TerrainPatch::RenderBase(const RenderablePass& pass, const GraphicsScene& scene) const
{
    if (GraphicsShader2* shader = BeginPatch(pass, scene, false))
    {
        shader->Render("TerrainPatch", GetEngineRenderDevice(), kRenderTriangleList, 0, int(mNumVertices),
                       int(mNumFaces), 0, 0);
        shader->End();
    }
}

void TerrainPatch::RenderGround(const RenderablePass& pass, const Name& style,
                                const GraphicsScene& scene) const
{
    GraphicsShader2* shader = BeginPatch(pass, scene, true);
    if (shader == nullptr)
    {
        return;
    }
    // Set once for all layers, and set to 0 as well, so a highlight left in the shader by an
    // earlier draw does not carry over.
    shader->SetFloat(kHighlightParameter, 0, mActor != nullptr && mActor->GetHighlight() ? kHighlight : 0.0f);
    const int count = int(mLayers.size());
    const bool reverse = PointLit(style);
    for (int k = 0; k < count; ++k)
    {
        // Point lit styles walk the layers from last to first: three layers give 2, 1, 0 instead
        // of 0, 1, 2. The same index serves mLayers and the terrain's types, so both must keep one
        // order.
        const int index = reverse ? count - 1 - k : k;
        const Layer& layer = *mLayers[size_t(index)];
        if (!layer.hasData)
        {
            continue;
        }
        const TerrainType* type =
            mTerrain != nullptr ? mTerrain->GetLayerTerrainType(unsigned(index)) : nullptr;
        if (type == nullptr)
        {
            // The layer is still drawn without a type, so the texture of the layer before it has
            // to be cleared.
            shader->SetTexture(ShaderParameters::baseTexture, 0, nullptr);
        }
        else if (const GraphicsTexture* base = type->GetTexture(0))
        {
            shader->SetTexture(ShaderParameters::baseTexture, 0, base->GetTexture());
            if (const GraphicsTexture* bump = type->GetBumpMapTexture(0))
            {
                shader->SetTexture(ShaderParameters::bumpTexture, 0, bump->GetTexture());
            }
        }
        shader->SetTexture(ShaderParameters::opacityTexture, 0, layer.texture);
        shader->Render("TerrainPatch", GetEngineRenderDevice(), kRenderTriangleList, 0, int(mNumVertices),
                       int(mNumFaces), 0, 0);
    }
    shader->End();
}

void TerrainPatch::RenderGrass(const RenderablePass& pass, GraphicsCanvas& canvas,
                               const GraphicsScene& scene) const
{
    RenderDevice* device = canvas.GetRenderDevice();
    if (!scene.IsRenderFlagSet(kRenderGrass) || device == nullptr || mGrassDeclaration == nullptr)
    {
        return;
    }
    device->SetVertexDeclaration(mGrassDeclaration);
    if ((pass.passIndex != 3 && pass.passIndex != 5) || GetNumGrassBlocks() == 0 || mLayers.empty() ||
        mGrassShader == nullptr)
    {
        return;
    }
    const PassMatrices matrices(pass, scene);
    const bool editor = IsEngineInEditorMode();
    // Grass blocks are numbered apart from layers. In the editor a layer without data still takes
    // up a block, otherwise it takes none. If layer 1 of three has no data, layer 2 uses block 2
    // in the editor and block 1 otherwise.
    unsigned block = 0;
    for (unsigned i = 0; i < mLayers.size(); ++i)
    {
        if (!mLayers[i]->hasData)
        {
            block += editor ? 1 : 0;
            continue;
        }
        // Counted before the checks below, so a layer that has a clutter mesh or no type still
        // uses up its block and later layers keep theirs.
        const unsigned current = block++;
        const TerrainType* type = mTerrain != nullptr ? mTerrain->GetLayerTerrainType(i) : nullptr;
        if (type == nullptr || type->GetClutterMesh() != nullptr || current >= GetNumGrassBlocks())
        {
            continue;
        }
        const GrassBlock& grass = GetGrassBlockByIndex(int(current));
        if (grass.count == 0 || grass.geometry.instanceBuffer == nullptr ||
            grass.geometry.offsetBuffer == nullptr)
        {
            continue;
        }
        mGrassShader->Begin();
        matrices.Set(*mGrassShader, true);
        mGrassShader->SetFloat3(ShaderParameters::terrainOffset, 0, pass.regionToScene.origin);
        device->SetIndices(canvas.GetQuadIndexBuffer());
        grass.geometry.instanceBuffer->Bind(0, GrassObject::kGrassVertexStride);
        grass.geometry.offsetBuffer->Bind(1, GrassObject::kOffsetVertexStride);
        type->SetGrassShaderParams(mGrassShader);
        // Each counted item is a quad of four vertices and two triangles, so a count of 10 draws
        // 40 vertices and 20 triangles through the canvas's quad indices.
        mGrassShader->Render("TerrainPatchGrass", device, kRenderTriangleList, 0, int(grass.count * 4),
                             int(grass.count * 2), 0, 0);
        mGrassShader->End();
    }
}

} // namespace GAME
