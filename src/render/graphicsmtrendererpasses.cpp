// Render passes and scene lights: light entries and their screen rectangles, pass collection by
// style and light, pass construction, drawing with as few state changes as possible, the scene's
// shader parameters and the forward final scene.
#include "audio/ambiancemanager.h"
#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "io/options.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicslight.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsrenderable.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderablepass.h"
#include "render/renderpassconstants.h"
#include "render/renderstyles.h"
#include "render/shaderparameters.h"
#include "render/stylenames.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

namespace GAME
{

namespace
{

// The drawing passes' sort-order bands.
constexpr int kLitOpaqueMaxSort = 8999;
// Upper end of the depth map collection, and the sort order at which the final scene interrupts
// drawing to apply ambient occlusion.
constexpr int kGeometryMaxSort = 4999;
// The fog band from 9000 to 9500 overlaps neither the lit opaque range, which ends at 8999, nor
// the transparent one, which starts at 10000, so a fog pass cannot be picked up by either of those
// collections.
constexpr int kFogMinSort = 9000;
constexpr int kFogMaxSort = 9500;
constexpr int kTransparentMinSort = 10000;

// Sent as the light id when a pass has no light. Zero cannot serve, because it is the index of the
// first light entry.
constexpr uint32_t kNoLightId = 0xFFFFFFFFu;
// Starting value of the draw loop's cached stencil reference. ConstructRenderPass gives its passes
// group 0, so the first of them is seen as a change and sets the device state.
constexpr uint32_t kNoStencilRef = 0xFFFFFFFFu;
// Texture formats of the frame's temporary surfaces.
constexpr RenderTextureFormat kHighPrecisionDepthFormat = static_cast<RenderTextureFormat>(5);
// Fills the depth format argument when the frame copy is created, where the depth texture surface
// passes kDepthFormat.
constexpr RenderTextureFormat kNoFormat = static_cast<RenderTextureFormat>(0);

// The post-object passes sample a copy of the frame at this size, or the larger one on "ultra".
constexpr int kFrameBufferCopySize = 512;
constexpr int kUltraFrameBufferCopySize = 1024;
// The bloom blurs the frame's bright parts at this size.
constexpr int kBloomSize = 512;

namespace Params
{
// The names other renderers share come from the one list.
using namespace ShaderParameters;
// Being constexpr, these names are built at compile time and cost nothing while parameters are set
// during drawing.
constexpr Name clipPlane = Name::Create("clipPlane");
constexpr Name cameraDirection = Name::Create("cameraDirection");
constexpr Name lightShadowIntensity = Name::Create("lightShadowIntensity");
constexpr Name worldToShadowMatrix = Name::Create("worldToShadowMatrix");
constexpr Name alphaMaskTexture = Name::Create("alphaMaskTexture");
constexpr Name alphaMaskFactor = Name::Create("alphaMaskFactor");
constexpr Name screenTexture = Name::Create("screenTexture");
constexpr Name screenTextureScale = Name::Create("screenTextureScale");
constexpr Name invViewportSize = Name::Create("invViewportSize");
} // namespace Params

// The area is cut to a whole number, so 10.5 by 3 gives 31. Entries whose areas differ by less
// than that count as equal, and the sort in SetupLights then falls back to their index.
int ScissorArea(const LightEntry& entry)
{
    return static_cast<int>(entry.scissor.width * entry.scissor.height);
}

bool CastsShadows(const LightEntry& entry)
{
    return entry.light->GetCastsShadows();
}

void SetColor4(GraphicsShader2& shader, const Name& name, const Color& color)
{
    const float values[4] = {color.r, color.g, color.b, color.a};
    shader.SetFloat4(name, 0, values);
}

// Moves passes[first + order[k]] to first + k for every k, in place, along the permutation's
// cycles, so that each pass is copied about once however large the list; `order` is used up.
void ApplyOrder(mem::vector<RenderablePass>& passes, size_t first, mem::vector<uint32_t>& order)
{
    // The order must hold each number from 0 to size - 1 once. Example: passes A B C with order
    // {2, 0, 1} become C A B. Slot 0 takes C, slot 2 takes B, and slot 1 closes the cycle with the
    // held A.
    for (size_t k = 0; k < order.size(); ++k)
    {
        // An entry equal to its own index either never had to move or was settled by an earlier
        // cycle, which marks each slot it fills this way.
        if (order[k] == k)
        {
            continue;
        }
        // Slot k is overwritten first, yet its pass is needed last, when the cycle comes back to
        // k, so a copy is kept.
        const RenderablePass held = passes[first + k];
        size_t to = k;
        // The walk ends only when it returns to k. A repeated number in the order could trap it in
        // a loop that never gets there.
        for (;;)
        {
            // Read before the next line marks the slot as done, since that mark overwrites the
            // link to the next slot.
            const size_t from = order[to];
            order[to] = static_cast<uint32_t>(to);
            if (from == k)
            {
                passes[first + to] = held;
                break;
            }
            passes[first + to] = passes[first + from];
            to = from;
        }
    }
}

// A stretch of consecutive passes with the same drawing state, as collection lists them: a
// style's or a light's passes over many renderables share one.
struct PassRun
{
    // Shader, light and texture are compared by address only; nothing behind these pointers is
    // read while sorting.
    const GraphicsShader2* shader;
    const LightEntry* light;
    const GraphicsTexture* texture;
    int32_t styleIndex;
    // Counted from the first pass being sorted, not from the start of the list. ApplyOrder adds
    // the offset back.
    uint32_t start;
    uint32_t count;

    // Compares the same four values that SortPassesByState orders by. A value added to one must be
    // added to the other, or passes that differ in it would be merged into one run and never
    // separated.
    bool SameState(const RenderablePass& pass) const
    {
        return pass.shader == shader && pass.styleIndex == styleIndex && pass.light == light &&
               pass.texture == texture;
    }
};

// Orders passes [first, end) by shader, style, light and texture, equal ones in the order they
// came. The stretches are sorted, not the passes, and each pass is then moved once: a frame's
// list is long and its passes are large.
void SortPassesByState(mem::vector<RenderablePass>& passes, size_t first, size_t end)
{
    mem::vector<PassRun> runs;
    for (size_t i = first; i < end; ++i)
    {
        const RenderablePass& pass = passes[i];
        // Only neighbours are joined, so one state may own several runs. States X X Y X give the
        // runs (X, 0, 2), (Y, 2, 1) and (X, 3, 1); if X sorts before Y, the resulting order is 0,
        // 1, 3, 2.
        if (runs.empty() || !runs.back().SameState(pass))
        {
            // The count starts at 0 because the increment below counts this pass as well as those
            // that join the run later.
            runs.push_back({pass.shader, pass.light, pass.texture, pass.styleIndex,
                            static_cast<uint32_t>(i - first), 0});
        }
        ++runs.back().count;
    }
    const auto before = [](const PassRun& a, const PassRun& b)
    {
        // Shader comes first because a change of shader or style costs an End and a Begin in the
        // draw loop. The address order carries no meaning; it only brings equal shaders together.
        if (a.shader != b.shader)
        {
            // std::less gives a total order even for pointers to unrelated objects, which the
            // plain < operator does not promise.
            return std::less<const GraphicsShader2*>()(a.shader, b.shader);
        }
        if (a.styleIndex != b.styleIndex)
        {
            return a.styleIndex < b.styleIndex;
        }
        if (a.light != b.light)
        {
            // Entries held in mLightEntries lie side by side, so among them address order is the
            // order of the light list.
            return std::less<const LightEntry*>()(a.light, b.light);
        }
        if (a.texture != b.texture)
        {
            return std::less<const GraphicsTexture*>()(a.texture, b.texture);
        }
        // No two runs share a start, so no two compare equal. This keeps arrival order within a
        // state even though std::sort is not stable.
        return a.start < b.start;
    };
    // An empty list, a single run or a list already in order needs no passes moved.
    if (std::is_sorted(runs.begin(), runs.end(), before))
    {
        return;
    }
    std::sort(runs.begin(), runs.end(), before);
    // The sorted runs are spelled out again as one source position per pass, the form that
    // ApplyOrder takes.
    mem::vector<uint32_t> order;
    order.reserve(end - first);
    for (const PassRun& run : runs)
    {
        for (uint32_t i = 0; i < run.count; ++i)
        {
            order.push_back(run.start + i);
        }
    }
    ApplyOrder(passes, first, order);
}

} // namespace

// A radius of 0 means "no light sphere": ConstructRenderPass then leaves the pass with a default
// sphere.
const Sphere GraphicsMTRenderer::kNullSphere(Vec3(0.0f, 0.0f, 0.0f), 0.0f);

// Connects the draw loop to SetShaderParamsForScene. RenderScenePasses knows only the
// ShaderParamsSetter interface, so the same loop can be run with a setter that supplies other
// parameters.
void GraphicsMTRenderer::SceneParamsSetter::SetShaderParams(const GraphicsMTRenderer& renderer,
                                                            const GraphicsScene& scene,
                                                            GraphicsShader2* shader,
                                                            const LightEntry* light) const
{
    renderer.SetShaderParamsForScene(scene, shader, light);
}

// ---- Light entries ----

const LightEntry* GraphicsMTRenderer::SetupLights(GraphicsScene& scene)
{
    // With lighting off no entries are added and there is no main light. If the list is empty,
    // CollectPassesForAllLights falls back to the plain ambient style.
    if (!mLighting)
    {
        return nullptr;
    }
    const mem::vector<GraphicsLight>& lights = scene.GetLights();
    // Entry pointers must stay valid while the list is filled.
    mLightEntries.reserve(mLightEntries.size() + lights.size());

    // The list may already hold entries. Sorting, counting and the search for the main light touch
    // only those added from here on.
    const size_t firstEntry = mLightEntries.size();
    const GraphicsLight* mainLight = nullptr;
    for (const GraphicsLight& light : lights)
    {
        // SetupLight returns an entry only for a directional light, so the last accepted
        // directional light becomes the main one. The light's own address is remembered, not the
        // entry's, because the sort below moves entries about.
        if (!light.IsTargeted() && SetupLight(light, light.GetGroup(), scene) != nullptr)
        {
            mainLight = &light;
        }
    }

    // Largest screen area first; on low-quality lighting shadow casters go before everything
    // else. Equal keys keep the scene's order, so the frame is the same on every run.
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    // Without an engine the order is by area alone.
    const bool castersFirst = graphics != nullptr && graphics->UseLowQualityLighting();
    std::sort(mLightEntries.begin() + firstEntry, mLightEntries.end(),
              [castersFirst](const LightEntry& a, const LightEntry& b)
              {
                  // Example: with low-quality lighting a caster covering 100 pixels goes before a
                  // light without shadows that covers 5000; otherwise the larger one leads.
                  if (castersFirst && CastsShadows(a) != CastsShadows(b))
                  {
                      return CastsShadows(a);
                  }
                  const int areaA = ScissorArea(a);
                  const int areaB = ScissorArea(b);
                  if (areaA != areaB)
                  {
                      return areaA > areaB;
                  }
                  return a.index < b.index;
              });

    // Targeted lights are added after the sort so that they stay behind the others from this call.
    // CollectPassesForAllLights relies on this: a targeted light at the front tells it that no
    // ordinary light exists.
    if (mLightRigs)
    {
        for (const GraphicsLight& light : lights)
        {
            if (light.IsTargeted())
            {
                SetupLight(light, light.GetGroup(), scene);
            }
        }
    }

    // Reports three numbers: the lights in the scene, the entries accepted by this call, and how
    // many of those cast shadows.
    if (graphics != nullptr)
    {
        int shadowCasting = 0;
        for (size_t i = firstEntry; i < mLightEntries.size(); ++i)
        {
            shadowCasting += CastsShadows(mLightEntries[i]) ? 1 : 0;
        }
        graphics->IncrementLightCount(static_cast<int>(lights.size()),
                                      static_cast<int>(mLightEntries.size() - firstEntry), shadowCasting);
    }

    // The entry's address is taken only now, when all entries have been added and sorted. It holds
    // until the list is next changed.
    for (size_t i = firstEntry; i < mLightEntries.size(); ++i)
    {
        if (mLightEntries[i].light == mainLight && mainLight != nullptr)
        {
            return &mLightEntries[i];
        }
    }
    return nullptr;
}

// Adds an entry for the light unless its screen rectangle is empty. A null result does not mean
// the light was rejected: accepted point lights return null too, since only directional ones can
// be the main light.
const LightEntry* GraphicsMTRenderer::SetupLight(const GraphicsLight& light, unsigned group,
                                                 GraphicsScene& scene)
{
    const Viewport& viewport = scene.GetViewport();
    // The whole viewport is the default and stays for lights that are not point lights, as they
    // have no sphere to project.
    Rect scissor(static_cast<float>(viewport.x), static_cast<float>(viewport.y),
                 static_cast<float>(viewport.width), static_cast<float>(viewport.height));
    Sphere bounds;
    if (light.GetType() == GraphicsLight::kPoint)
    {
        // A light placed without a region is taken as placed in the viewer's.
        Region* region = light.GetObjectToWorldCoords().GetRegion();
        Coords toScene;
        if (region != nullptr)
        {
            scene.AddRegion(region, false);
            toScene = scene.GetRegionToSceneCoords(region);
        }
        // A targeted light is bounded by its targets rather than by its own position and radius,
        // so its rectangle covers the things it is meant to light.
        if (light.IsTargeted())
        {
            bounds = Sphere(toScene.TransformPoint(light.GetTargetBounds().center),
                            light.GetTargetBounds().radius);
        }
        else
        {
            bounds = Sphere(toScene.TransformPoint(light.GetObjectToWorldCoords().GetOrigin().position),
                            light.GetRadius());
        }
        scissor = GetSphereScissorRect(bounds, scene.GetCamera(), viewport);
    }
    // Written as a negated test so that a NaN size is refused as well. A sphere wholly off to one
    // side has both edges clamped to the same pixel, which gives a width of 0 and drops the light
    // here.
    if (!(scissor.width > 0.0f) || !(scissor.height > 0.0f))
    {
        return nullptr;
    }

    LightEntry entry;
    // The index records the position at creation and is not updated when SetupLights sorts, so it
    // serves as a light id and a tie-breaker but not as a subscript into the list.
    entry.index = static_cast<int32_t>(mLightEntries.size());
    entry.group = group;
    // Points into the scene's own light list, which must neither be changed nor destroyed while
    // the entries are in use.
    entry.light = &light;
    entry.scissor = scissor;
    // These starting values are what SetShaderParamsForScene passes to the shader if no shadow
    // target or matrix is put in their place.
    entry.shadowTarget = mNoShadowTarget;
    entry.worldToShadow = Mat4::Identity();
    entry.bounds = bounds;
    mLightEntries.push_back(entry);
    // The address of the last element survives further additions only because SetupLights reserved
    // room for all lights beforehand.
    return light.GetType() == GraphicsLight::kDirectional ? &mLightEntries.back() : nullptr;
}

// Finds the pixel rectangle that a sphere covers by treating width and height as two separate flat
// problems, each with a circle seen from the camera. It may return the whole viewport when no
// tighter answer can be had, and an empty rectangle when the sphere is behind the camera.
Rect GraphicsMTRenderer::GetSphereScissorRect(const Sphere& sphere, const Camera& camera,
                                              const Viewport& viewport) const
{
    const float width = static_cast<float>(viewport.width);
    const float height = static_cast<float>(viewport.height);
    const Rect whole(static_cast<float>(viewport.x), static_cast<float>(viewport.y), width, height);

    // One unit of margin so that even a point light's rectangle has an area.
    const float r = sphere.radius + 1.0f;
    const Coords& view = camera.GetCoords();
    // The centre is expressed along the camera's own axes; z is the distance along the view
    // direction.
    const Vec3 offset = sphere.center - view.origin;
    const float x = Dot(offset, view.xAxis);
    const float y = Dot(offset, view.yAxis);
    const float z = Dot(offset, view.zAxis);
    // The projection below divides by depth, so the sphere must lie at least one unit in front.
    // With a radius of 9, r is 10: a centre at z = 5 surrounds or touches the camera plane and
    // gives the whole viewport, z = -12 is fully behind and gives nothing, and z = 11 is
    // projected.
    if (z < r + 1.0f)
    {
        return z >= -r ? whole : Rect();
    }

    // Used as it is for the vertical axis and multiplied by width / height for the horizontal one,
    // so the camera's angle is taken as the vertical field of view.
    const float tanHalfFov = std::tan(camera.GetFOV() * 0.5f);
    // The two points where the sphere's silhouette touches the plane of one screen axis and the
    // view direction, as pixel coordinates along that axis: first the far edge, then the near.
    struct Span
    {
        float low;
        float high;
        bool valid;
    };
    auto span = [&](float q, float size, float aspect)
    {
        // l2 is the squared distance to the circle's centre and d2 the squared length of the
        // tangent line from the camera to the circle.
        const float l2 = q * q + z * z;
        const float d2 = l2 - r * r;
        // After the depth test above d2 should be positive; this catches NaN and very large values
        // whose difference is lost to rounding.
        if (!(d2 > 0.0f))
        {
            return Span{0.0f, 0.0f, false};
        }
        // A touching point is the centre scaled by k, plus or minus a sideways step scaled by s.
        // With q = 0, z = 5 and r = 3, l2 is 25, d2 is 16, k is 0.64 and s is 0.48, so the points
        // are (2.4, 3.2) and (-2.4, 3.2).
        const float k = 1.0f - r * r / l2;
        const float s = r * std::sqrt(d2) / l2;
        // The sign is turned because a positive position along the camera axis falls at a smaller
        // pixel coordinate. Continuing the example with a tangent of 1, an aspect of 1 and 800
        // pixels, 2.4 / 3.2 becomes -0.75 and pixel 100, and the other point becomes pixel 700.
        // Clamping keeps both within 0 and the size.
        auto pixel = [&](float qi, float zi)
        { return (std::clamp(-qi / (tanHalfFov * zi * aspect), -1.0f, 1.0f) + 1.0f) * size * 0.5f; };
        return Span{pixel(k * q + s * z, k * z - s * q), pixel(k * q - s * z, k * z + s * q), true};
    };
    const Span horizontal = span(x, width, width / height);
    const Span vertical = span(y, height, 1.0f);
    // Falling back to the whole viewport may cost extra pixels but cannot cut off any part that
    // the light reaches.
    if (!horizontal.valid || !vertical.valid)
    {
        return whole;
    }
    const float left = std::max(0.0f, horizontal.low);
    const float top = std::max(0.0f, vertical.low);
    return Rect(left, top, std::min(horizontal.high, width) - left, std::min(vertical.high, height) - top);
}

// Picks the render style for a light and the sphere that limits it. It returns false for light
// types without a style, and the style argument is then left untouched.
bool GraphicsMTRenderer::GetLightStyle(const LightEntry& entry, bool ambient, Name& style,
                                       Sphere& sphere) const
{
    // A radius of 0 tells CollectPassesForSphere not to cull by volume. Only a point light without
    // the ambient term replaces it.
    sphere.radius = 0.0f;
    const GraphicsLight& light = *entry.light;
    switch (light.GetType())
    {
    case GraphicsLight::kDirectional:
        style = ambient ? RenderStyles::dLightDiffuseAmbient : RenderStyles::dLightDiffuse;
        return true;
    case GraphicsLight::kPoint:
    {
        // The simple styles are used only when the light casts neither shadows nor specular
        // highlights; either one is enough to require the diffuse style.
        const bool simple = !light.GetCastsShadows() && !light.GetCastsSpecular();
        // The ambient term must reach renderables outside the light's range too, so the sphere
        // keeps its zero radius in this branch.
        if (ambient)
        {
            style = simple ? RenderStyles::pLightSimpleAmbient : RenderStyles::pLightDiffuseAmbient;
        }
        else
        {
            style = simple ? RenderStyles::pLightSimple : RenderStyles::pLightDiffuse;
            sphere = entry.bounds;
        }
        return true;
    }
    }
    return false;
}

// ---- Pass collection ----

unsigned GraphicsMTRenderer::CollectPassesForStyle(const Name& style, int minSort, int maxSort,
                                                   const mem::vector<RenderableEntry>& entries,
                                                   mem::vector<RenderablePass>& passes,
                                                   const LightEntry* light) const
{
    // New passes are appended to whatever the list already holds, and only the number added is
    // returned. RenderPostObjects uses that number to skip a style that nothing draws.
    const size_t before = passes.size();
    for (const RenderableEntry& entry : entries)
    {
        AppendPasses(style, minSort, maxSort, kNullSphere, light, entry, passes);
    }
    return static_cast<unsigned>(passes.size() - before);
}

// Collects a light's passes for the renderables it can reach. The box test assumes that the sphere
// and the entries' boxes are in the same scene space.
void GraphicsMTRenderer::CollectPassesForSphere(const Name& style, int minSort, int maxSort,
                                                const Sphere& sphere, const LightEntry& light,
                                                const mem::vector<RenderableEntry>& entries,
                                                mem::vector<RenderablePass>& passes) const
{
    const GraphicsLight& source = *light.light;
    const bool targeted = source.IsTargeted();
    for (const RenderableEntry& entry : entries)
    {
        // A targeted light goes by its list of renderables alone, wherever they stand. Any other
        // light goes by its sphere, and a radius of 0 lets everything through.
        if (targeted
                ? !source.HasTargetRenderable(entry.renderable)
                : sphere.radius > 0.0f && !ABBox(entry.center, entry.halfExtents).IntersectsSphere(sphere))
        {
            continue;
        }
        AppendPasses(style, minSort, maxSort, sphere, &light, entry, passes);
    }
}

void GraphicsMTRenderer::AppendPasses(const Name& style, int minSort, int maxSort, const Sphere& sphere,
                                      const LightEntry* light, const RenderableEntry& entry,
                                      mem::vector<RenderablePass>& passes) const
{
    // A renderable without passes for this style reports 0 and adds nothing.
    const int count = entry.renderable->GetNumRenderPasses(style, mFrameGeneration);
    for (int i = 0; i < count; ++i)
    {
        RenderablePass pass;
        // The pass is stored only on success, because a failed construction may leave it partly
        // filled.
        if (ConstructRenderPass(pass, entry, static_cast<unsigned>(i), style, minSort, maxSort, sphere,
                                light))
        {
            passes.push_back(pass);
        }
    }
}

// A light whose type has no style adds no passes.
void GraphicsMTRenderer::CollectPassesForLight(const LightEntry& light, bool ambient, int minSort,
                                               int maxSort, const mem::vector<RenderableEntry>& entries,
                                               mem::vector<RenderablePass>& passes) const
{
    Name style;
    Sphere sphere;
    if (GetLightStyle(light, ambient, style, sphere))
    {
        CollectPassesForSphere(style, minSort, maxSort, sphere, light, entries, passes);
    }
}

void GraphicsMTRenderer::CollectPassesForAllLights(bool ambient, int minSort, int maxSort,
                                                   const mem::vector<RenderableEntry>& entries,
                                                   mem::vector<RenderablePass>& passes) const
{
    // Without an ordinary light no entry can carry the ambient term to everything: a targeted
    // light reaches only its own renderables. The term then gets passes of its own, with no light
    // attached.
    if (ambient && (mLightEntries.empty() || mLightEntries.front().light->IsTargeted()))
    {
        CollectPassesForStyle(RenderStyles::ambientLight, minSort, maxSort, entries, passes, nullptr);
    }
    // The first entry carries the ambient term to every renderable, so it is not culled.
    bool first = true;
    for (const LightEntry& light : mLightEntries)
    {
        // Only the first entry may use an ambient style; a second one would add the ambient term
        // twice.
        CollectPassesForLight(light, ambient && first, minSort, maxSort, entries, passes);
        first = false;
    }
}

// Fills a pass with everything that sorting and drawing need, so the draw loop does not have to go
// back to the entry. It returns false when the sort order is out of range, or when there is no
// shader or the shader lacks the style.
bool GraphicsMTRenderer::ConstructRenderPass(RenderablePass& pass, const RenderableEntry& entry,
                                             unsigned passIndex, const Name& style, int minSort, int maxSort,
                                             const Sphere& sphere, const LightEntry* light) const
{
    const GraphicsRenderable& renderable = *entry.renderable;
    const int index = static_cast<int>(passIndex);
    const uint32_t lightId = light != nullptr ? static_cast<uint32_t>(light->index) : kNoLightId;
    const int sortOrder = renderable.GetRenderPassSortOrder(index, style, lightId, mFrameGeneration);
    // Both ends belong to the range: 8999 passes a range of 0 to 8999, while 9000 is refused.
    if (sortOrder < minSort || sortOrder > maxSort)
    {
        return false;
    }
    const GraphicsShader2* shader = renderable.GetShader2(index, style);
    if (shader == nullptr)
    {
        return false;
    }
    // The style within the shader can differ from the one requested and may depend on the light.
    // The pass keeps both: the requested name for the renderable, and the shader's index for
    // Begin.
    const Name& shaderStyle =
        renderable.GetShaderStyle(index, style, mFrameGeneration, light != nullptr ? light->light : nullptr);
    pass.light = light;
    // The draw loop sends this value to the device as the stencil reference.
    pass.lightGroup = 0;
    const unsigned styleIndex = shader->FindStyleByName(shaderStyle);
    // A shader that does not know the style cannot draw the pass, so the pass is dropped here and
    // not at draw time.
    if (styleIndex == GraphicsShader2::kNoStyle)
    {
        return false;
    }
    pass.styleIndex = static_cast<int32_t>(styleIndex);
    pass.texture = renderable.GetTexture(index, style);
    pass.style = style;
    pass.shader = shader;
    pass.passIndex = passIndex;
    pass.sortOrder = sortOrder;
    pass.renderable = entry.renderable;
    pass.region = entry.region;
    pass.center = entry.center;
    pass.halfExtents = entry.halfExtents;
    // The transform is copied, so the pass does not depend on where the entry keeps it.
    pass.regionToScene = *entry.regionToScene;
    pass.opacity = renderable.GetOpacity(index, style);
    // Region transforms are pure translations, so the sphere reaches the renderable's own frame
    // by moving its centre alone.
    pass.lightSphere =
        sphere.radius > 0.0f ? Sphere(sphere.center - pass.regionToScene.origin, sphere.radius) : Sphere();
    return true;
}

// Fills the scene's own pass list, which RenderFinalScene later sorts and draws. SetupLights has
// to run first, because both the light entries and the main light come from it.
void GraphicsMTRenderer::ExecutePrepareScene(GraphicsScene& scene, const LightEntry* mainLight)
{
    mem::vector<RenderablePass>& passes = scene.GetRenderablePasses();
    const mem::vector<RenderableEntry>& entries = scene.GetRenderables();
    // A point light first cannot carry the ambient term to everything: its sphere culls.
    bool ambientFirst = true;
    // The front entry can be a point light when there is no directional light, or when the sort
    // placed it ahead of one. The ambient term is then collected apart, and clearing the flag
    // stops it from being added again.
    if (!mLightEntries.empty() && mLightEntries.front().light->GetType() == GraphicsLight::kPoint)
    {
        CollectPassesForStyle(RenderStyles::ambientLight, 0, kLitOpaqueMaxSort, entries, passes, nullptr);
        ambientFirst = false;
    }
    CollectPassesForAllLights(ambientFirst, 0, kLitOpaqueMaxSort, entries, passes);
    CollectPassesForStyle(RenderStyles::emissive, 0, kLitOpaqueMaxSort, entries, passes, mainLight);
    // Fog passes are listed only if fog is enabled and at least one of the two parameter sets has
    // a positive z.
    if (mFogEnabled && (mDepthFogParams.z > 0.0f || mHeightFogParams.z > 0.0f))
    {
        CollectPassesForStyle(RenderStyles::fog, kFogMinSort, kFogMaxSort, entries, passes, nullptr);
    }
    CollectPassesForStyle(RenderStyles::stencil, 0, kStencilMaxSort, entries, passes, nullptr);
}

// Collects depth passes for the geometry band. The style has to match what the depth consumers
// expect, so UsesFloatDepthMap makes the choice.
void GraphicsMTRenderer::ExecutePrepareDepth(GraphicsScene& scene, mem::vector<RenderablePass>& passes) const
{
    CollectPassesForStyle(UsesFloatDepthMap() ? RenderStyles::depthMapF : RenderStyles::depthMap, 0,
                          kGeometryMaxSort, scene.GetRenderables(), passes, nullptr);
}

bool GraphicsMTRenderer::UsesFloatDepthMap() const
{
    const GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    const Options* options = gEngine != nullptr ? gEngine->GetOptions() : nullptr;
    // The float style needs shader version 2.0 or higher and at least one of the two options, soft
    // particles or ambient occlusion. A missing engine or missing options give false.
    return graphics != nullptr && options != nullptr &&
           graphics->GetPixelShaderVersion() >= kPixelShaderVersion2_0 &&
           (options->GetBool(Options::kSoftParticles) || options->GetBool(Options::kAmbientOcclusion));
}

// Collects the transparent band and leaves it sorted from far to near. The result must be drawn
// without sorting by state, which would destroy this order.
void GraphicsMTRenderer::ExecutePrepareTransparency(GraphicsScene& scene, const LightEntry* mainLight,
                                                    mem::vector<RenderablePass>& passes) const
{
    const mem::vector<RenderableEntry>& entries = scene.GetRenderables();
    // Depth passes are collected first. A renderable's passes share one centre and so one
    // distance, and the stable sort below therefore keeps its depth pass ahead of its lit and
    // emissive ones.
    CollectPassesForStyle(RenderStyles::depth, kTransparentMinSort, kMaxSort, entries, passes, nullptr);
    CollectPassesForAllLights(true, kTransparentMinSort, kMaxSort, entries, passes);
    CollectPassesForStyle(RenderStyles::emissive, kTransparentMinSort, kMaxSort, entries, passes, mainLight);

    // Back to front from the camera. The distances are sorted with their places, not the large
    // passes, and each pass is then moved once.
    const Vec3 eye = scene.GetCamera().GetCoords().origin;
    mem::vector<std::pair<float, uint32_t>> distances;
    distances.reserve(passes.size());
    for (size_t i = 0; i < passes.size(); ++i)
    {
        // Squared lengths give the same order as lengths and save the square root. Centres 3, 10
        // and 3 units away give 9, 100 and 9, and so the order 1, 0, 2.
        distances.emplace_back((passes[i].center - eye).LengthSquared(), static_cast<uint32_t>(i));
    }
    std::stable_sort(distances.begin(), distances.end(),
                     [](const std::pair<float, uint32_t>& a, const std::pair<float, uint32_t>& b)
                     { return a.first > b.first; });
    mem::vector<uint32_t> order;
    order.reserve(distances.size());
    for (const std::pair<float, uint32_t>& distance : distances)
    {
        order.push_back(distance.second);
    }
    ApplyOrder(passes, 0, order);
}

// ---- Drawing ----

unsigned GraphicsMTRenderer::RenderScenePasses(GraphicsScene& scene, mem::vector<RenderablePass>& passes,
                                               unsigned first, int count, int maxSort, bool sort,
                                               bool scissor, const ShaderParamsSetter& setter) const
{
    const size_t size = passes.size();
    // A negative count means "to the end of the list". With 10 passes and first = 4, a count of 3
    // ends at 7, while 20 or -1 ends at 10. Adding as size_t keeps the sum from wrapping.
    const size_t end =
        count < 0 || size_t(first) + size_t(count) >= size ? size : size_t(first) + size_t(count);
    // An empty range draws nothing and changes no device state, which lets a caller pass a start
    // position at or beyond the end.
    if (end <= first)
    {
        return 0;
    }
    if (sort)
    {
        // Equal keys keep their collection order: a renderable's passes are drawn in its order.
        SortPassesByState(passes, first, end);
    }

    // Without a device only the stencil reference is skipped; the passes are still handed to their
    // renderables.
    RenderDevice* device = mCanvas.GetRenderDevice();
    // Collection only reads shaders; drawing makes styles current and sets parameters.
    GraphicsShader2* currentShader = nullptr;
    int32_t currentStyle = 0;
    const LightEntry* currentLight = nullptr;
    uint32_t currentStencilRef = kNoStencilRef;
    size_t i = first;
    for (; i < end; ++i)
    {
        const RenderablePass& pass = passes[i];
        // Drawing stops at the first pass above the limit, and its position is returned so that a
        // later call can resume there.
        if (pass.sortOrder > maxSort)
        {
            break;
        }
        if (static_cast<unsigned>(pass.styleIndex) == GraphicsShader2::kNoStyle)
        {
            continue;
        }
        GraphicsShader2* shader = const_cast<GraphicsShader2*>(pass.shader);
        bool justBegun = false;
        // A style stays begun over all consecutive passes that share it. The old one must be ended
        // before the next begins, and the last one is ended after the loop.
        if (shader != currentShader || pass.styleIndex != currentStyle)
        {
            if (currentShader != nullptr)
            {
                currentShader->End();
            }
            shader->Begin(static_cast<unsigned>(pass.styleIndex));
            currentShader = shader;
            currentStyle = pass.styleIndex;
            justBegun = true;
        }
        if (pass.light != currentLight)
        {
            // The rectangle limits drawing to the pixels that the light can reach; a pass without
            // a light gets the full area back.
            if (scissor)
            {
                if (pass.light != nullptr)
                {
                    mCanvas.SetClippingRect(pass.light->scissor, true);
                }
                else
                {
                    mCanvas.ClearClippingRect();
                }
            }
            currentLight = pass.light;
            // A new light needs new parameters even under the same shader. If shader and light
            // change together, the else branch below is skipped, so the parameters are set once
            // and not twice.
            setter.SetShaderParams(*this, scene, shader, pass.light);
            justBegun = true;
        }
        else if (justBegun)
        {
            // Same light but a newly begun shader or style: its parameters have to be set before
            // anything is drawn with it.
            setter.SetShaderParams(*this, scene, shader, pass.light);
        }
        // Passes of the stencil style leave the reference alone. For the others it is sent again
        // after each Begin or change of light, even when the number is the same.
        if (pass.style != RenderStyles::stencil && (pass.lightGroup != currentStencilRef || justBegun))
        {
            if (device != nullptr)
            {
                device->SetStencilRef(pass.lightGroup);
            }
            currentStencilRef = pass.lightGroup;
        }
        pass.renderable->RenderPass(pass, pass.style, mCanvas, scene);
    }
    if (currentShader != nullptr)
    {
        currentShader->End();
    }
    if (scissor)
    {
        // Removes the last light's rectangle, which would otherwise cut off whatever is drawn
        // next.
        mCanvas.ClearClippingRect();
    }
    // A list drawn to its end is emptied, so the next collection into it starts fresh. After an
    // early stop it is kept, because the remaining passes are still to be drawn.
    if (i == size)
    {
        passes.clear();
    }
    // Still the old position even if the list was just emptied: after drawing 10 of 10 passes the
    // result is 10, and a later call starting there finds an empty range.
    return static_cast<unsigned>(i);
}

// Sets the parameters that shaders draw the scene with. The draw loop calls this through the
// setter after each Begin and each change of light, so everything that depends on the light must
// be set again here.
void GraphicsMTRenderer::SetShaderParamsForScene(const GraphicsScene& scene, GraphicsShader2* shader,
                                                 const LightEntry* light) const
{
    if (shader == nullptr)
    {
        return;
    }
    const Camera& camera = scene.GetCamera();
    const Coords& view = camera.GetCoords();
    const float clipPlane[4] = {mReflectionPlane.normal.x, mReflectionPlane.normal.y,
                                mReflectionPlane.normal.z, mReflectionPlane.d};
    shader->SetFloat4(Params::clipPlane, 0, clipPlane);
    shader->SetFloat4x4(Params::screenToCameraMatrix, 0, scene.GetScreenToCameraMatrix());
    shader->SetFloat3(Params::cameraOrigin, 0, view.origin);
    // A frame time of 2500 reaches the shader as 2.5.
    shader->SetFloat(Params::time, 0, static_cast<float>(mFrameTime) * 0.001f);
    shader->SetFloat3(Params::cameraDirection, 0, view.zAxis);
    SetColor4(*shader, Params::fogColor, mFogColor);
    shader->SetFloat3(Params::depthFogParams, 0, mDepthFogParams);
    Vec3 heightFog = mHeightFogParams;
    if (const Region* viewer = scene.GetCameraRegion(); viewer != nullptr)
    {
        // The fog's height is given in world space; shaders work in the viewer region's.
        heightFog.x -= static_cast<float>(viewer->GetOffsetFromWorld().y);
    }
    shader->SetFloat3(Params::heightFogParams, 0, heightFog);
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    // With lighting off both ambient colours are white, so the surfaces are not darkened by an
    // ambient term when no lights are there to add to it.
    SetColor4(*shader, Params::skyAmbientColor, mLighting ? mSkyAmbientColor : white);
    SetColor4(*shader, Params::groundAmbientColor, mLighting ? mGroundAmbientColor : white);

    if (light == nullptr)
    {
        // Without a light only the direction is reset. Colour, position and shadow parameters are
        // not set on this path, so a shader used without a light should not depend on them.
        shader->SetFloat3(Params::lightDirection, 0, Vec3());
    }
    else
    {
        const GraphicsLight& source = *light->light;
        SetColor4(*shader, Params::lightColor, source.GetColor());
        Coords toScene;
        if (Region* region = source.GetObjectToWorldCoords().GetRegion(); region != nullptr)
        {
            scene.GetRegionToSceneCoords(region, toScene);
        }
        if (source.GetType() == GraphicsLight::kPoint)
        {
            shader->SetFloat3(Params::lightPosition, 0,
                              toScene.TransformPoint(source.GetObjectToWorldCoords().GetOrigin().position));
            shader->SetFloat(Params::lightMaxDistance, 0, source.GetRadius());
            shader->SetFloat(Params::lightShadowIntensity, 0, source.GetShadowIntensity());
            // A point light has no direction; zero replaces one that an earlier directional light
            // may have left in the shader.
            shader->SetFloat3(Params::lightDirection, 0, Vec3());
        }
        else if (source.GetType() == GraphicsLight::kDirectional)
        {
            // A direction must not be shifted by a region's offset, so it is transformed as a
            // vector and not as a point.
            shader->SetFloat3(Params::lightDirection, 0,
                              toScene.TransformVector(source.GetObjectToWorldCoords().zAxis));
        }
        shader->SetFloat4x4(Params::worldToShadowMatrix, 0, light->worldToShadow);
        // R200 cannot sample depth textures; its shadow maps keep depth in colour.
        RenderTexture* shadowTexture = nullptr;
        if (light->shadowTarget != nullptr)
        {
            shadowTexture = mFrameGeneration == kRenderGenerationR200
                                ? light->shadowTarget->GetTexture()
                                : light->shadowTarget->GetDepthTexture();
        }
        // Dividing by the map's width turns the softness into texture coordinates: a softness of 2
        // on a map 1024 wide gives about 0.002. Without a map the value is 1.
        shader->SetFloat(Params::shadowBluriness, 0,
                         shadowTexture != nullptr
                             ? mShadowSoftness / static_cast<float>(shadowTexture->GetWidth())
                             : 1.0f);
        // Set even when null, so that the previous light's shadow map does not stay bound.
        shader->SetTexture(Params::shadowTexture, 0, shadowTexture);
    }

    shader->SetTexture(Params::alphaMaskTexture, 0,
                       mAlphaMaskTarget != nullptr ? mAlphaMaskTarget->GetTexture() : nullptr);
    const float alphaMask[4] = {mAlphaMaskFactor, mAlphaMaskFactor, mAlphaMaskFactor, mAlphaMaskFactor};
    shader->SetFloat4(Params::alphaMaskFactor, 0, alphaMask);
    // The copy does not exist until the first post-object pass asks for it; until then the
    // parameter is left alone.
    if (mFrameBufferCopy != nullptr)
    {
        shader->SetTexture(Params::screenTexture, 0, mFrameBufferCopy->GetTexture());
    }
    // The scale stays that of the smaller copy whatever size was made.
    shader->SetFloat2(Params::screenTextureScale, 0,
                      Vec2(1.0f / kFrameBufferCopySize, 1.0f / kFrameBufferCopySize));
    shader->SetFloat(Params::zNear, 0, camera.GetNearPlane());
    shader->SetFloat(Params::zFar, 0, camera.GetFarPlane());
    const Viewport& viewport = scene.GetViewport();
    shader->SetFloat2(
        Params::invViewportSize, 0,
        Vec2(1.0f / static_cast<float>(viewport.width), 1.0f / static_cast<float>(viewport.height)));
}

// ---- The forward final scene ----

void GraphicsMTRenderer::RenderFinalScene(GraphicsScene& scene)
{
    RenderDevice* device = mCanvas.GetRenderDevice();
    // A canvas without a device has nothing to draw into.
    if (device == nullptr)
    {
        return;
    }
    const Viewport& viewport = scene.GetViewport();
    // Shadow and reflection rendering drew into targets of their own.
    RestoreSavedTargets();
    device->SetViewport(viewport);
    device->SetClearColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
    device->SetWireframe(mWireframe);
    RenderBackground(viewport);

    mem::vector<RenderablePass>& passes = scene.GetRenderablePasses();
    if (mAmbientOcclusion)
    {
        // Occlusion darkens the geometry band only; what follows it is drawn over the result.
        const unsigned next =
            RenderScenePasses(scene, passes, 0, -1, kGeometryMaxSort, true, true, mSceneParamsSetter);
        const Camera& camera = scene.GetCamera();
        // The device's own depth surface is preferred, with the texture that RenderDepth filled as
        // the substitute. If neither exists, the occlusion step is left out.
        if (RenderSurface* depth = device->GetDepthSurface(); depth != nullptr)
        {
            mCanvas.ApplySSAO(depth->GetDepthTexture(), camera.GetNearPlane(), camera.GetFarPlane());
        }
        else if (mDepthTextureSurface != nullptr)
        {
            mCanvas.ApplySSAO(mDepthTextureSurface->GetTexture(), camera.GetNearPlane(),
                              camera.GetFarPlane());
        }
        // The first call already sorted the whole list, so this one continues without sorting. If
        // the first call drew everything, the list is now empty and nothing happens here.
        RenderScenePasses(scene, passes, next, -1, kMaxSort, false, true, mSceneParamsSetter);
    }
    else
    {
        RenderScenePasses(scene, passes, 0, -1, kMaxSort, true, true, mSceneParamsSetter);
    }

    // Comes after the scene passes because these styles sample a copy of what has been drawn so
    // far.
    RenderPostObjects(scene);

    if (mTargetGlow)
    {
        RenderTargetGlow(scene, mDepthTextureSurface);
    }
}

void GraphicsMTRenderer::RestoreSavedTargets()
{
    mCanvas.SetRenderTarget(0, mSavedColorTarget);
    mCanvas.SetDepthTarget(mSavedDepthTarget);
}

// Draws the depth passes into a texture for devices whose own depth surface cannot be sampled.
// That texture remains the render target afterwards; RenderFinalScene restores the saved targets
// before it draws.
void GraphicsMTRenderer::RenderDepth(GraphicsScene& scene, mem::vector<RenderablePass>& passes)
{
    if (passes.empty())
    {
        return;
    }
    RenderDevice* device = mCanvas.GetRenderDevice();
    // The extra pass is made only if it is enabled, the device cannot sample its depth surface,
    // and some option needs the scene's depth.
    if (device != nullptr && mDepthPass && !device->CanSampleDepthSurface() && SceneDepthWanted())
    {
        const Viewport& viewport = scene.GetViewport();
        mDepthTextureSurface = nullptr;
        if (gEngine != nullptr && gEngine->GetUseHighPrecisionDepthBuffer())
        {
            mDepthTextureSurface = mCanvas.CreateTemporaryTextureSurface(
                viewport.width, viewport.height, kHighPrecisionDepthFormat, kDepthFormat, false);
        }
        // Reached both when high precision is not in use and when that surface could not be
        // created; the ordinary colour format then holds the depth.
        if (mDepthTextureSurface == nullptr)
        {
            mDepthTextureSurface = mCanvas.CreateTemporaryTextureSurface(viewport.width, viewport.height,
                                                                         kColorFormat, kDepthFormat, false);
        }
        mCanvas.SetTargetSurface(mDepthTextureSurface);
        device->SetClearColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
        device->SetViewport(viewport);
        device->Clear(kClearColorAndDepth, 1.0f);
        // Neither sorted nor clipped: these passes are collected without a light, so there are no
        // light rectangles to apply.
        RenderScenePasses(scene, passes, 0, -1, kMaxSort, false, false, mSceneParamsSetter);
    }
    // Empties the list when the drawing above was skipped too, so that old depth passes do not
    // carry over into the next collection.
    passes.clear();
}

bool GraphicsMTRenderer::SceneDepthWanted() const
{
    const Options* options = gEngine != nullptr ? gEngine->GetOptions() : nullptr;
    if (options == nullptr)
    {
        return false;
    }
    // The engine needs no further check, as the options could only have come from it.
    const GraphicsEngine* graphics = gEngine->GetGraphicsEngine();
    // Soft particles count only above shader version 1.4; depth of field and target outlines ask
    // for depth whatever the version.
    const bool softParticles = options->GetBool(Options::kSoftParticles) && graphics != nullptr &&
                               graphics->GetPixelShaderVersion() > kPixelShaderVersion1_4;
    return options->GetBool(Options::kDepthOfField) || softParticles ||
           options->GetBool(Options::kTargetOutline);
}

// Draws the list in the order in which ExecutePrepareTransparency left it. Sorting by state here
// would break the order from back to front that blending depends on.
void GraphicsMTRenderer::RenderTransparentFeatures(GraphicsScene& scene, mem::vector<RenderablePass>& passes)
{
    if (!passes.empty())
    {
        RenderScenePasses(scene, passes, 0, -1, kMaxSort, false, true, mSceneParamsSetter);
    }
}

void GraphicsMTRenderer::RenderPostObjects(GraphicsScene& scene)
{
    // The second style samples a fresh copy that includes what the first drew.
    for (const Name& style : {RenderStyles::postObjectRender, RenderStyles::postRender})
    {
        // The scene's own list is used again. It is expected to be empty at this point, since
        // drawing it to the end clears it.
        mem::vector<RenderablePass>& passes = scene.GetRenderablePasses();
        // The frame is copied only when something will sample the copy.
        if (CollectPassesForStyle(style, 0, kMaxSort, scene.GetRenderables(), passes, nullptr) > 0)
        {
            UpdateFrameBufferCopy();
            RenderScenePasses(scene, passes, 0, -1, kMaxSort, true, false, mSceneParamsSetter);
        }
    }
}

// Creates the copy surface on first use and refills it from the current colour target on each
// call.
void GraphicsMTRenderer::UpdateFrameBufferCopy()
{
    if (mFrameBufferCopy == nullptr)
    {
        // The detail level is read only when the surface is created, so a later change has no
        // effect while that surface is kept.
        const Options* options = gEngine != nullptr ? gEngine->GetOptions() : nullptr;
        const int size =
            options != nullptr && options->GetQuality(Options::kDetailLevel) == Options::kQualityUltra
                ? kUltraFrameBufferCopySize
                : kFrameBufferCopySize;
        mFrameBufferCopy = mCanvas.CreateTemporaryTextureSurface(size, size, kColorFormat, kNoFormat, false);
    }
    RenderSurface* target = mCanvas.GetColorTarget();
    // The surface may have failed to be created, or may have no texture; the post-object passes
    // then go on without a fresh copy.
    if (mFrameBufferCopy == nullptr || target == nullptr || mFrameBufferCopy->GetTexture() == nullptr)
    {
        return;
    }
    // A device must exist here. RenderFinalScene has already returned if there is none.
    const Viewport& viewport = mCanvas.GetRenderDevice()->GetViewport();
    const Rect area(static_cast<float>(viewport.x), static_cast<float>(viewport.y),
                    static_cast<float>(viewport.width), static_cast<float>(viewport.height));
    target->CopyTo(mFrameBufferCopy, &area, true);
}

void GraphicsMTRenderer::RenderBackground(const Viewport& viewport) const
{
    RenderDevice* device = mCanvas.GetRenderDevice();
    if (device == nullptr)
    {
        return;
    }
    device->SetClearColor(mBackgroundTop);
    // The clear comes first, with the top colour, so in a mode without gradient or texture it
    // forms the whole background.
    device->Clear(mClearFlags, 1.0f);
    if (mBackgroundTexture == nullptr)
    {
        if (mBackgroundMode == kBackgroundGradient)
        {
            mCanvas.RenderVerticalGradient(
                Rect(0.0f, 0.0f, static_cast<float>(viewport.width), static_cast<float>(viewport.height)),
                mBackgroundTop, mBackgroundBottom, false);
        }
        return;
    }
    const RenderTexture* texture = mBackgroundTexture->GetTexture();
    // A background texture whose image is not available is drawn as a plain white rectangle with
    // the untextured shader.
    const Rect source = texture != nullptr ? Rect(0.0f, 0.0f, static_cast<float>(texture->GetWidth()),
                                                  static_cast<float>(texture->GetHeight()))
                                           : Rect();
    mCanvas.RenderShadedRect(Rect(static_cast<float>(viewport.x), static_cast<float>(viewport.y),
                                  static_cast<float>(viewport.width), static_cast<float>(viewport.height)),
                             source, texture,
                             texture != nullptr ? mCanvas.GetTexturedShader() : mCanvas.GetUntexturedShader(),
                             kNormalStyle, Color(1.0f, 1.0f, 1.0f, 1.0f), 0.0f);
}

// Applies the effects one after another to the finished frame: bloom, colour adjustment, depth of
// field, and last edge smoothing. Each works on what the one before has left, so their order
// affects the picture.
void GraphicsMTRenderer::RenderPostEffects(const Camera& camera, Region* viewerRegion,
                                           const Viewport& viewport)
{
    const AmbianceManager* ambiance = gEngine != nullptr ? gEngine->GetAmbianceManager() : nullptr;
    if (mPostEffects && ambiance != nullptr && ambiance->GetEnvironmentEffects())
    {
        // A viewer without a region counts as outdoors.
        const AmbianceManager::Environment environment =
            viewerRegion != nullptr && viewerRegion->IsUnderground() ? AmbianceManager::kIndoor
                                                                     : AmbianceManager::kOutdoor;
        const Vec3 bloom = ambiance->GetBloomParameters(environment);
        // Bloom is skipped unless x is positive and y is above 0.25, which saves the blur when it
        // is turned off.
        if (bloom.x > 0.0f && bloom.y > 0.25f)
        {
            if (RenderDevice* device = mCanvas.GetRenderDevice(); device != nullptr)
            {
                device->SetViewport(viewport);
            }
            mCanvas.HotBlurFrameBuffer(kBloomSize, kBloomSize, bloom.x, bloom.y, bloom.z);
        }
        const AdjustmentParams adjustment = ambiance->GetAdjustmentParameters(environment);
        const float* a = adjustment.values;
        // Values of {0, 0, 0, 1, 1, 1} mean no adjustment, and the full-screen pass is then saved.
        if (a[1] != 0.0f || a[0] != 0.0f || a[2] != 0.0f || a[3] < 1.0f || a[4] < 1.0f || a[5] < 1.0f)
        {
            // The call takes the second value before the first and the third with its sign turned,
            // so the array cannot simply be handed over in order.
            mCanvas.ApplyEnhancement(a[1], a[0], -a[2], a[3], a[4], a[5]);
        }
    }

    // A target without a region means that there is nothing to focus on, and the effect is left
    // out.
    if (mDepthOfField && mCameraTarget.region != nullptr && gEngine != nullptr)
    {
        // Both positions are taken as they are, whatever their regions.
        const float distance = (camera.GetCoords().origin - mCameraTarget.position).Length();
        float range = 0.0f;
        float sampleDistance = 0.0f;
        gEngine->GetDepthOfFieldRange(range, sampleDistance);
        const RenderTexture* depth = nullptr;
        // As with ambient occlusion, the real depth buffer is preferred and the texture from
        // RenderDepth is the substitute; with neither, the effect is skipped.
        if (RenderSurface* buffer = GetDepthBuffer(); buffer != nullptr)
        {
            depth = buffer->GetDepthTexture();
        }
        else if (mDepthTextureSurface != nullptr)
        {
            depth = mDepthTextureSurface->GetTexture();
        }
        if (depth != nullptr)
        {
            // The range is added to the distance of the target: a target 30 units away with a
            // range of 5 passes 35.
            mCanvas.ApplyDepthOfField(depth, camera.GetNearPlane(), camera.GetFarPlane(), distance + range,
                                      sampleDistance);
        }
    }

    if (mFXAA)
    {
        // Runs last so that it also smooths edges in the image that the other effects have
        // produced.
        mCanvas.ApplyFXAA();
    }
}

} // namespace GAME
