/*
 * Draws full-screen post effects for the canvas: a blur, a glow laid over the frame, a bloom of
 * its bright parts, and plain or blurred frame copies. The bloom, the glow and the blurred copies
 * go through BlurSurface, which runs two BlurPass draws into temporary surfaces and hands back a
 * result at half the source's width and height. The passes rebind the canvas's viewport and
 * targets, so callers save what they need beforehand and put it back afterwards. Shader styles are
 * looked up before use, and a missing one skips the drawing that depends on it.
 */
#include "engine/engine.h"

#include "engine/math/colorconstants.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/renderdevice.h"
#include "render/shaderparameters.h"
#include "render/stylenames.h"
#include "render/viewport.h"
#include "ui/canvasdevicemarker.h"
#include "ui/graphicscanvas.h"
#include <algorithm>

namespace GAME
{

namespace
{

// The separable kernel: eight taps summing to 1, half a texel off the centre on either side.
constexpr float kBlurWeights[8] = {0.10f, 0.11f, 0.14f, 0.15f, 0.15f, 0.14f, 0.11f, 0.10f};
// Each offset pairs with the weight at the same index. The first four lie on one side of the
// centre and the last four on the other, with weights summing to 0.5 per side, so the kernel can
// be split into two draws of four.
constexpr float kBlurOffsets[8] = {-3.5f, -2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f, 3.5f};

// Older pixel programs read four taps per draw, so each blur pass takes two draws there.
constexpr int kEightTapShaderVersion = kPixelShaderVersion2_0;

// A threshold this close to 0 extracts as if it were this: its reciprocal stays finite.
constexpr float kMinBloomThreshold = 1.0f / 65536.0f;

constexpr Name kExtractHotStyle = Name::Create("extractHot");
constexpr Name kAlphaMaskStyle = Name::Create("alphaMask");
constexpr Name kLightenStyle = Name::Create("lighten");
constexpr Name kTextureParameter = Name::Create("texture");
// Each parameter holds four weights, so eight taps fill both and four taps fill only the first.
constexpr Name kSampleWeightParameters[2] = {Name::Create("sampleWeight0"), Name::Create("sampleWeight1")};
constexpr Name kSampleOffsetParameters[8] = {Name::Create("sampleOffset0"), Name::Create("sampleOffset1"),
                                             Name::Create("sampleOffset2"), Name::Create("sampleOffset3"),
                                             Name::Create("sampleOffset4"), Name::Create("sampleOffset5"),
                                             Name::Create("sampleOffset6"), Name::Create("sampleOffset7")};
constexpr Name kBlendDstFactorParameter = Name::Create("blendDstFactor");
constexpr Name kExtractConstParameter = Name::Create("extractConst");
constexpr Name kSaturationParameter = Name::Create("saturation");

// Normalised texture coordinates, so the same rectangle covers a source of any size.
const Rect kWholeTexture(0.0f, 0.0f, 1.0f, 1.0f);

// Falls back to kPixelShaderVersionNone when there is no graphics engine, so callers can compare
// the result without a null check.
int CurrentPixelShaderVersion()
{
    const GraphicsEngine* graphics = GetEngineGraphics();
    return graphics != nullptr ? graphics->GetPixelShaderVersion() : kPixelShaderVersionNone;
}

} // namespace

// A missing shader and a missing style both give kNoStyle. A caller that gets anything else may
// therefore use mShaders[shader] without a null test of its own.
unsigned GraphicsCanvas::FindPostStyle(Shader shader, const Name& style) const
{
    // The style query makes the shader available first.
    return mShaders[shader] != nullptr ? mShaders[shader]->FindStyleByName(style) : GraphicsShader2::kNoStyle;
}

// Blurs down the columns into one temporary surface, then along the rows into a second, which is
// returned. A 512x256 source goes through 512x128 to 256x128. A null source, or one without a
// texture, gives null before any state is touched.
RenderSurface* GraphicsCanvas::BlurSurface(RenderSurface* source, float strength, RenderTextureFormat format,
                                           float spread)
{
    const RenderTexture* texture = source != nullptr ? source->GetTexture() : nullptr;
    if (texture == nullptr)
    {
        return nullptr;
    }
    RenderSurface* colorTarget = mColorTarget;
    const int width = texture->GetWidth();
    const int height = texture->GetHeight();
    float weights[8];
    Vec2 vertical[8];
    Vec2 horizontal[8];
    for (int i = 0; i < 8; ++i)
    {
        // Both passes share these weights, so strength counts twice: at 0.5 they sum to 0.5 in
        // each pass, or 0.25 over the two.
        weights[i] = strength * kBlurWeights[i];
        // Converts texels to texture coordinates: for height 256 and spread 1 the first tap sits
        // at -3.5/256, and spread 2 moves it out to -7/256.
        vertical[i] = Vec2(0.0f, (1.0f / static_cast<float>(height)) * kBlurOffsets[i] * spread);
        // The source's width also fits the second pass, because the intermediate surface it reads
        // is still full width.
        horizontal[i] = Vec2((1.0f / static_cast<float>(width)) * kBlurOffsets[i] * spread, 0.0f);
    }
    // The first pass halves the height, the second the width.
    RenderSurface* tall = CreateTemporaryTextureSurface(width, height / 2, format, kRenderFormatNone, false);
    RenderSurface* half =
        CreateTemporaryTextureSurface(width / 2, height / 2, format, kRenderFormatNone, false);
    const Viewport viewport = GetViewport();
    const unsigned style = FindPostStyle(kShaderFilter, kNormalStyle);
    GraphicsShader2* filter = mShaders[kShaderFilter];
    // The style test has to precede Begin, since it is what shows that filter is not null.
    if (tall != nullptr && half != nullptr && style != GraphicsShader2::kNoStyle && filter->Begin(style))
    {
        BlurPass(source, tall, weights, vertical);
        BlurPass(tall, half, weights, horizontal);
        filter->End();
    }
    SetViewport(viewport);
    SetRenderTarget(0, colorTarget);
    if (mDevice != nullptr)
    {
        mDevice->SetVertexShader(nullptr);
        mDevice->SetPixelShader(nullptr);
    }
    return half;
}

// Draws source over the whole of destination with one set of taps. It must run between the
// filter's Begin(style) and its matching End, which BlurSurface provides; the Begin and End in
// here bracket each single draw.
void GraphicsCanvas::BlurPass(RenderSurface* source, RenderSurface* destination, const float weights[8],
                              const Vec2 offsets[8])
{
    GraphicsShader2* filter = mShaders[kShaderFilter];
    const RenderTexture* target = destination != nullptr ? destination->GetTexture() : nullptr;
    const unsigned style = FindPostStyle(kShaderFilter, kNormalStyle);
    if (source == nullptr || target == nullptr || style == GraphicsShader2::kNoStyle)
    {
        return;
    }
    const int width = target->GetWidth();
    const int height = target->GetHeight();
    SetViewport(Viewport(0, 0, width, height));
    SetRenderTarget(0, destination);
    // Depth is still unbound when the pass returns, and BlurSurface does not rebind it.
    SetDepthTarget(nullptr);
    const Rect quad(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    // One draw of `taps` taps from `first`, replacing the target or adding to it.
    const auto draw = [&](int first, int taps, RenderBlendFactor blend)
    {
        filter->Begin();
        for (int group = 0; group * 4 < taps; ++group)
        {
            // With eight taps, group 1 loads weights 4 to 7 into the second parameter. With first
            // at 4 and four taps, group 0 loads those same weights into the first.
            filter->SetFloat4(kSampleWeightParameters[group], 0, weights + first + group * 4);
        }
        for (int i = 0; i < taps; ++i)
        {
            // The parameter index restarts at 0 for every draw while the offset index continues
            // from first, so a second four-tap draw puts offsets 4 to 7 in slots 0 to 3.
            filter->SetFloat2(kSampleOffsetParameters[i], 0, offsets[first + i]);
        }
        filter->SetInt(kBlendDstFactorParameter, 0, static_cast<int>(blend));
        filter->SetTexture(kTextureParameter, 0, source->GetTexture());
        filter->ApplyPass(style, 0);
        DrawDynamicRect(quad, kWholeTexture, kWhite, 0.0f);
        filter->End();
    };
    if (CurrentPixelShaderVersion() >= kEightTapShaderVersion)
    {
        draw(0, 8, kRenderBlendZero);
    }
    else
    {
        // The order matters: the first draw overwrites whatever the temporary surface held, and
        // the second adds the other half of the kernel. Swapped, the replacing draw would wipe out
        // the added one.
        draw(0, 4, kRenderBlendZero);
        draw(4, 4, kRenderBlendOne);
    }
}

void GraphicsCanvas::ApplyGlow(RenderSurface* glow, float strength, float spread)
{
    const DeviceMarker marker(mDevice, "ApplyGlow");
    // Recorded ahead of the style check, so the effect is logged even when the shader is
    // unavailable.
    RecordPostEffect(DrawnItem::kGlow, kShaderGlow, nullptr, glow, {strength, spread});
    const unsigned style = FindPostStyle(kShaderGlow, kNormalStyle);
    if (style == GraphicsShader2::kNoStyle)
    {
        return;
    }
    const Viewport viewport = GetViewport();
    RenderSurface* colorTarget = mColorTarget;
    // Saved because the blur passes unbind depth.
    RenderSurface* depthTarget = mDepthTarget;
    RenderSurface* blurred = BlurSurface(glow, strength, kRenderFormatColor32, spread);
    SetViewport(viewport);
    SetRenderTarget(0, colorTarget);
    SetDepthTarget(depthTarget);
    GraphicsShader2* shader = mShaders[kShaderGlow];
    if (blurred != nullptr && shader->Begin(style))
    {
        shader->Begin();
        shader->SetTexture(ShaderParameters::baseTexture, 0, blurred->GetTexture());
        shader->ApplyPass(style, 0);
        // How the blur combines with the frame is the glow shader's blend state.
        DrawDynamicRect(
            Rect(0.0f, 0.0f, static_cast<float>(viewport.width), static_cast<float>(viewport.height)),
            kWholeTexture, kWhite, 0.0f);
        shader->End();
        shader->End();
    }
}

// Copies the frame, extracts its bright parts at half size, blurs them and draws the result back
// with the lighten style. For 1024x768 the extract is 512x384 and the blurred image 256x192.
void GraphicsCanvas::HotBlurFrameBuffer(unsigned int width, unsigned int height, float threshold,
                                        float blurStrength, float saturation)
{
    const DeviceMarker marker(mDevice, "HotBlurFrameBuffer");
    RecordPostEffect(
        DrawnItem::kBloom, kShaderFilter, nullptr, nullptr,
        {static_cast<float>(width), static_cast<float>(height), threshold, blurStrength, saturation});
    // A NaN threshold counts as 0; a threshold of 0 extracts everything with a large, finite
    // scale rather than an infinite one.
    const float clamped = std::min(threshold > 0.0f ? threshold : 0.0f, 1.0f);
    const float below = 1.0f - clamped;
    // A threshold of 0.25 gives 0.75 for the first three values and a scale of 0.5/0.25 = 2. A
    // threshold of 1 gives 0 and 0.5, and a threshold of 0 gives 1 and 32768.
    const float extractConst[4] = {below, below, below, 0.5f / std::max(1.0f - below, kMinBloomThreshold)};
    const unsigned style = FindPostStyle(kShaderFilter, kExtractHotStyle);
    if (mColorTarget == nullptr || style == GraphicsShader2::kNoStyle)
    {
        return;
    }
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    RenderSurface* frame =
        CreateTemporaryTextureSurface(w, h, kRenderFormatColor32, kRenderFormatNone, false);
    RenderSurface* hot =
        CreateTemporaryTextureSurface(w / 2, h / 2, kRenderFormatColor32, kRenderFormatNone, false);
    // No viewport or target has been changed yet, so leaving here needs no restoring.
    if (frame == nullptr || hot == nullptr)
    {
        return;
    }
    RenderSurface* colorTarget = mColorTarget;
    const Viewport viewport = GetViewport();
    const Rect whole(0.0f, 0.0f, static_cast<float>(viewport.width), static_cast<float>(viewport.height));
    // The extraction samples this copy, which leaves the real target free to receive the result.
    // The copy takes the requested size, whatever the viewport's size.
    colorTarget->CopyTo(frame, &whole, false);
    GraphicsShader2* filter = mShaders[kShaderFilter];
    if (filter->Begin(style))
    {
        SetViewport(Viewport(0, 0, w / 2, h / 2));
        SetRenderTarget(0, hot);
        SetDepthTarget(nullptr);
        filter->Begin();
        filter->SetTexture(kTextureParameter, 0, frame->GetTexture());
        const float fw = static_cast<float>(width);
        const float fh = static_cast<float>(height);
        // The four diagonal taps come first, so a shader limited to four still samples evenly
        // around the centre; the other four add the neighbours one texel away along each axis.
        const Vec2 offsets[8] = {Vec2(0.5f / fw, 0.5f / fh),  Vec2(0.5f / fw, -0.5f / fh),
                                 Vec2(-0.5f / fw, 0.5f / fh), Vec2(-0.5f / fw, -0.5f / fh),
                                 Vec2(1.0f / fw, 0.0f),       Vec2(-1.0f / fw, 0.0f),
                                 Vec2(0.0f, 1.0f / fh),       Vec2(0.0f, -1.0f / fh)};
        const int taps = CurrentPixelShaderVersion() >= kEightTapShaderVersion ? 8 : 4;
        for (int i = 0; i < taps; ++i)
        {
            filter->SetFloat2(kSampleOffsetParameters[i], 0, offsets[i]);
        }
        filter->SetFloat4(kExtractConstParameter, 0, extractConst);
        filter->SetFloat(kSaturationParameter, 0, saturation);
        filter->ApplyPass(style, 0);
        DrawDynamicRect(Rect(0.0f, 0.0f, static_cast<float>(w / 2), static_cast<float>(h / 2)), kWholeTexture,
                        kWhite, 0.0f);
        filter->End();
        filter->End();
        // BlurSurface puts back the target that is current when it is called. Without this line
        // that would be the extract surface, and the final draw would land there instead of in the
        // frame.
        SetRenderTarget(0, colorTarget);
        RenderSurface* blurred = BlurSurface(hot, blurStrength, kRenderFormatColor32, 1.0f);
        const RenderTexture* texture = blurred != nullptr ? blurred->GetTexture() : nullptr;
        if (texture != nullptr)
        {
            SetViewport(Viewport(static_cast<int>(mOffsetX), static_cast<int>(mOffsetY),
                                 static_cast<int>(mWidth), static_cast<int>(mHeight)));
            // The source rectangle here is in texels of the blurred texture, unlike the normalised
            // kWholeTexture used for the other draws.
            RenderShadedRect(whole,
                             Rect(0.0f, 0.0f, static_cast<float>(texture->GetWidth()),
                                  static_cast<float>(texture->GetHeight())),
                             texture, mShaders[kShaderTextured], kLightenStyle, kWhite, 0.0f);
        }
    }
    SetViewport(viewport);
}

// Copies rect of the current target into a width by height surface and blurs it at unit strength
// and spread. The result is half that size, so 256x256 yields 128x128, and it is null if the copy
// surface can't be created.
RenderSurface* GraphicsCanvas::BlurFrameBuffer2(unsigned int width, unsigned int height, const Rect& rect,
                                                RenderTextureFormat format)
{
    RenderSurface* copy = CreateTemporaryTextureSurface(static_cast<int>(width), static_cast<int>(height),
                                                        format, kRenderFormatNone, false);
    if (copy == nullptr)
    {
        return nullptr;
    }
    // A failed copy still blurs whatever the surface held.
    if (mColorTarget != nullptr)
    {
        mColorTarget->CopyTo(copy, &rect, false);
    }
    return BlurSurface(copy, 1.0f, format, 1.0f);
}

RenderSurface* GraphicsCanvas::BlurFrameBuffer(unsigned int width, unsigned int height, const Rect& rect)
{
    return BlurFrameBuffer2(width, height, rect, kRenderFormatColor32);
}

// Returns an unblurred copy of the whole viewport at the viewport's own size; the unnamed
// arguments have no influence on it. Callers must handle null, which comes back without a colour
// target, without the style, or when the temporary surface can't be created.
RenderSurface* GraphicsCanvas::MaskFrameBuffer(unsigned int, unsigned int, const Rect&)
{
    if (mColorTarget == nullptr || FindPostStyle(kShaderFilter, kAlphaMaskStyle) == GraphicsShader2::kNoStyle)
    {
        return nullptr;
    }
    const Viewport viewport = GetViewport();
    RenderSurface* copy = CreateTemporaryTextureSurface(viewport.width, viewport.height, kRenderFormatColor32,
                                                        kRenderFormatNone, false);
    if (copy != nullptr)
    {
        const Rect whole(0.0f, 0.0f, static_cast<float>(viewport.width), static_cast<float>(viewport.height));
        mColorTarget->CopyTo(copy, &whole, false);
    }
    return copy;
}

} // namespace GAME
