#pragma once
// A square render texture of animated noise, loaded from a record ("size", "normalMap", and the
// arrays "levels" and "rates", of which elements 0 to 3 are read): up to four layers, each
// blending between two of the noise generator's gradient textures and moving on to a new one
// whenever its phase wraps. The generator draws it whenever it is flagged as needing it.
#include "objects/object.h"

#include <cstdint>

namespace GAME
{

// The gradient textures the layers of every noise texture choose from.
constexpr unsigned kNumNoiseGradients = 256;

class GraphicsShader2;
class RenderDevice;
class RenderSurface;
class RenderTexture;

class NoiseTexture : public Object
{
    GAME_RTTI_DECLARE(NoiseTexture)

public:
    static constexpr int kNumLayers = 4;

    struct Layer
    {
        float level = 0.0f;
        float rate = 0.0f;     // phase per second
        float phase = 0.0f;    // 0 to below 1: the blend from previous to current
        uint32_t previous = 0; // gradient index
        uint32_t current = 0;  // gradient index
    };

    NoiseTexture();
    // Destroys the surface on the device it was made on.
    ~NoiseTexture() override;
    // One surface has one owner.
    NoiseTexture(const NoiseTexture&) = delete;
    NoiseTexture& operator=(const NoiseTexture&) = delete;

    // Reads the record, then makes the size x size surface when the engine has a device.
    void Load(const LoadTable& table) override;

    // Makes the surface again at the current size (the name's spelling is the engine's own), the
    // size first held to the largest the device makes; a size of none or less makes none.
    void InitalizeSurface();
    void ReleaseRenderSurface();

    // Advances every layer's phase by the engine's update time; a wrapping phase moves the layer
    // on by a random step among `count` gradients. A count of 0 changes nothing.
    void UpdateLayers(unsigned count);
    // Sets the gradients, blend factors, levels, scales and texel offset for one pass: all four
    // layers at once on hardware above pixel shader model 1.4, else two layers per pass, chosen
    // by half (0: layers 0 and 1, 1: layers 2 and 3). gradients holds kNumNoiseGradients
    // textures; a layer whose index lies past them samples none.
    void SetShaderParams(GraphicsShader2* shader, RenderTexture* const* gradients, int half) const;

    bool IsNormalMap() const { return mNormalMap; }
    bool GetNeedsUpdate() const { return mNeedsUpdate; }
    void SetNeedsUpdate(bool needsUpdate) const { mNeedsUpdate = needsUpdate; }
    int GetSize() const { return mSize; }
    const Layer& GetLayer(int index) const { return mLayers[index]; }
    RenderSurface* GetSurface() const { return mSurface; }
    // The surface's texture; null without a surface.
    RenderTexture* GetTexture() const;

private:
    bool mNormalMap = false;
    mutable bool mNeedsUpdate = true;
    int32_t mSize = 0;
    Layer mLayers[kNumLayers];
    RenderSurface* mSurface = nullptr;
    RenderDevice* mSurfaceDevice = nullptr;
};

} // namespace GAME
