// The drawing side of a mesh instance: its passes over the mesh's face sets, the shader and
// texture of each, and every shader parameter a pass sets. Two pass sets serve instances with
// see-through bones: the first draws the opaque bones, the second the see-through ones faded.
#include "mesh/graphicsmeshinstance.h"

#include "engine/core/singleton.h"
#include "engine/engine.h"
#include "engine/math/mat4.h"
#include "engine/math/obbox.h"
#include "mesh/graphicsmesh.h"
#include "render/gmieffect.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderablepass.h"
#include "render/renderflag.h"
#include "render/renderstyles.h"
#include "render/shaderparameters.h"
#include "render/stylenames.h"
#include "ui/debugrendermanager.h"
#include "ui/graphicscanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace GAME
{

namespace
{

// Styles beside the renderer's own that decide which passes a mesh instance offers.
constexpr Name kPointLightShadowStyle = Name::Create("pLightShadowStyle");
constexpr Name kTransparencyMaskStyle = Name::Create("transparencyMaskStyle");

constexpr Name kObjectToCameraMatrix = Name::Create("objectToCameraMatrix");
constexpr Name kObjectToRegionOffset = Name::Create("objectToRegionOffset");
constexpr Name kOutlineColor = Name::Create("outlineColor");
constexpr Name kDiffuseColor = Name::Create("diffuseColor");
constexpr Name kBlendedGlobalFadeFactor = Name::Create("blendedGlobalFadeFactor");
constexpr Name kDissolveColor = Name::Create("dissolveColor");
constexpr Name kDissolveValue = Name::Create("dissolveValue");
constexpr Name kDissolveTexture = Name::Create("dissolveTexture");
constexpr Name kTransparencyValue = Name::Create("transparencyValue");
constexpr Name kBoneMatrix = Name::Create("boneMatrix");
constexpr Name kBoneFadeFactor = Name::Create("boneFadeFactor");
// Indexed by GraphicsMeshInstance::TextureKind.
constexpr Name kTextureParameters[] = {ShaderParameters::baseTexture, ShaderParameters::bumpTexture,
                                       Name::Create("specTexture"), Name::Create("glowTexture")};

// Every parameter a pass sets, at their places in GraphicsMeshInstance::ShaderHandles.
enum Handle
{
    // The enumerators and kHandleNames run in step: HandlesFor stores the index of kHandleNames[h]
    // at place h. A parameter added to or moved in one list has to take the same place in the
    // other, or a pass would set its value under another name.
    kHandleObjectToWorld,
    kHandleObjectToScreen,
    kHandleNormal,
    kHandleObjectToCamera,
    kHandleObjectToRegionOffset,
    kHandleOutlineColor,
    kHandleDiffuseColor,
    kHandleShadowBias,
    kHandleBlendedGlobalFadeFactor,
    kHandleDissolveColor,
    kHandleDissolveValue,
    kHandleDissolveTexture,
    kHandleTransparencyValue,
    kHandleBoneMatrix,
    kHandleBoneFadeFactor,
    // The first of four places in TextureKind order. SetShaderParameters reaches a kind by adding
    // it to this value, so the textures have to stay together and last.
    kHandleFirstTexture,
    kHandleCount = kHandleFirstTexture + 4,
};
constexpr Name kHandleNames[kHandleCount] = {
    ShaderParameters::objectToWorldMatrix,
    ShaderParameters::objectToScreenMatrix,
    ShaderParameters::normalMatrix,
    kObjectToCameraMatrix,
    kObjectToRegionOffset,
    kOutlineColor,
    kDiffuseColor,
    ShaderParameters::shadowBias,
    kBlendedGlobalFadeFactor,
    kDissolveColor,
    kDissolveValue,
    kDissolveTexture,
    kTransparencyValue,
    kBoneMatrix,
    kBoneFadeFactor,
    kTextureParameters[0],
    kTextureParameters[1],
    kTextureParameters[2],
    kTextureParameters[3],
};

// All bits set, which callers of GetRenderPassSortOrder receive as the int -1. It is kept unsigned
// so that adding kBonePassSortOffset wraps in a defined way: 0xFFFFFFFF + 500 gives 499.
constexpr unsigned kNoSortOrder = 0xFFFFFFFFu;
// Added to every order of an instance with see-through bones, wrapping the missing order of the
// second pass set to just below the first set's orders.
constexpr unsigned kBonePassSortOffset = 500;
// A bone at or below this transparency hides the whole second pass set.
constexpr float kHiddenBoneTransparency = 0.0001f;
// The base-2 logarithm of 255: an opacity of 0.5 becomes 1/255.
constexpr float kTransparencyExponent = 7.9943533f;
// A pass keyed below this is drawn before the transparent collection.
constexpr int kTransparentSortKey = 10000;
const Color kDebugBoxColor(1.0f, 0.75f, 0.35f, 1.0f);

float Saturate(float value)
{
    return std::min(std::max(value, 0.0f), 1.0f);
}

// The bits in which two values made of floats differ, folded together: a value that is not a
// number still matches itself. Several values are folded into one before a single test, as the
// pass matrices are nearly always unchanged and every value is compared.
#if defined(__SSE2__)
using DifferingBits = __m128i;
// Calls are chained: each takes the bits gathered so far and returns them with its own added, so
// one Same at the end answers for several pairs. The assertion keeps the size a multiple of four
// bytes, which lets the second loop end exactly at the end of the value. Any padding inside T
// would be compared too, so T should hold floats alone.
template <class T> DifferingBits Differ(const T& a, const T& b, DifferingBits differ)
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(uint32_t) == 0);
    const auto* left = reinterpret_cast<const unsigned char*>(&a);
    const auto* right = reinterpret_cast<const unsigned char*>(&b);
    size_t i = 0;
    // Takes sixteen bytes a round and leaves the rest to the next loop. A value of three floats,
    // 12 bytes, skips this loop and takes three rounds of the other.
    for (; i + 16 <= sizeof(T); i += 16)
    {
        // The unaligned load is needed because T promises only its own alignment, which for floats
        // is four bytes.
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
        differ = _mm_or_si128(differ, _mm_xor_si128(x, y));
    }
    for (; i < sizeof(T); i += sizeof(uint32_t))
    {
        uint32_t x = 0;
        uint32_t y = 0;
        std::memcpy(&x, left + i, sizeof x);
        std::memcpy(&y, right + i, sizeof y);
        // The word lands in the lowest lane with the other lanes zero, so the OR keeps every bit
        // found before it.
        differ = _mm_or_si128(differ, _mm_cvtsi32_si128(int(x ^ y)));
    }
    return differ;
}
DifferingBits NoDifference()
{
    return _mm_setzero_si128();
}
bool Same(DifferingBits differ)
{
    // The compare turns each zero byte into 0xFF and the mask gathers one bit per byte, so 0xFFFF
    // means that all sixteen bytes are zero. If only byte 3 differed, the mask would be 0xFFF7.
    return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xFFFF;
}
#else
using DifferingBits = uint32_t;
// The same contract as the SSE2 version, folding one word at a time. MatricesFor uses either
// through DifferingBits, NoDifference and Same, so the two sets have to keep matching signatures.
template <class T> DifferingBits Differ(const T& a, const T& b, DifferingBits differ)
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(uint32_t) == 0);
    const auto* left = reinterpret_cast<const unsigned char*>(&a);
    const auto* right = reinterpret_cast<const unsigned char*>(&b);
    for (size_t i = 0; i < sizeof(T); i += sizeof(uint32_t))
    {
        // Copying into integers reads the bits without breaking the aliasing rules, which a cast
        // from float to integer pointers would.
        uint32_t x = 0;
        uint32_t y = 0;
        std::memcpy(&x, left + i, sizeof x);
        std::memcpy(&y, right + i, sizeof y);
        differ |= x ^ y;
    }
    return differ;
}
DifferingBits NoDifference()
{
    return 0;
}
bool Same(DifferingBits differ)
{
    return differ == 0;
}
#endif

// i modulo count (count > 0), without a division for the usual i below count.
size_t Wrap(size_t i, size_t count)
{
    return i < count ? i : i % count;
}

const RenderTexture* RenderTextureOf(const GraphicsTexture* texture)
{
    return texture != nullptr ? texture->GetTexture() : nullptr;
}

} // namespace

// With see-through bones the face sets are counted twice, and a pass index at or above
// faceSetCount means the second set: three face sets give passes 0 to 2 and then 3 to 5.
// RenderPass and SetShaderParameters rely on this numbering. Shadow and fog keep a single set.
int GraphicsMeshInstance::GetNumRenderPasses(const Name& style, RenderGenerationId) const
{
    if (mesh == nullptr)
    {
        return 0;
    }
    mesh->EnsureAvailable();
    // Both styles serve only outlined instances, so the others offer no passes for them.
    if ((style == RenderStyles::stencil || style == RenderStyles::outline) && !outlined)
    {
        return 0;
    }
    const int faceSets = int(mesh->GetMeshRenderInfo().faceSetCount);
    if (HasBoneTransparencies() && style != kShadowStyle && style != RenderStyles::fog)
    {
        return 2 * faceSets;
    }
    return faceSets;
}

// The order comes from the shader's entry for the style. A missing shader, a style the shader
// lacks or a pass of the second set leaves kNoSortOrder in place.
int GraphicsMeshInstance::GetRenderPassSortOrder(int pass, const Name& style, unsigned,
                                                 RenderGenerationId) const
{
    if (mesh == nullptr)
    {
        return int(kNoSortOrder);
    }
    mesh->EnsureAvailable();
    unsigned order = kNoSortOrder;
    const GraphicsShader2* shader = GetShader2(pass, style);
    if (shader != nullptr && pass < int(mesh->GetMeshRenderInfo().faceSetCount))
    {
        const unsigned index = shader->FindStyleByName(style);
        if (index != GraphicsShader2::kNoStyle)
        {
            order = unsigned(shader->GetSortOrder(index));
        }
    }
    if (HasBoneTransparencies())
    {
        // With the offset, a first-set pass of order 0 becomes 500, while a second-set pass wraps
        // to 499. The sum has to stay unsigned, since signed overflow is undefined.
        order += kBonePassSortOffset;
    }
    return int(order);
}

// A fade of the whole instance decides for every pass; otherwise the opacity of the pass's own
// section does. A pass without a face set counts as opaque.
bool GraphicsMeshInstance::WantsTransparentShader(int pass) const
{
    if (fade.fading || fade.isFaded)
    {
        return true;
    }
    const GraphicsMesh::FaceSet* faceSet = mesh != nullptr ? mesh->GetFaceSet(unsigned(pass)) : nullptr;
    return faceSet != nullptr && GetSectionOpacity(faceSet->section) < 1.0f;
}

// The first source that applies wins: the two overrides, then the dbr shader while it is enabled,
// then the material of the face set. The overrides are returned as they are, without a see-through
// choice, while the other two may swap to their see-through variant. The result may be null, which
// RenderPass and GetRenderPassSortOrder both check.
const GraphicsShader2* GraphicsMeshInstance::GetShader2(int pass, const Name&) const
{
    for (GraphicsShader2* shader : {overrideShader, dbrOverrideShader})
    {
        if (shader != nullptr)
        {
            shader->EnsureAvailable();
            return shader;
        }
    }
    if (dbrShader != nullptr && dbrEnabled)
    {
        return transparentDbrShader != nullptr && WantsTransparentShader(pass) ? transparentDbrShader
                                                                               : dbrShader;
    }
    const GraphicsMesh::FaceSet* faceSet = mesh != nullptr ? mesh->GetFaceSet(unsigned(pass)) : nullptr;
    const GraphicsMesh::Material* material =
        faceSet != nullptr ? mesh->GetMaterial(faceSet->material) : nullptr;
    if (material == nullptr)
    {
        return nullptr;
    }
    return material->variantShader != nullptr && WantsTransparentShader(pass) ? material->variantShader
                                                                              : material->shader;
}

// Hands back the caller's own reference, so the result lives no longer than the name passed in.
const Name& GraphicsMeshInstance::GetShaderStyle(int, const Name& style, RenderGenerationId,
                                                 const GraphicsLight*) const
{
    return style;
}

// Looks from the most specific source to the most general: a base texture set on the whole
// instance, then the instance's entry for this material, then the material's own base texture
// parameter.
const GraphicsTexture* GraphicsMeshInstance::GetTexture(int pass, const Name&) const
{
    if (textures[kTextureBase] != nullptr)
    {
        return textures[kTextureBase];
    }
    const GraphicsMesh::FaceSet* faceSet = mesh != nullptr ? mesh->GetFaceSet(unsigned(pass)) : nullptr;
    if (faceSet == nullptr)
    {
        return nullptr;
    }
    if (GraphicsTexture* entry = GetTexture(kTextureBase, unsigned(faceSet->material)))
    {
        return entry;
    }
    if (const GraphicsMesh::Material* material = mesh->GetMaterial(faceSet->material))
    {
        for (const GraphicsMesh::ShaderParameter& parameter : material->parameters)
        {
            // The type is tested along with the name, so a parameter of another kind under the
            // same name is passed over. The first match ends the search, even when its texture is
            // null.
            if (parameter.type == GraphicsShader2::kParameterTexture &&
                parameter.name == kTextureParameters[kTextureBase])
            {
                return parameter.texture;
            }
        }
    }
    return nullptr;
}

float GraphicsMeshInstance::GetOpacity(int pass, const Name&) const
{
    const GraphicsMesh::FaceSet* faceSet = mesh != nullptr ? mesh->GetFaceSet(unsigned(pass)) : nullptr;
    return faceSet != nullptr ? GetSectionOpacity(faceSet->section) : 1.0f;
}

// Light 0 never matches the ignored light, so a query with 0 depends on castsShadows alone.
bool GraphicsMeshInstance::GetCastsShadows(unsigned light) const
{
    return castsShadows && (light == 0 || light != ignoreLightShadows);
}

// The two results use different units: firstIndex counts indices and faceCount counts triangles. A
// set starting at face 10 with 4 faces gives 30 and 4. An index out of range gives 0 and 0.
void GraphicsMeshInstance::GetPassFaces(int faceSet, int& firstIndex, int& faceCount,
                                        const GraphicsMesh::MeshRenderInfo& info) const
{
    firstIndex = 0;
    faceCount = 0;
    if (faceSet >= 0 && size_t(faceSet) < info.faceSets.size())
    {
        firstIndex = info.faceSets[size_t(faceSet)].firstFace * 3;
        faceCount = info.faceSets[size_t(faceSet)].faceCount;
    }
}

// Inline, as only this file's passes use it: each pass reaches it twice.
inline const GraphicsMeshInstance::ShaderHandles&
GraphicsMeshInstance::HandlesFor(const GraphicsShader2& shader) const
{
    // ShaderHandles is declared in the header with an array size of its own, so this stops the
    // build when the enum grows without it.
    static_assert(std::size(ShaderHandles{}.index) == kHandleCount);
    if (drawCache == nullptr)
    {
        // Made on first use, so an instance that is never drawn carries no cache. Const methods
        // fill it, so draws of one instance must not overlap on two threads.
        drawCache = std::make_unique<DrawCache>();
    }
    for (const ShaderHandles& handles : drawCache->handles)
    {
        // The address alone is not enough, as a shader can change its parameters in place; the
        // layout stamp tells the two states apart.
        if (handles.shader == &shader && handles.layout == shader.GetLayoutStamp())
        {
            return handles;
        }
    }
    // A swapped or reloaded shader numbers its parameters afresh.
    ShaderHandles& handles = drawCache->handles[drawCache->nextHandles++ % std::size(drawCache->handles)];
    // Slots are reused in turn, so the longest-standing entry gives way. A returned reference
    // stays good only until its slot is refilled. RenderPass can hold one across
    // SetShaderParameters because the second lookup there, for the same shader, finds the same
    // entry.
    handles.shader = &shader;
    handles.layout = shader.GetLayoutStamp();
    for (int h = 0; h < kHandleCount; ++h)
    {
        handles.index[h] = shader.FindParameterIndex(kHandleNames[h]);
    }
    return handles;
}

// Keeps the last results together with the inputs they came from, and recomputes only when one of
// those inputs changes. A new input to the calculation has to be stored and compared here as well,
// or stale matrices would be returned.
inline const GraphicsMeshInstance::PassMatrices&
GraphicsMeshInstance::MatricesFor(const RenderablePass& pass, const GraphicsScene& scene) const
{
    if (drawCache == nullptr)
    {
        drawCache = std::make_unique<DrawCache>();
    }
    PassMatrices& matrices = drawCache->matrices;
    const Mat4& worldToScreen = scene.GetWorldToScreenMatrix();
    const Mat4& worldToCamera = scene.GetWorldToCameraMatrix();
    // Before the first calculation the stored inputs mean nothing, so they are not compared.
    if (matrices.valid)
    {
        // Comparing bits can only err towards extra work: 0.0 and -0.0 count as different and
        // cause a recalculation, while an unchanged NaN does not force one on every pass.
        DifferingBits differ = Differ(matrices.regionToScene, pass.regionToScene, NoDifference());
        differ = Differ(matrices.objectToRegion, objectToRegionCoords, differ);
        differ = Differ(matrices.scale, scale, differ);
        differ = Differ(matrices.worldToScreen, worldToScreen, differ);
        differ = Differ(matrices.worldToCamera, worldToCamera, differ);
        if (Same(differ))
        {
            return matrices;
        }
    }
    matrices.regionToScene = pass.regionToScene;
    matrices.objectToRegion = objectToRegionCoords;
    matrices.scale = scale;
    matrices.worldToScreen = worldToScreen;
    matrices.worldToCamera = worldToCamera;
    Coords scaled = objectToRegionCoords;
    // Only the axes are scaled, so the mesh grows about its own origin. With a scale of 2 the axis
    // (1, 0, 0) becomes (2, 0, 0), while an origin at (5, 0, 0) stays put.
    scaled.xAxis *= scale.x;
    scaled.yAxis *= scale.y;
    scaled.zAxis *= scale.z;
    // The two kinds of product run in opposite orders: Coords has the transform applied first on
    // the right, Mat4 has it on the left. Swapping the operands in either changes the result.
    matrices.objectToWorld = (pass.regionToScene * scaled).ToMat4();
    matrices.objectToScreen = matrices.objectToWorld * worldToScreen;
    matrices.objectToCamera = matrices.objectToWorld * worldToCamera;
    // Built from the camera matrix rather than the world one, so it has to follow objectToCamera,
    // and the normals it yields are relative to the camera.
    matrices.normal = RigidInverseTransposed(matrices.objectToCamera);
    matrices.valid = true;
    return matrices;
}

// Draws one face set with the shader chosen for the pass. All the early returns come before Begin,
// so that every Begin is matched by its End; a new check belongs above it too.
void GraphicsMeshInstance::RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                                      const GraphicsScene& scene) const
{
    RenderDevice* device = canvas.GetRenderDevice();
    // The pass holds its shader as const, but setting parameters and rendering change the shader's
    // state.
    GraphicsShader2* shader = const_cast<GraphicsShader2*>(pass.shader);
    if (!scene.IsRenderFlagSet(kRenderMeshInstances) || mesh == nullptr || device == nullptr ||
        shader == nullptr)
    {
        return;
    }
    // Makes the mesh available: what the pass reads from it after this is read directly.
    const GraphicsMesh::MeshRenderInfo& info = mesh->GetMeshRenderInfo();
    // Zero face sets would make the Wrap below divide by zero.
    if (info.faceSetCount == 0)
    {
        return;
    }
    // Both pass sets map to the same face sets: with three of them, pass 4 is face set 1 in the
    // second set.
    const int faceSetIndex = int(Wrap(pass.passIndex, info.faceSetCount));
    // One hidden bone is enough to drop the second set. Opaque bones are stored as +infinity and
    // so never trigger this: {infinity, 0.4} draws, {infinity, 0.0} does not.
    if (HasBoneTransparencies() && pass.passIndex >= info.faceSetCount &&
        std::any_of(boneTransparencies.begin(), boneTransparencies.end(),
                    [](float value) { return value <= kHiddenBoneTransparency; }))
    {
        return;
    }
    // The list is a separate field from the count tested above, and its size is the divisor in the
    // next Wrap.
    if (info.faceSets.empty())
    {
        return;
    }
    const GraphicsMesh::FaceSet* faceSet = &info.faceSets[Wrap(size_t(faceSetIndex), info.faceSets.size())];
    const GraphicsMesh::Material* material = mesh->GetMaterialAvailable(faceSet->material);
    // Only a material with a distinct variant is split between the opaque and transparent
    // collections; the others draw in whichever pass arrives.
    if (material != nullptr && material->variantShader != nullptr &&
        material->variantShader != material->shader)
    {
        // A see-through section draws with the variant in the transparent collection; its opaque
        // passes only keep the styles that must still see it.
        const float opacity = AvailableSectionOpacity(faceSet->section);
        const bool shadowLike =
            style == kPointLightShadowStyle || style == kShadowStyle || style == kReflectionStyle;
        // A fully invisible section still casts shadows and appears in reflections, but it is left
        // out of everything else, the depth and transparency mask styles included.
        if (opacity == 0.0f && !shadowLike)
        {
            return;
        }
        // At opacity 0.5, a pass of an ordinary style with sort order 300 is dropped and one with
        // 10500 is drawn, so the section is not drawn twice. Depth and transparency mask passes go
        // on at either order.
        if (opacity != 1.0f && pass.sortOrder < kTransparentSortKey && !shadowLike &&
            style != RenderStyles::depth && style != kTransparencyMaskStyle)
        {
            return;
        }
    }
    if (info.vertexBuffer == nullptr || info.vertexDeclaration == nullptr || info.indexBuffer == nullptr)
    {
        return;
    }
    int firstIndex = 0;
    int faceCount = 0;
    GetPassFaces(faceSetIndex, firstIndex, faceCount, info);

    const PassMatrices& matrices = MatricesFor(pass, scene);

    device->SetIndices(info.indexBuffer);
    device->SetStreamSource(0, info.vertexBuffer, 0, info.vertexDeclaration->GetVertexSize());
    device->SetVertexDeclaration(info.vertexDeclaration);
    // A level of its own, so that this pass's values are gone before the next renderable's.
    shader->Begin();
    const ShaderHandles& handles = HandlesFor(*shader);
    shader->SetFloat4x4At(handles.index[kHandleObjectToWorld], 0, matrices.objectToWorld.m);
    shader->SetFloat4x4At(handles.index[kHandleObjectToScreen], 0, matrices.objectToScreen.m);
    shader->SetFloat4x4At(handles.index[kHandleNormal], 0, matrices.normal.m);
    shader->SetFloat4x4At(handles.index[kHandleObjectToCamera], 0, matrices.objectToCamera.m);
    const float regionOffset[3] = {objectToRegionCoords.origin.x, objectToRegionCoords.origin.y,
                                   objectToRegionCoords.origin.z};
    shader->SetFloat3At(handles.index[kHandleObjectToRegionOffset], 0, regionOffset);
    // The pass index goes in unwrapped, because SetShaderParameters needs it to tell the second
    // set from the first. The call has to fall between Begin and End, where the values belong to
    // this pass alone.
    SetShaderParameters(shader, faceSet->material, int(pass.passIndex), info);
    shader->Render(mesh->GetFileName().c_str(), device, kRenderTriangleList, firstIndex,
                   int(info.vertexCount), faceCount, 0, 0);
    shader->End();

    const GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    if (graphics != nullptr && graphics->IsShowBoundingBoxesEnabled())
    {
        Singleton<DebugRenderManager>::Get()->RenderBox(pass.region, ABBox(pass.center, pass.halfExtents),
                                                        kDebugBoxColor);
    }
}

// The sources follow one another from general to specific: the material's parameters, the
// instance's own, then the effect's. Where two set the same parameter the later value counts, so
// the order must hold. The mesh has to be available already, as RenderPass ensures.
void GraphicsMeshInstance::SetShaderParameters(GraphicsShader2* shader, int material, int pass,
                                               const GraphicsMesh::MeshRenderInfo& info) const
{
    const unsigned faceSetCount = info.faceSetCount;
    // A list at least as long as the count keeps the wrapped index below in range.
    if (shader == nullptr || mesh == nullptr || faceSetCount == 0 || info.faceSets.size() < faceSetCount)
    {
        return;
    }
    const GraphicsMesh::FaceSet& faceSet = info.faceSets[Wrap(unsigned(pass), faceSetCount)];
    mesh->SetShaderParameters(shader, material);
    // This lookup also creates drawCache when it is missing, which the dereference further down
    // depends on.
    const ShaderHandles& handles = HandlesFor(*shader);
    const int* index = handles.index;
    if (outlined)
    {
        const float outline[4] = {outlineColor.r, outlineColor.g, outlineColor.b, outlineColor.a};
        shader->SetFloat4At(index[kHandleOutlineColor], 0, outline);
    }
    // Colour goes in at half strength, so 1.0 is sent as 0.5 and 2.0 as 1.0. The fourth component
    // carries the highlight, not the colour's alpha.
    const float diffuse[4] = {diffuseColor.r * 0.5f, diffuseColor.g * 0.5f, diffuseColor.b * 0.5f, highlight};
    shader->SetFloat4At(index[kHandleDiffuseColor], 0, diffuse);
    shader->SetFloatAt(index[kHandleShadowBias], 0, shadowBias);

    // The fade's param dips below 0 for a frame before it settles; a shader only ever sees
    // factors and opacities within [0, 1].
    float factor = 0.0f;
    float base = 0.0f;
    if (fade.fading || fade.unfading || fade.isFaded)
    {
        // During a fade the section's opacity is ignored and one number serves as both factor and
        // opacity. The cap applies after the multiplication: a param of 0.5, a multiplier of 0.8
        // and a maximum of 0.3 give 0.3.
        factor = Saturate(std::min(fade.param * globalBlendAlphaMultiplier, maxGlobalBlendAlphaMultiplier));
        base = factor;
    }
    else
    {
        // Without a fade the two part ways: the factor comes from the global multiplier under its
        // cap, and the opacity from the section.
        factor = Saturate(std::min(maxGlobalBlendAlphaMultiplier, globalBlendAlphaMultiplier));
        base = Saturate(AvailableSectionOpacity(faceSet.section));
    }
    shader->SetFloatAt(index[kHandleBlendedGlobalFadeFactor], 0, factor);

    if (dissolve.texture != nullptr)
    {
        const float color[3] = {dissolve.color.r, dissolve.color.g, dissolve.color.b};
        shader->SetFloat3At(index[kHandleDissolveColor], 0, color);
        shader->SetFloatAt(index[kHandleDissolveValue], 0, dissolve.param);
        shader->SetTextureAt(index[kHandleDissolveTexture], 0, dissolve.texture->GetTexture());
    }
    // The passes of one instance mostly share their opacity.
    DrawCache& cache = *drawCache;
    // The flag covers the first use, when the stored base has no meaning yet. It spares a call to
    // pow for each further pass of the same opacity.
    if (base != cache.transparencyBase || !cache.transparencyKnown)
    {
        cache.transparencyBase = base;
        cache.transparency = std::pow(base, kTransparencyExponent);
        cache.transparencyKnown = true;
    }
    const float t = cache.transparency;
    // The third component keeps the plain opacity and the others carry the curved one: a base of
    // 0.5 gives about {0.0039, 0.0039, 0.5, 0.0039}.
    const float transparency[4] = {t, t, base, t};
    shader->SetFloat4At(index[kHandleTransparencyValue], 0, transparency);

    for (int kind = 0; kind < kNumTextureKinds; ++kind)
    {
        const GraphicsTexture* texture = textures[kind];
        // A texture set on the whole instance goes before the entry for this material. With
        // neither, nothing is set here and the material's own value stands.
        if (texture == nullptr && material >= 0)
        {
            texture = GetTexture(TextureKind(kind), unsigned(material));
        }
        if (texture != nullptr)
        {
            shader->SetTextureAt(index[kHandleFirstTexture + kind], 0, RenderTextureOf(texture));
        }
    }

    const int boneCount = mesh->GetNumBonesAvailable();
    if (boneCount > 0 && boneCoords != nullptr)
    {
        // Each bone takes twelve floats, so 40 bones need 480. The size is tested beside the
        // version because a different bone count needs new rows even when the version matches.
        if (cache.boneRowsVersion != boneCoordsVersion || cache.boneRows.size() != size_t(boneCount) * 12)
        {
            cache.boneRows.resize(size_t(boneCount) * 12);
            GraphicsShader2::CoordsToRows(boneCoords.get(), uint32_t(boneCount), cache.boneRows.data());
            cache.boneRowsVersion = boneCoordsVersion;
            // A new stamp goes with each conversion, so within this cache an unchanged stamp means
            // unchanged rows. Rewriting the rows without renewing it would break that.
            cache.boneRowsStamp = GraphicsShader2::NewRowsStamp();
        }
        shader->SetFloat4x3Palette(index[kHandleBoneMatrix], cache.boneRows.data(), cache.boneRowsStamp,
                                   uint32_t(boneCount), faceSet.bones.data(), uint32_t(faceSet.bones.size()));
        if (HasBoneTransparencies())
        {
            const bool secondSet = unsigned(pass) >= faceSetCount;
            for (size_t i = 0; i < faceSet.bones.size(); ++i)
            {
                const uint32_t bone = faceSet.bones[i];
                // A bone number outside the skeleton is skipped, but i still advances, so the
                // later bones keep their slots.
                if (bone >= uint32_t(boneCount))
                {
                    continue;
                }
                // A bone without an entry is opaque, like one at +infinity.
                const float value = bone < boneTransparencies.size() ? boneTransparencies[bone]
                                                                     : std::numeric_limits<float>::infinity();
                const bool opaque = std::isinf(value) && value > 0.0f;
                // The two sets complement each other. An opaque bone gets 1 in the first set and 0
                // in the second; a bone at 0.4 gets 0 and then 0.4.
                const float fadeFactor = secondSet ? (opaque ? 0.0f : value) : (opaque ? 1.0f : 0.0f);
                // The slot is the bone's place in the face set's list, not its number in the
                // skeleton: with bones {7, 2}, bone 7 goes to slot 0.
                shader->SetFloatAt(index[kHandleBoneFadeFactor], unsigned(i), fadeFactor);
            }
        }
    }
    if (effect != nullptr)
    {
        effect->SetShaderParameters(shader);
    }
}

void GraphicsMeshInstance::RenderHitBoxes(Region* region, const Vec3& offset) const
{
    if (mesh == nullptr)
    {
        return;
    }
    mesh->EnsureAvailable();
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    for (int i = 0; i < mesh->GetNumHitBoxes(); ++i)
    {
        const GraphicsMesh::HitBox hitBox = mesh->GetHitBox(i, skeletalPose);
        OBBox box;
        // The size is scaled here, while the axes below are copied unscaled and give only the
        // direction.
        box.halfExtents =
            Vec3(hitBox.extents.x * scale.x, hitBox.extents.y * scale.y, hitBox.extents.z * scale.z);
        box.xAxis = hitBox.frame.xAxis;
        box.yAxis = hitBox.frame.yAxis;
        box.zAxis = hitBox.frame.zAxis;
        const Vec3& at = hitBox.frame.origin;
        // The offset is added after scaling and is not scaled itself: an origin of (1, 2, 0) with
        // a scale of 2 and an offset of (10, 0, 0) ends at (12, 4, 0).
        box.center = Vec3(at.x * scale.x, at.y * scale.y, at.z * scale.z) + offset;
        debug->RenderBox(region, box, kDebugBoxColor);
    }
}

void GraphicsMeshInstance::RenderBoundingBox(const Vec3&) const
{
    if (mesh != nullptr)
    {
        mesh->EnsureAvailable();
    }
}

} // namespace GAME
