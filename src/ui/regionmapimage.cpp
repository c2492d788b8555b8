/*
 * Draws a region from straight above and encodes the picture as a TGA held in memory. Build sizes
 * the image, then runs two passes over one surface with the same camera: RenderColor draws the lit
 * scene, RenderMask the navigation triangles in white on black. The first is read back into
 * mPixels before the second overwrites the surface, and the mask then becomes the alpha channel.
 * EncodeTGA stores the result in mEncoded, from where TakeEncodedImage moves it out. The passes
 * use mRegion, mSurface and the size members, so they must follow Build's setup.
 */
#include "ui/regionmapimage.h"

#include "engine/core/log.h"
#include "engine/core/singleton.h"
#include "engine/engine.h"
#include "engine/worldcoords.h"
#include "fx/daynightcycle.h"
#include "io/binarywriter.h"
#include "io/options.h"
#include "nav/navmanager.h"
#include "objects/entity.h"
#include "platform/atomicreplace.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicslight.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsscene.h"
#include "render/image.h"
#include "render/renderdevice.h"
#include "render/renderpassconstants.h"
#include "render/viewport.h"
#include "ui/graphicscanvas.h"
#include "ui/graphicsprimitivedrawer.h"
#include "world/region.h"
#include "world/world.h"

#include <cmath>
#include <string>

namespace GAME
{

namespace
{

// The largest side a TGA header can state.
constexpr float kMaxSide = 65535.0f;
// The camera stands this far above the area's centre, so with the far plane at 4000 the view
// reaches from just under that height to 3000 below the centre.
constexpr float kCameraHeight = 1000.0f;
constexpr float kFarPlane = 4000.0f;
// Mid-morning: the light of the default day at ten o'clock.
constexpr float kMapHour = 10.0f;
constexpr unsigned kSceneRenderFlags = 0x77F;
// The drawer is flushed every that many navigation positions (a whole number of triangles).
constexpr size_t kMaskFlushPositions = 300;
constexpr int kMaxShadowQuality = 4;

GraphicsCanvas* GetCanvas()
{
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    return graphics != nullptr ? graphics->GetCanvas() : nullptr;
}

// Targets the surface for a pass and clears it in the colour; false when the frame cannot begin.
bool BeginPass(GraphicsCanvas& canvas, RenderSurface* surface, const Viewport& viewport, const Color& clear)
{
    canvas.SetTargetSurface(surface);
    if (!canvas.BeginFrame())
    {
        canvas.SetTargetSurface(nullptr);
        return false;
    }
    canvas.SetViewport(viewport);
    canvas.SetClearColor(clear);
    canvas.Clear(kClearColorAndDepth, 1.0f);
    return true;
}

void EndPass(GraphicsCanvas& canvas)
{
    canvas.SetTargetSurface(nullptr);
    // Later clears that set no colour of their own would otherwise use the pass's colour, red
    // after RenderColor.
    canvas.SetClearColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
    canvas.EndFrame();
}

} // namespace

// Serves as the engine's entity filter while RenderColor runs; null is refused before the entity
// is asked.
bool DetailMapFilterFunction::Test(const Entity* entity)
{
    return entity != nullptr && entity->IncludeInMinimap();
}

RegionMapImage::~RegionMapImage()
{
    if (mSurface != nullptr)
    {
        if (GraphicsCanvas* canvas = GetCanvas())
        {
            canvas->DestroySurface(&mSurface);
        }
    }
}

void RegionMapImage::Build(Region* region, const mem::vector<Region*>& regions, const Vec3& minimum,
                           const Vec3& maximum, float pixelsPerUnit)
{
    mPixels.clear();
    mPixels.shrink_to_fit();
    mRegion = region;
    mMinimum = minimum;
    mMaximum = maximum;
    // Truncated twice, first to whole world units and then to whole pixels: an extent of 33.9 at
    // 1.5 pixels per unit gives 33, then 49.5, then 49. The camera covers the truncated extent
    // too.
    const float worldWidth = std::trunc(maximum.x - minimum.x);
    const float worldDepth = std::trunc(maximum.z - minimum.z);
    const float width = std::trunc(worldWidth * pixelsPerUnit);
    const float height = std::trunc(worldDepth * pixelsPerUnit);
    // Sizes a TGA cannot state, or no size at all, would reach the device as nonsense.
    if (region == nullptr || !(width >= 1.0f && width <= kMaxSide && height >= 1.0f && height <= kMaxSide))
    {
        // The test is written as a negated range so that a NaN size, for which every comparison is
        // false, ends here too.
        LogRelease(kLogError, "Region map image: no image of %g x %g pixels.", double(width), double(height));
        mWidth = 0;
        mHeight = 0;
        return;
    }
    mWorldWidth = int32_t(worldWidth);
    mWorldDepth = int32_t(worldDepth);
    mWidth = int32_t(width);
    mHeight = int32_t(height);

    GraphicsCanvas* canvas = GetCanvas();
    RenderDevice* device = canvas != nullptr ? canvas->GetRenderDevice() : nullptr;
    if (device == nullptr)
    {
        // Without a device the size stays set, but mPixels is empty and nothing is encoded.
        return;
    }
    if (mSurface != nullptr)
    {
        device->DestroySurface(&mSurface);
    }
    mSurface =
        device->CreateRenderSurface(mWidth, mHeight, kRenderFormatColor32, kRenderFormatTargetDepth, false);
    if (mSurface == nullptr)
    {
        return;
    }
    // Widened before the multiplication: 65535 x 65535 already exceeds a 32-bit int, even before
    // the four bytes per pixel.
    const size_t bytes = size_t(mWidth) * size_t(mHeight) * 4;
    mPixels.assign(bytes, 0);
    RenderPass(regions, false);
    // Must come before the mask pass, which clears and redraws the same surface.
    mSurface->ReadPixels(mPixels.data(), mWidth, mHeight, kRenderFormatColor32);

    mem::vector<uint8_t> mask(bytes, 0);
    RenderPass(regions, true);
    mSurface->ReadPixels(mask.data(), mWidth, mHeight, kRenderFormatColor32);
    // The mask is black or white, so its first byte stands for every channel.
    for (size_t pixel = 0; pixel < bytes; pixel += 4)
    {
        // White mask pixels give alpha 255, black ones 0; the colour bytes stay as they were
        // drawn.
        mPixels[pixel + 3] = mask[pixel];
    }

    // An empty file name means encode only: the bytes go to mEncoded and no file is written.
    EncodeTGA(mPixels.data(), std::string(), mWidth, mHeight);
    device->DestroySurface(&mSurface);
}

Camera RegionMapImage::MakeCamera() const
{
    Camera camera;
    camera.SetType(kCameraOrthographic);
    camera.SetFOV(1.0471976f);
    camera.SetCameraAspect(1.0f);
    camera.SetNearPlane(0.1f);
    camera.SetFarPlane(kFarPlane);
    // An orthographic view as wide and deep as the area in world units, so each pixel covers the
    // same patch of ground wherever it lies.
    camera.SetWidth(float(mWorldWidth));
    camera.SetHeight(float(mWorldDepth));
    // The view runs straight down, so the y axis cannot serve as up: it would be parallel to the
    // line of sight.
    const Vec3 centre = (mMinimum + mMaximum) * 0.5f;
    // Up is -z, so the image's top row is the area's smallest z.
    camera.SetCoords(
        Coords::LookAt(Vec3(centre.x, centre.y + kCameraHeight, centre.z), centre, Vec3(0.0f, 0.0f, -1.0f)));
    return camera;
}

void RegionMapImage::RenderPass(const mem::vector<Region*>& regions, bool mask)
{
    GraphicsCanvas* canvas = GetCanvas();
    if (canvas == nullptr)
    {
        return;
    }
    const Viewport viewport(0, 0, mWidth, mHeight);
    // Both passes set the canvas viewport and EndPass does not undo it, so it is kept here. The
    // null check above also covers RenderColor and RenderMask, which dereference GetCanvas()
    // directly.
    const Viewport previous = canvas->GetViewport();
    const Camera camera = MakeCamera();
    if (mask)
    {
        RenderMask(camera, viewport);
    }
    else
    {
        RenderColor(regions, camera, viewport);
    }
    canvas->SetViewport(previous);
}

void RegionMapImage::RenderColor(const mem::vector<Region*>& regions, const Camera& camera,
                                 const Viewport& viewport)
{
    GraphicsCanvas& canvas = *GetCanvas();
    GraphicsEngine* graphics = gEngine->GetGraphicsEngine();
    if (!BeginPass(canvas, mSurface, viewport, Color(1.0f, 0.0f, 0.0f, 1.0f)))
    {
        return;
    }
    // The game may have its own filter and switch on; both come back as they were.
    const FilterFunction previousFilter = gEngine->GetEntityRenderFilter();
    const bool previousMapRendering = gEngine->IsMapRendering();
    const bool previousReflections = graphics->AreReflectionsEnabled();
    gEngine->SetEntityRenderFilter(&DetailMapFilterFunction::Test);
    gEngine->SetMapRendering(true);
    graphics->EnableReflections(false);

    // The light comes from a local cycle at a fixed hour, so the picture does not depend on the
    // time of day in the running game.
    DayNightCycle day;
    day.SetDefault();
    Color lightColor;
    Color skyColor;
    Color groundColor;
    day.GetLighting(kMapHour, lightColor, skyColor, groundColor);
    const Vec3 direction = day.GetLightDirection(kMapHour, false);

    GraphicsMTRenderer& renderer = canvas.GetSceneRenderer();
    renderer.SetRenderMode(GraphicsMTRenderer::kRenderModeForward);
    renderer.SetMultithreaded(false);
    renderer.SetReflectionsEnabled(false);
    renderer.SetPostEffectsEnabled(false);
    renderer.SetDepthPassEnabled(false);
    renderer.SetLightRigsEnabled(false);
    renderer.SetShadowsEnabled(false);
    renderer.SetLightingEnabled(true);
    renderer.SetFogEnabled(false);
    World* world = gEngine->GetWorld();
    if (world != nullptr)
    {
        renderer.SetShadowSoftness(world->GetShadowSoftness());
    }
    renderer.SetSkyAmbientColor(skyColor);
    renderer.SetGroundAmbientColor(groundColor);

    GraphicsScene* scene = renderer.GetCustomScene(
        camera, mRegion, viewport,
        camera.GetSubFrustum(Vec2(0.0f, 0.0f), Vec2(1.0f, 1.0f), kFarPlane, viewport), kSceneRenderFlags);
    if (scene != nullptr)
    {
        GraphicsLight light;
        light.SetType(GraphicsLight::kDirectional);
        light.SetColor(lightColor);
        Options* options = gEngine->GetOptions();
        light.SetCastsShadows(options != nullptr &&
                              int(options->GetQuality(Options::kShadowQuality)) <= kMaxShadowQuality);
        light.SetObjectToWorldCoords(
            WorldCoords::LookIn(WorldVec3(mRegion, Vec3()), direction, Vec3(0.0f, 1.0f, 0.0f)));
        scene->AddLight(light, false);
        scene->AddRegion(mRegion, true);
        for (Region* other : regions)
        {
            if (other != nullptr)
            {
                scene->AddRegion(other, true);
            }
        }
        renderer.RenderCustomScene(scene);
    }

    // Once BeginPass has succeeded, control comes through here with or without a scene, so the
    // engine's switches are put back.
    EndPass(canvas);
    graphics->EnableReflections(previousReflections);
    gEngine->SetMapRendering(previousMapRendering);
    gEngine->SetEntityRenderFilter(previousFilter);
}

void RegionMapImage::RenderMask(const Camera& camera, const Viewport& viewport)
{
    GraphicsCanvas& canvas = *GetCanvas();
    if (!BeginPass(canvas, mSurface, viewport, Color(0.0f, 0.0f, 0.0f, 1.0f)))
    {
        return;
    }
    mem::vector<Vec3> triangles;
    Singleton<NavManager>::Get()->VisualizeNavData(mRegion, triangles);
    {
        // The enclosing block ends the drawer's life before EndPass closes the frame.
        GraphicsPrimitiveDrawer drawer(canvas);
        drawer.SetCamera(mRegion, camera, viewport);
        drawer.SetColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
        drawer.SetShader(gEngine->GetGraphicsEngine()->GetBasicShader());
        drawer.Begin(GraphicsPrimitiveDrawer::kTriangleList);
        // The vertices are shifted from world to region space, which the camera uses: with an
        // offset of 512, x = 600 becomes 88.
        const IntVec3& offset = mRegion->GetOffsetFromWorld();
        const Vec3 origin(float(offset.x), float(offset.y), float(offset.z));
        for (size_t i = 0; i < triangles.size(); ++i)
        {
            drawer.SetVertex(triangles[i] - origin);
            // Of 750 positions, 300 and 300 go out here and the last 150 after the loop.
            if ((i + 1) % kMaskFlushPositions == 0)
            {
                drawer.Flush();
            }
        }
        drawer.Flush();
    }
    EndPass(canvas);
}

bool RegionMapImage::EncodeTGA(const uint8_t* pixels, const std::string& fileName, int width, int height)
{
    if (pixels == nullptr || width <= 0 || height <= 0)
    {
        return false;
    }
    Image image;
    image.Create(unsigned(width), unsigned(height), Image::kFormatRGBA, pixels);
    BinaryWriter writer(1024);
    if (!image.WriteTGA(writer))
    {
        return false;
    }
    // Replaced only once the encoding has succeeded; a failed file write below returns false but
    // leaves the new bytes in mEncoded.
    mEncoded.assign(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
    if (fileName.empty())
    {
        return true;
    }
    std::string error;
    if (!ReplaceFileAtomically(fileName, mEncoded.data(), mEncoded.size(), 0, &error))
    {
        LogRelease(kLogError, "Region map image: could not write %s: %s", fileName.c_str(), error.c_str());
        return false;
    }
    return true;
}

mem::vector<uint8_t> RegionMapImage::TakeEncodedImage()
{
    mem::vector<uint8_t> bytes;
    // The swap leaves mEncoded empty, so a second call returns no bytes. The size is reset with
    // it; a caller that needs width and height must read them first.
    bytes.swap(mEncoded);
    mWidth = 0;
    mHeight = 0;
    return bytes;
}

} // namespace GAME
