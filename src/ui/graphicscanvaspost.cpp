/*
 * Full-screen passes that rework the frame already drawn into the canvas's colour target. The
 * simpler ones hand a description of the pass to ApplyCopiedFrame, which copies the frame to a
 * temporary texture and draws one quad back over the target with a shader that reads the copy.
 * Depth of field and ambient occlusion run several stages of their own through temporary surfaces,
 * so they remember the colour and depth targets, switch between surfaces and bind the remembered
 * ones again at the end. Shader styles are looked up before the frame is touched, so a missing
 * style leaves the picture as it was.
 */
#include "engine/engine.h"
#include "engine/math/colorconstants.h"
#include "io/options.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderdevice.h"
#include "render/shaderparameters.h"
#include "render/stylenames.h"
#include "render/viewport.h"
#include "ui/canvasdevicemarker.h"
#include "ui/graphicscanvas.h"

#include <functional>

namespace GAME
{

namespace
{

constexpr Name kMonoStyle = Name::Create("mono");
constexpr Name kDaltonizeStyle = Name::Create("daltonize");
constexpr Name kCreateStyle = Name::Create("create");
constexpr Name kRenderStyle = Name::Create("render");
constexpr Name kSourceTextureParameter = Name::Create("sourceTexture");
constexpr Name kMaskTextureParameter = Name::Create("maskTexture");
constexpr Name kBlurTextureParameter = Name::Create("blurTexture");
constexpr Name kRotationTextureParameter = Name::Create("rotationTexture");
constexpr Name kContrastParameter = Name::Create("contrastAdjustment");
constexpr Name kBrightnessParameter = Name::Create("brightnessAdjustment");
constexpr Name kPostSaturationParameter = Name::Create("saturationAdjustment");
constexpr Name kPixelSizeParameter = Name::Create("pixelSize");
// In the same order as the three rows of each remap table, since ApplyColorRemap uses one index
// for both.
constexpr Name kRemapParameters[3] = {Name::Create("red"), Name::Create("green"), Name::Create("blue")};
constexpr Name kDofRangeParameter = Name::Create("dofRange");
constexpr Name kDofDistanceParameter = Name::Create("dofDistance");
constexpr Name kScreenSizeParameter = Name::Create("screenSize");
constexpr Name kSsaoScaleParameter = Name::Create("ssaoScale");
constexpr Name kSsaoStrengthParameter = Name::Create("ssaoStrength");

// The remap rows of the colour-blind modes 1 to 3: what red, green and blue become.
constexpr float kColorRemaps[3][3][3] = {
    {{0.0f, 2.02344f, -2.5281f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
    {{1.0f, 0.0f, 0.0f}, {0.494207f, 0.0f, 1.24827f}, {0.0f, 0.0f, 1.0f}},
    {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {-0.395913f, 0.801109f, 0.0f}},
};

// The ambient-occlusion pass's strength, scale and blur spread when no engine holds its own.
constexpr float kDefaultSsaoStrength = 0.7f;
constexpr float kDefaultSsaoScale = 0.015f;
constexpr float kDefaultSsaoBlur = 1.0f;

// Ambient occlusion keeps its blurred occlusion in a single-channel target.
constexpr RenderTextureFormat kOcclusionFormat = 15;

// Origin 0, 0 and size 1 by 1 in texture coordinates, so a quad samples its source texture from
// edge to edge.
const Rect kWholePostTexture(0.0f, 0.0f, 1.0f, 1.0f);

// Takes only the size; the origin is 0, 0. A viewport of 1280 by 720 gives 0, 0, 1280, 720, which
// serves both as the region to copy and as the quad to draw.
Rect ViewportRect(const Viewport& viewport)
{
    return Rect(0.0f, 0.0f, static_cast<float>(viewport.width), static_cast<float>(viewport.height));
}

} // namespace

// What a caller hands to ApplyCopiedFrame. The callback runs before that call returns, so a lambda
// may capture the caller's locals by reference.
struct GraphicsCanvas::CopiedFramePass
{
    // Dereferenced without a test, so the caller must have found a style on this shader first.
    GraphicsShader2* shader = nullptr;
    unsigned style = GraphicsShader2::kNoStyle;
    // Whether the target is cleared before the quad covers it.
    bool clear = false;
    // Also a way to hand values to the shader: ApplyAdjustment puts its alpha here,
    // ApplyEnhancement its red, green and blue.
    Color color = kWhite;
    // Sets the pass's parameters, given the copy of the frame.
    std::function<void(GraphicsShader2&, const RenderTexture*)> parameters;
};

// Returns false only when no copy could be made, in which case the target has been neither cleared
// nor drawn to. True means that the copy exists, even if the shader then refused to begin.
bool GraphicsCanvas::ApplyCopiedFrame(const CopiedFramePass& pass)
{
    const Viewport viewport = GetViewport();
    const Rect frame = ViewportRect(viewport);
    // The pass draws into the colour target, so the shader has to read the old picture from a
    // separate surface of the same size.
    RenderSurface* copy = CreateTemporaryTextureSurface(viewport.width, viewport.height, kRenderFormatColor32,
                                                        kRenderFormatNone, false);
    // The two null tests come first because CopyTo needs both surfaces.
    if (copy == nullptr || mColorTarget == nullptr || !mColorTarget->CopyTo(copy, &frame, false))
    {
        return false;
    }
    if (pass.clear)
    {
        // Has to follow the copy: cleared earlier, the shader would read an empty frame.
        Clear(kRenderClearColor, 1.0f);
    }
    GraphicsShader2& shader = *pass.shader;
    if (!shader.Begin(pass.style))
    {
        return true;
    }
    // The call with a style and the call without one each need their own End below.
    shader.Begin();
    // The caller's parameters go in after both Begin calls and before ApplyPass, the order that
    // the multi-stage passes keep too.
    pass.parameters(shader, copy->GetTexture());
    if (shader.GetStyleCount() > 0)
    {
        shader.ApplyPass(pass.style, 0);
    }
    DrawDynamicRect(frame, kWholePostTexture, pass.color, 0.0f);
    shader.End();
    shader.End();
    return true;
}

// Runs the gamma shader over the frame, then sets the viewport and both targets again to what they
// were on entry.
void GraphicsCanvas::GammaCorrect()
{
    const DeviceMarker marker(mDevice, "GammaCorrect");
    // Checked before the copy and clear, so that a missing shader leaves the frame as it was.
    const unsigned style = FindPostStyle(kShaderGamma, kNormalStyle);
    if (style == GraphicsShader2::kNoStyle)
    {
        return;
    }
    const Viewport viewport = GetViewport();
    RenderSurface* colorTarget = mColorTarget;
    RenderSurface* depthTarget = mDepthTarget;
    const bool copied = ApplyCopiedFrame({mShaders[kShaderGamma], style, true, kWhite,
                                          [](GraphicsShader2& shader, const RenderTexture* copy)
                                          { shader.SetTexture(kSourceTextureParameter, 0, copy); }});
    // After a failed copy nothing was drawn, so there is nothing to set again.
    if (copied)
    {
        SetViewport(viewport);
        SetRenderTarget(0, colorTarget);
        SetDepthTarget(depthTarget);
    }
}

// The caller supplies the shader, which must have the mono style; a null shader or one without
// that style makes the call do nothing. The strength travels as the alpha of the quad's colour,
// not as a shader parameter.
void GraphicsCanvas::ApplyAdjustment(GraphicsShader2* shader, const GraphicsTexture* mask, float alpha)
{
    const DeviceMarker marker(mDevice, "ApplyAdjustment");
    const unsigned style =
        shader != nullptr ? shader->FindStyleByName(kMonoStyle) : GraphicsShader2::kNoStyle;
    if (style == GraphicsShader2::kNoStyle)
    {
        return;
    }
    // A null mask does not end the call: the mask parameter is then set to a null texture.
    const RenderTexture* maskTexture = mask != nullptr ? mask->GetTexture() : nullptr;
    ApplyCopiedFrame({shader, style, true, Color(1.0f, 1.0f, 1.0f, alpha),
                      [maskTexture](GraphicsShader2& s, const RenderTexture* copy)
                      {
                          s.SetTexture(ShaderParameters::baseTexture, 0, copy);
                          s.SetTexture(kMaskTextureParameter, 0, maskTexture);
                      }});
}

// Contrast, brightness and saturation reach the shader as parameters, while red, green and blue
// arrive as the colour of the quad.
void GraphicsCanvas::ApplyEnhancement(float contrast, float brightness, float saturation, float red,
                                      float green, float blue)
{
    const DeviceMarker marker(mDevice, "ApplyEnhancement");
    // Recorded before the style is looked up, so the request is noted even when the shader is
    // missing.
    RecordPostEffect(DrawnItem::kEnhancement, kShaderEnhance, nullptr, nullptr,
                     {contrast, brightness, saturation, red, green, blue});
    const unsigned style = FindPostStyle(kShaderEnhance, kNormalStyle);
    if (style == GraphicsShader2::kNoStyle)
    {
        return;
    }
    ApplyCopiedFrame({mShaders[kShaderEnhance], style, true, Color(red, green, blue, 1.0f),
                      [&](GraphicsShader2& shader, const RenderTexture* copy)
                      {
                          shader.SetTexture(ShaderParameters::baseTexture, 0, copy);
                          shader.SetFloat(kContrastParameter, 0, contrast);
                          shader.SetFloat(kBrightnessParameter, 0, brightness);
                          shader.SetFloat(kPostSaturationParameter, 0, saturation);
                      }});
}

void GraphicsCanvas::ApplyFXAA()
{
    const DeviceMarker marker(mDevice, "ApplyFXAA");
    RecordPostEffect(DrawnItem::kAntiAliasing, kShaderAntiAliasing, nullptr, nullptr, {});
    const unsigned style = FindPostStyle(kShaderAntiAliasing, kNormalStyle);
    if (style == GraphicsShader2::kNoStyle)
    {
        return;
    }
    const Viewport viewport = GetViewport();
    // The step from one pixel to the next in texture coordinates, as the copy has the viewport's
    // size. At 1920 by 1080 it is about 0.00052 by 0.00093.
    const Vec2 pixelSize(1.0f / static_cast<float>(viewport.width),
                         1.0f / static_cast<float>(viewport.height));
    // No clear is asked for, because the quad redraws the whole frame.
    ApplyCopiedFrame({mShaders[kShaderAntiAliasing], style, false, kWhite,
                      [pixelSize](GraphicsShader2& shader, const RenderTexture* copy)
                      {
                          shader.SetTexture(ShaderParameters::baseTexture, 0, copy);
                          shader.SetFloat2(kPixelSizeParameter, 0, pixelSize);
                      }});
}

void GraphicsCanvas::ApplyColorRemap()
{
    const DeviceMarker marker(mDevice, "ApplyColorRemap");
    const Options* options = gEngine != nullptr ? gEngine->GetOptions() : nullptr;
    // Without an engine or options the mode counts as 0, which the range test below treats as off.
    const int mode = options != nullptr ? options->GetInt(Options::kColorblind) : 0;
    // Also guards the table index: only 1, 2 and 3 have an entry.
    if (mode < 1 || mode > 3)
    {
        return;
    }
    const unsigned style = FindPostStyle(kShaderColorBlind, kDaltonizeStyle);
    if (style == GraphicsShader2::kNoStyle)
    {
        return;
    }
    // Mode 2 picks the entry at index 1, whose second row, 0.494207, 0, 1.24827, goes to the green
    // parameter. The reference points into a constant table, so the lambda can hold it freely.
    const float(&rows)[3][3] = kColorRemaps[mode - 1];
    ApplyCopiedFrame({mShaders[kShaderColorBlind], style, false, kWhite,
                      [&rows](GraphicsShader2& shader, const RenderTexture* copy)
                      {
                          shader.SetTexture(ShaderParameters::baseTexture, 0, copy);
                          for (int row = 0; row < 3; ++row)
                          {
                              shader.SetFloat3(kRemapParameters[row], 0, rows[row]);
                          }
                      }});
}

void GraphicsCanvas::ApplyDepthOfField(const RenderTexture* depth, float zNear, float zFar, float dofDistance,
                                       float dofRange)
{
    const DeviceMarker marker(mDevice, "ApplyDepthOfField");
    RecordPostEffect(DrawnItem::kDepthOfField, kShaderDepthOfField, depth, nullptr,
                     {zNear, zFar, dofDistance, dofRange});
    // Tested after the recording above, so a request without a depth texture is still noted.
    if (depth == nullptr || mColorTarget == nullptr)
    {
        return;
    }
    // Both styles are needed before any target changes; with only one of them the frame would be
    // left half processed.
    const unsigned downsampleStyle = FindPostStyle(kShaderDownsample, kNormalStyle);
    const unsigned style = FindPostStyle(kShaderDepthOfField, kNormalStyle);
    if (downsampleStyle == GraphicsShader2::kNoStyle || style == GraphicsShader2::kNoStyle)
    {
        return;
    }
    const Viewport viewport = GetViewport();
    const Rect frame = ViewportRect(viewport);
    RenderSurface* colorTarget = mColorTarget;
    RenderSurface* depthTarget = mDepthTarget;
    // Full-size copy with two uses: the source of the blurred image, and the in-focus picture that
    // the last stage reads while it overwrites the target.
    RenderSurface* sharp = CreateTemporaryTextureSurface(viewport.width, viewport.height,
                                                         kRenderFormatColor32, kRenderFormatNone, false);
    if (sharp == nullptr || !colorTarget->CopyTo(sharp, &frame, false))
    {
        return;
    }
    // Whole-number halves: 1365 by 767 becomes 682 by 383.
    const Viewport halfViewport(0, 0, viewport.width / 2, viewport.height / 2);
    RenderSurface* blurred = CreateTemporaryTextureSurface(halfViewport.width, halfViewport.height,
                                                           kRenderFormatColor32, kRenderFormatNone, false);
    // The last exit before targets are switched, so nothing has to be put back here.
    if (blurred == nullptr)
    {
        return;
    }
    SetViewport(halfViewport);
    SetRenderTarget(0, blurred);
    // The depth target belongs to the full-size frame and takes no part in drawing these quads; it
    // returns at the very end.
    SetDepthTarget(nullptr);
    Clear(kRenderClearColor, 1.0f);
    GraphicsShader2* downsample = mShaders[kShaderDownsample];
    if (downsample->Begin(downsampleStyle))
    {
        downsample->Begin();
        downsample->SetTexture(ShaderParameters::baseTexture, 0, sharp->GetTexture());
        downsample->ApplyPass(downsampleStyle, 0);
        // The whole sharp texture is squeezed into half the width and height, so one pixel drawn
        // stands for about two by two of the source.
        DrawDynamicRect(ViewportRect(halfViewport), kWholePostTexture, kWhite, 0.0f);
        downsample->End();
        downsample->End();
    }
    SetViewport(viewport);
    SetRenderTarget(0, colorTarget);
    SetDepthTarget(nullptr);
    // The frame can be cleared now because the sharp copy holds it.
    Clear(kRenderClearColor, 1.0f);
    GraphicsShader2* shader = mShaders[kShaderDepthOfField];
    shader->Begin(style);
    shader->Begin();
    shader->SetTexture(ShaderParameters::baseTexture, 0, sharp->GetTexture());
    shader->SetTexture(kBlurTextureParameter, 0, blurred->GetTexture());
    shader->SetTexture(ShaderParameters::depthTexture, 0, depth);
    shader->SetFloat(kDofRangeParameter, 0, dofRange);
    shader->SetFloat(kDofDistanceParameter, 0, dofDistance);
    shader->SetFloat(ShaderParameters::zNear, 0, zNear);
    shader->SetFloat(ShaderParameters::zFar, 0, zFar);
    // Set only after the clear, which therefore ran under the viewport found on entry. The quad
    // keeps that viewport's size too.
    SetViewport(Viewport(0, 0, GetWidth(), GetHeight()));
    shader->ApplyPass(style, 0);
    DrawDynamicRect(frame, kWholePostTexture, kWhite, 0.0f);
    shader->End();
    shader->End();
    // The viewport stays at the back-buffer size.
    SetRenderTarget(0, colorTarget);
    // Only the targets go back to their entry state; a caller that needs its old viewport must set
    // it again.
    SetDepthTarget(depthTarget);
}

void GraphicsCanvas::ApplySSAO(const RenderTexture* depth, float zNear, float zFar)
{
    const DeviceMarker marker(mDevice, "ApplySSAO");
    RecordPostEffect(DrawnItem::kAmbientOcclusion, kShaderAmbientOcclusion, depth, nullptr, {zNear, zFar});
    // The downsample shader is required up front, although this method never begins it itself.
    if (mColorTarget == nullptr || mShaders[kShaderDownsample] == nullptr)
    {
        return;
    }
    const unsigned createStyle = FindPostStyle(kShaderAmbientOcclusion, kCreateStyle);
    const unsigned renderStyle = FindPostStyle(kShaderAmbientOcclusion, kRenderStyle);
    if (createStyle == GraphicsShader2::kNoStyle || renderStyle == GraphicsShader2::kNoStyle)
    {
        return;
    }
    const Viewport viewport = GetViewport();
    const Rect frame = ViewportRect(viewport);
    RenderSurface* colorTarget = mColorTarget;
    RenderSurface* depthTarget = mDepthTarget;
    RenderSurface* occlusion = CreateTemporaryTextureSurface(viewport.width, viewport.height,
                                                             kRenderFormatColor32, kRenderFormatNone, false);
    if (occlusion == nullptr)
    {
        return;
    }
    // Keeps the size but moves the origin to 0, 0, since the occlusion surface is exactly this
    // large.
    SetViewport(Viewport(0, 0, viewport.width, viewport.height));
    SetRenderTarget(0, occlusion);
    SetDepthTarget(nullptr);
    Clear(kRenderClearColor, 1.0f);
    // The engine's current settings win over the defaults, which serve only when there is no
    // engine.
    const float strength = gEngine != nullptr ? gEngine->GetSSAOStrength() : kDefaultSsaoStrength;
    const float scale = gEngine != nullptr ? gEngine->GetSSAOScale() : kDefaultSsaoScale;
    const float spread = gEngine != nullptr ? gEngine->GetSSAOBlur() : kDefaultSsaoBlur;
    GraphicsShader2* shader = mShaders[kShaderAmbientOcclusion];
    // If the shader does not begin, the occlusion surface keeps its cleared content and the later
    // stages still run.
    if (shader->Begin(createStyle))
    {
        shader->Begin();
        shader->SetTexture(ShaderParameters::depthTexture, 0, depth);
        shader->SetTexture(kRotationTextureParameter, 0, mRotationTexture);
        // In pixels, unlike the reciprocal size that ApplyFXAA passes.
        shader->SetFloat2(kScreenSizeParameter, 0,
                          Vec2(static_cast<float>(viewport.width), static_cast<float>(viewport.height)));
        shader->SetFloat(kSsaoScaleParameter, 0, scale);
        shader->SetFloat(kSsaoStrengthParameter, 0, strength);
        shader->SetFloat(ShaderParameters::zNear, 0, zNear);
        shader->SetFloat(ShaderParameters::zFar, 0, zFar);
        shader->ApplyPass(createStyle, 0);
        DrawDynamicRect(frame, kWholePostTexture, kWhite, 0.0f);
        shader->End();
        shader->End();
    }
    // May yield null. The targets are set again before the result is tested, so a failed blur
    // costs the effect but not the canvas's state.
    RenderSurface* blurred = BlurSurface(occlusion, 1.0f, kOcclusionFormat, spread);
    SetViewport(viewport);
    SetRenderTarget(0, colorTarget);
    SetDepthTarget(depthTarget);
    // The render pass draws over the whole back buffer, where the viewport then stays.
    SetViewport(Viewport(0, 0, GetWidth(), GetHeight()));
    // The null test comes first, so the shader is not begun without a texture to read.
    if (blurred != nullptr && shader->Begin(renderStyle))
    {
        shader->Begin();
        shader->SetTexture(ShaderParameters::baseTexture, 0, blurred->GetTexture());
        shader->ApplyPass(renderStyle, 0);
        // No clear precedes this quad, because the colour target still holds the only copy of the
        // frame and the occlusion is laid over it.
        DrawDynamicRect(frame, kWholePostTexture, kWhite, 0.0f);
        shader->End();
        shader->End();
    }
}

} // namespace GAME
