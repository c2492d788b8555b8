/*
 * Keeps a square render surface and four noise layers, and turns the layers into shader inputs.
 * Load reads the record and then makes the surface, which needs the size already set. UpdateLayers
 * moves the phases and gradient indices forward in mLayers; SetShaderParams only reads them, so it
 * can run once or twice between updates without disturbing the animation. The surface is
 * remembered with the device that made it, and goes back to that device before a new one is made
 * or the object dies.
 */
#include "render/noisetexture.h"

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/engine.h"
#include "io/loadtable.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/renderdevice.h"
#include "render/shaderparameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace GAME
{

GAME_RTTI_DEFINE(NoiseTexture, Object)

namespace
{

constexpr Name kTextureNames[8] = {
    Name::Create("texture0"), Name::Create("texture1"), Name::Create("texture2"), Name::Create("texture3"),
    Name::Create("texture4"), Name::Create("texture5"), Name::Create("texture6"), Name::Create("texture7")};
constexpr Name kBlendFactorParameter = Name::Create("blendFactor");
constexpr Name kLevel = Name::Create("level");

// Hardware above this model blends all four layers in one pass.
constexpr int kOnePassShaderVersion = kPixelShaderVersion1_4;

// Bounds the index because UpdateLayers takes its count from the caller, which may exceed the
// array's fixed length.
const RenderTexture* Gradient(RenderTexture* const* gradients, uint32_t index)
{
    return index < kNumNoiseGradients ? gradients[index] : nullptr;
}

} // namespace

NoiseTexture::NoiseTexture() = default;

NoiseTexture::~NoiseTexture()
{
    ReleaseRenderSurface();
}

void NoiseTexture::Load(const LoadTable& table)
{
    Object::Load(table);
    mSize = table.GetInt("size", 0);
    mNormalMap = table.GetBool("normalMap", false);
    for (int i = 0; i < kNumLayers; ++i)
    {
        mLayers[i].level = table.GetArrayFloat("levels", unsigned(i), 0.0f);
        mLayers[i].rate = table.GetArrayFloat("rates", unsigned(i), 0.0f);
    }
    InitalizeSurface();
}

void NoiseTexture::InitalizeSurface()
{
    ReleaseRenderSurface();
    RenderDevice* device = GetEngineRenderDevice();
    if (device == nullptr)
    {
        return;
    }
    // The size comes from a record: a side past what the device can make is held to the largest
    // it can, and every use of the size (the viewport, the temporary surface, the texel offset)
    // follows; a side of none makes no surface.
    const unsigned largest = std::min(device->GetMaxTextureSize(), unsigned(INT32_MAX));
    // Testing for a positive size first matters: a negative one cast to unsigned would look huge
    // and be raised to the limit. At a limit of 4096, 5000 becomes 4096 and -1 stays -1.
    if (mSize > 0 && unsigned(mSize) > largest)
    {
        LogRelease(kLogWarning, "Noise texture '%s': a size of %d is held to the device's largest, %u",
                   GetObjectName(), mSize, largest);
        mSize = int32_t(largest);
    }
    // Tested after the clamp, so a device limit of 0 also ends here.
    if (mSize <= 0)
    {
        return;
    }
    mSurface = device->CreateRenderSurface(mSize, mSize, kRenderFormatColor32, kRenderFormatNone, false);
    mSurfaceDevice = mSurface != nullptr ? device : nullptr;
}

void NoiseTexture::ReleaseRenderSurface()
{
    if (mSurface != nullptr && mSurfaceDevice != nullptr)
    {
        mSurfaceDevice->DestroySurface(&mSurface);
    }
    mSurface = nullptr;
    mSurfaceDevice = nullptr;
}

RenderTexture* NoiseTexture::GetTexture() const
{
    return mSurface != nullptr ? mSurface->GetTexture() : nullptr;
}

void NoiseTexture::UpdateLayers(unsigned count)
{
    // Each wrap picks a gradient modulo the count: without gradients there is nothing to move to.
    if (count == 0)
    {
        return;
    }
    const float elapsed = gEngine != nullptr ? float(gEngine->GetUpdateTime()) : 0.0f;
    for (Layer& layer : mLayers)
    {
        // Update time counts in milliseconds: 20 ms at a rate of 0.5 adds 0.01.
        layer.phase += elapsed * 0.001f * layer.rate;
        // NaN would fail the comparison below and survive every later addition, freezing the layer
        // for good.
        if (!std::isfinite(layer.phase))
        {
            layer.phase = 0.0f;
        }
        if (layer.phase >= 1.0f)
        {
            // The old target becomes the new start, so the blend carries on without a jump as the
            // phase falls back towards 0.
            layer.previous = layer.current;
            // Any rate wraps: a phase beyond the range of int has no integer conversion.
            layer.phase -= std::floor(layer.phase);
            // A step of 0 is possible and keeps the same gradient. With 256 gradients, previous
            // 200 and step 100 give 300 % 256 = 44.
            const unsigned step = count < unsigned(kRandMax) ? unsigned(Rand()) % count : 0;
            layer.current = (layer.previous + step) % count;
        }
    }
}

void NoiseTexture::SetShaderParams(GraphicsShader2* shader, RenderTexture* const* gradients, int half) const
{
    if (shader == nullptr || gradients == nullptr)
    {
        return;
    }
    const GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    const bool onePass = graphics != nullptr && graphics->GetPixelShaderVersion() > kOnePassShaderVersion;
    if (onePass)
    {
        float blend[kNumLayers];
        float level[kNumLayers];
        for (int i = 0; i < kNumLayers; ++i)
        {
            // Layer i owns the texture pair 2i and 2i + 1, previous first.
            shader->SetTexture(kTextureNames[2 * i], 0, Gradient(gradients, mLayers[i].previous));
            shader->SetTexture(kTextureNames[2 * i + 1], 0, Gradient(gradients, mLayers[i].current));
            blend[i] = mLayers[i].phase;
            level[i] = mLayers[i].level;
        }
        const float scale[4] = {1.0f, 2.0f, 4.0f, 8.0f};
        shader->SetFloat4(kBlendFactorParameter, 0, blend);
        shader->SetFloat4(kLevel, 0, level);
        shader->SetFloat4(ShaderParameters::textureScale, 0, scale);
    }
    else
    {
        // A half other than 0 selects layers 2 and 3.
        const Layer& first = mLayers[half == 0 ? 0 : 2];
        const Layer& second = mLayers[half == 0 ? 1 : 3];
        shader->SetTexture(kTextureNames[0], 0, Gradient(gradients, first.previous));
        shader->SetTexture(kTextureNames[1], 0, Gradient(gradients, first.current));
        shader->SetTexture(kTextureNames[2], 0, Gradient(gradients, second.previous));
        shader->SetTexture(kTextureNames[3], 0, Gradient(gradients, second.current));
        // The first layer fills three components and the second layer the fourth.
        const float blend[4] = {first.phase, first.phase, first.phase, second.phase};
        const float level[4] = {first.level, first.level, first.level, second.level};
        const float scale[4] = {half == 0 ? 1.0f : 4.0f, half == 0 ? 2.0f : 8.0f, 0.0f, 0.0f};
        shader->SetFloat4(kBlendFactorParameter, 0, blend);
        shader->SetFloat4(kLevel, 0, level);
        shader->SetFloat4(ShaderParameters::textureScale, 0, scale);
    }
    // A size of 256 gives 1/256; the test avoids dividing by zero.
    shader->SetFloat(ShaderParameters::textureOffset, 0, mSize > 0 ? 1.0f / float(mSize) : 0.0f);
}

} // namespace GAME
