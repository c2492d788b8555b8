#include "ui/graphicscanvas.h"

#include "engine/engine.h"
#include "io/baseresourcemanager.h"
#include "io/resourceloader.h"
#include "render/graphicsdeferredrenderer.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/renderdevice.h"

#include <algorithm>
#include <iterator>

namespace GAME
{

namespace
{

constexpr Name kNormalStyle = Name::Create("normal");

constexpr const char* kShaderFiles[] = {
    "shaders/filter.ssh",
    "shaders/postprocessing/downsample.ssh",
    "shaders/postprocessing/depthoffield.ssh",
    "shaders/postprocessing/ssao.ssh",
    "shaders/postprocessing/enhance.ssh",
    "shaders/postprocessing/glow.ssh",
    "shaders/postprocessing/colorblind.ssh",
    "shaders/postprocessing/gammacorrect.ssh",
    "shaders/postprocessing/fxaa.ssh",
    "shaders/basictexture.ssh",
    "shaders/basic.ssh",
};

// Brackets one canvas operation on the device, so a capture of the device's calls shows where each
// quad and post effect came in the frame.
class DeviceMarker
{
public:
    DeviceMarker(RenderDevice* device, const char* name) : mDevice(device)
    {
        if (mDevice != nullptr)
        {
            mDevice->BeginPerfEvent(name);
        }
    }
    ~DeviceMarker()
    {
        if (mDevice != nullptr)
        {
            mDevice->EndPerfEvent();
        }
    }
    DeviceMarker(const DeviceMarker&) = delete;
    DeviceMarker& operator=(const DeviceMarker&) = delete;

private:
    RenderDevice* mDevice;
};

BaseResourceManager* ShaderManager()
{
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    return graphics != nullptr ? graphics->GetShaderManager() : nullptr;
}

} // namespace

GraphicsCanvas::GraphicsCanvas(RenderDevice* device, RenderSurface* primarySurface)
    : mDevice(device), mPrimarySurface(primarySurface), mColorTarget(primarySurface),
      mDepthTarget(primarySurface)
{
    mSceneRenderer = std::make_unique<GraphicsMTRenderer>(*this);
    mWidth = static_cast<float>(GetWidth());
    mHeight = static_cast<float>(GetHeight());
    // The manager hands out its entries at once; their data loads when queued or first used.
    static_assert(std::size(kShaderFiles) == kShaderCount);
    mShaderManager = ShaderManager();
    if (mShaderManager != nullptr)
    {
        for (int i = 0; i < kShaderCount; ++i)
        {
            mShaders[i] = static_cast<GraphicsShader2*>(mShaderManager->LoadResource(kShaderFiles[i]));
        }
    }
    mTexturedShader = mShaders[kShaderTextured];
}

GraphicsCanvas::~GraphicsCanvas()
{
    mSceneRenderer.reset();
    ReleaseTemporarySurfaces();
    for (GraphicsShader2*& shader : mShaders)
    {
        if (shader != nullptr)
        {
            mShaderManager->UnloadResource(shader);
        }
        shader = nullptr;
    }
    mTexturedShader = nullptr;
}

void GraphicsCanvas::SetPrimarySurface(RenderSurface* surface)
{
    mPrimarySurface = surface;
    mColorTarget = surface;
    mDepthTarget = surface;
}

void GraphicsCanvas::SetTargetSurface(RenderSurface* surface)
{
    RenderSurface* target = surface != nullptr ? surface : mPrimarySurface;
    mColorTarget = target;
    mDepthTarget = target;
    if (mDevice != nullptr)
    {
        mDevice->SetRenderTarget(0, target);
        mDevice->SetDepthTarget(target);
    }
}

bool GraphicsCanvas::BeginFrame()
{
    for (TemporarySurface& pooled : mTemporarySurfaces)
    {
        pooled.inUse = false;
    }
    return mDevice != nullptr && mDevice->BeginFrame();
}

RenderSurface* GraphicsCanvas::CreateTemporaryTextureSurface(int width, int height, RenderTextureFormat color,
                                                             RenderTextureFormat depth, bool flag)
{
    for (TemporarySurface& pooled : mTemporarySurfaces)
    {
        if (!pooled.inUse && pooled.width == width && pooled.height == height && pooled.color == color &&
            pooled.depth == depth && pooled.flag == flag)
        {
            pooled.inUse = true;
            return pooled.surface;
        }
    }
    RenderSurface* surface =
        mDevice != nullptr ? mDevice->CreateRenderSurface(width, height, color, depth, flag) : nullptr;
    if (surface != nullptr)
    {
        mTemporarySurfaces.push_back({surface, width, height, color, depth, flag, true});
    }
    return surface;
}

void GraphicsCanvas::ReleaseTemporarySurfaces()
{
    for (TemporarySurface& pooled : mTemporarySurfaces)
    {
        if (mDevice != nullptr)
        {
            mDevice->DestroySurface(&pooled.surface);
        }
    }
    mTemporarySurfaces.clear();
}

void GraphicsCanvas::EndFrame()
{
    if (mDevice != nullptr)
    {
        mDevice->EndFrame();
    }
}

void GraphicsCanvas::QueueShaderLoads()
{
    ResourceLoader* loader = gEngine != nullptr ? gEngine->GetResourceLoader() : nullptr;
    if (loader == nullptr)
    {
        return;
    }
    for (int i = 0; i < kQueuedShaderCount; ++i)
    {
        if (mShaders[i] != nullptr)
        {
            loader->EnqueueResource(mShaders[i], kResourcePriorityHigh, true, false);
        }
    }
}

bool GraphicsCanvas::PreDeviceReset()
{
    mSceneRenderer->PreDeviceReset();
    ReleaseTemporarySurfaces();
    // The rotation texture and the dynamic buffers are released here once the canvas owns them.
    mPrimarySurface = nullptr;
    mColorTarget = nullptr;
    mDepthTarget = nullptr;
    return true;
}

void GraphicsCanvas::PostDeviceReset()
{
    mWidth = static_cast<float>(GetWidth());
    mHeight = static_cast<float>(GetHeight());
    mOffsetX = 0.0f;
    mOffsetY = 0.0f;
    mSceneRenderer->PostDeviceReset();
}

void GraphicsCanvas::RenderPrimitives(int type, GraphicsShader2* shader, const PrimitiveVertex* vertices,
                                      unsigned int count)
{
    if (count == 0)
    {
        return;
    }
    // The device's vertex buffers take these once the canvas draws through the device.
    DrawnPrimitives batch;
    batch.type = type;
    batch.shader = shader;
    batch.vertices.assign(vertices, vertices + count);
    mDrawnPrimitives.push_back(std::move(batch));
}

void GraphicsCanvas::SetDeferredRendering(bool deferred)
{
    if (deferred == mDeferred)
    {
        return;
    }
    mDeferred = deferred;
    // The old renderer's workers end before the new one's start.
    mSceneRenderer.reset();
    if (deferred)
    {
        mSceneRenderer = std::make_unique<GraphicsDeferredRenderer>(*this);
    }
    else
    {
        mSceneRenderer = std::make_unique<GraphicsMTRenderer>(*this);
    }
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    if (graphics != nullptr)
    {
        mSceneRenderer->RecreateRenderTargets(
            static_cast<unsigned int>(graphics->GetDirectionalShadowMapSize()),
            static_cast<unsigned int>(graphics->GetPointShadowMapSize()));
    }
}

GraphicsMTRenderer& GraphicsCanvas::GetSceneRenderer(bool deferred, bool multithreaded) const
{
    mSceneRenderer->SetRenderMode(deferred ? GraphicsMTRenderer::kRenderModeDeferred
                                           : GraphicsMTRenderer::kRenderModeForward);
    mSceneRenderer->SetMultithreaded(multithreaded);
    return *mSceneRenderer;
}

int GraphicsCanvas::GetWidth() const
{
    return mDevice != nullptr ? mDevice->GetWidth() : 0;
}

int GraphicsCanvas::GetHeight() const
{
    return mDevice != nullptr ? mDevice->GetHeight() : 0;
}

void GraphicsCanvas::SetResolution(int width, int height)
{
    mWidth = static_cast<float>(width);
    mHeight = static_cast<float>(height);
    mOffsetX = 0.0f;
    mOffsetY = 0.0f;
}

void GraphicsCanvas::SetOffset(float x, float y)
{
    mOffsetX = x;
    mOffsetY = y;
}

void GraphicsCanvas::SetClippingRect(const Rect& rect, bool applyOffset)
{
    Rect clip = rect;
    if (applyOffset)
    {
        clip = Rect(rect.x + mOffsetX, rect.y + mOffsetY, std::min(rect.x + rect.width, mWidth) - rect.x,
                    std::min(rect.y + rect.height, mHeight) - rect.y);
    }
    if (mDevice != nullptr)
    {
        mDevice->SetScissorRect(clip);
    }
    mClippingRect = clip;
}

void GraphicsCanvas::ClearClippingRect()
{
    // The device's viewport joins here with the canvas's viewport operations; until then the
    // viewport is the whole back buffer.
    const Rect whole(0.0f, 0.0f, static_cast<float>(GetWidth()), static_cast<float>(GetHeight()));
    if (mDevice != nullptr)
    {
        mDevice->SetScissorRect(whole);
    }
    mClippingRect = whole;
}

void GraphicsCanvas::RenderRect(const Rect& rect, const Color& color)
{
    RenderStyledRect(rect, kNormalStyle, color);
}

void GraphicsCanvas::RenderStyledRect(const Rect& rect, const Name& style, const Color& color)
{
    // Drawing through the device joins here with the canvas's primitive drawer.
    DrawnItem item;
    item.kind = DrawnItem::kRect;
    item.rect = rect;
    item.style = style;
    item.color = color;
    item.clip = mClippingRect;
    mDrawn.push_back(item);
}

void GraphicsCanvas::RenderShadedRect(const Rect& destination, const Rect& source,
                                      const RenderTexture* texture, GraphicsShader2* shader,
                                      const Name& style, const Color& color, float)
{
    const DeviceMarker marker(mDevice, "RenderShadedRect");
    // Drawing through the device joins here with the canvas's primitive drawer.
    DrawnItem& item = RecordRect(DrawnItem::kShadedRect, destination, source, color);
    item.texture = texture;
    item.shader = shader;
    item.style = style;
}

void GraphicsCanvas::DrawDynamicRect(const Rect& destination, const Rect& source, const Color& color,
                                     float depth)
{
    const DeviceMarker marker(mDevice, "DrawDynamicRect");
    // The quad reaches the device through the dynamic buffers with the canvas's primitive drawer.
    RecordRect(DrawnItem::kDynamicRect, destination, source, color).values[0] = depth;
}

GraphicsCanvas::DrawnItem& GraphicsCanvas::RecordRect(DrawnItem::Kind kind, const Rect& destination,
                                                      const Rect& source, const Color& color)
{
    DrawnItem& item = mDrawn.emplace_back();
    item.kind = kind;
    item.rect = destination;
    item.source = source;
    item.color = color;
    item.clip = mClippingRect;
    return item;
}

void GraphicsCanvas::RenderVerticalGradient(const Rect& rect, const Color& top, const Color& bottom,
                                            bool overwrite)
{
    const DeviceMarker marker(mDevice, "RenderVerticalGradient");
    // Drawing through the device joins here with the canvas's primitive drawer.
    DrawnItem item;
    item.kind = DrawnItem::kGradient;
    item.rect = rect;
    item.color = top;
    item.bottomColor = bottom;
    item.overwrite = overwrite;
    item.shader = mShaders[kShaderPlain];
    item.clip = mClippingRect;
    mDrawn.push_back(item);
}

void GraphicsCanvas::RecordPostEffect(DrawnItem::Kind kind, Shader shader, const RenderTexture* texture,
                                      RenderSurface* surface, std::initializer_list<float> values)
{
    // The post-effect shaders' passes join here with the post-effect chain.
    DrawnItem item;
    item.kind = kind;
    item.texture = texture;
    item.surface = surface;
    item.shader = mShaders[shader];
    std::copy_n(values.begin(), std::min(values.size(), std::size(item.values)), item.values);
    item.clip = mClippingRect;
    mDrawn.push_back(item);
}

void GraphicsCanvas::ApplySSAO(const RenderTexture* depth, float zNear, float zFar)
{
    const DeviceMarker marker(mDevice, "ApplySSAO");
    RecordPostEffect(DrawnItem::kAmbientOcclusion, kShaderAmbientOcclusion, depth, nullptr, {zNear, zFar});
}

void GraphicsCanvas::ApplyGlow(RenderSurface* surface, float strength, float passes)
{
    const DeviceMarker marker(mDevice, "ApplyGlow");
    RecordPostEffect(DrawnItem::kGlow, kShaderGlow, nullptr, surface, {strength, passes});
}

void GraphicsCanvas::HotBlurFrameBuffer(int width, int height, float strength, float threshold, float scale)
{
    const DeviceMarker marker(mDevice, "HotBlurFrameBuffer");
    RecordPostEffect(DrawnItem::kBloom, kShaderDownsample, nullptr, nullptr,
                     {static_cast<float>(width), static_cast<float>(height), strength, threshold, scale});
}

void GraphicsCanvas::ApplyEnhancement(float a, float b, float c, float d, float e, float f)
{
    const DeviceMarker marker(mDevice, "ApplyEnhancement");
    RecordPostEffect(DrawnItem::kEnhancement, kShaderEnhance, nullptr, nullptr, {a, b, c, d, e, f});
}

void GraphicsCanvas::ApplyDepthOfField(const RenderTexture* depth, float zNear, float zFar, float focus,
                                       float sampleDistance)
{
    const DeviceMarker marker(mDevice, "ApplyDepthOfField");
    RecordPostEffect(DrawnItem::kDepthOfField, kShaderDepthOfField, depth, nullptr,
                     {zNear, zFar, focus, sampleDistance});
}

void GraphicsCanvas::ApplyFXAA()
{
    const DeviceMarker marker(mDevice, "ApplyFXAA");
    RecordPostEffect(DrawnItem::kAntiAliasing, kShaderAntiAliasing, nullptr, nullptr, {});
}

void GraphicsCanvas::RenderText2dBox(int x, int y, const Color& boxColor, const char* text,
                                     GraphicsFont2* font, int size, bool centred, const Color* textColor,
                                     FontStyleFlag flags, FontLayout layout)
{
    // The box behind the text, and the centring, join here with the fonts' text measuring.
    DrawnItem item;
    item.kind = DrawnItem::kText;
    item.x = x;
    item.y = y;
    item.boxColor = boxColor;
    item.text = text != nullptr ? text : "";
    item.font = font;
    item.size = size;
    item.centred = centred;
    item.color = textColor != nullptr ? *textColor : Color(1.0f, 1.0f, 1.0f, 1.0f);
    item.flags = flags;
    item.layout = layout;
    item.clip = mClippingRect;
    mDrawn.push_back(item);
}

} // namespace GAME
