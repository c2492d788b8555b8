#pragma once
// Freezes a mesh instance: an ice shader over it, its scale swollen by a growing amount of ice,
// the ice fading in and, once told to finish, shrinking, melting and fading out, after which
// the effect reports to its listener and removes itself from the instance.
#include "engine/math/vec3.h"
#include "render/gmieffect.h"

#include <cstdint>
#include <string>

namespace GAME
{

class GraphicsTexture;

class GMIEffectIcey : public GMIEffect
{
public:
    enum Phase : int32_t
    {
        kGrowing = 0,
        kHolding = 1,
        kShrinking = 2,
        kMelted = 3,
    };
    enum FadeState : int32_t
    {
        kSteady = 0,
        kFadingIn = 1,
        kFadingOut = 2,
    };
    // Milliseconds of each fade.
    static constexpr int32_t kFadePeriod = 500;

    // Grows to maximum at inflateRate per second and later shrinks at deflateRate; the ice
    // texture is loaded from the file. An instance that is not dissolving and has a mesh gets
    // the ice shader that suits its mesh.
    GMIEffectIcey(GraphicsMeshInstance* instance, GMIEffectListener* listener, int tag, float maximum,
                  float inflateRate, float deflateRate, const std::string& textureFile);
    ~GMIEffectIcey() override;
    // Each effect holds its own reference to the texture.
    GMIEffectIcey(const GMIEffectIcey&) = delete;
    GMIEffectIcey& operator=(const GMIEffectIcey&) = delete;

    // The instance is given and has a mesh.
    static bool IsCompatible(const GraphicsMeshInstance* instance);

    void SetDeflateRate(float rate) { mDeflateRate = rate; }
    // Multiplies the swollen scale.
    void SetUniformScaleFactor(float factor) { mScaleFactor = factor; }

    void Update(int milliseconds) override;
    // "iceyFactor" and "iceyAlphaMultiplier" by the fade, and "iceyTexture".
    void SetShaderParameters(GraphicsShader2* shader) const override;
    // Takes the ice shader off the instance, unless something else has replaced it since.
    void CleanParent() override;
    // Starts the fade-out; growing or holding ice starts shrinking.
    void BeginFinishing() override;

    float GetAmount() const { return mAmount; }
    Phase GetPhase() const { return mPhase; }
    FadeState GetFade() const { return mFade; }
    int32_t GetFadeTimer() const { return mFadeTimer; }
    // The override shader this effect installed; null when it installed none.
    GraphicsShader2* GetIceShader() const { return mIceShader; }

private:
    float mAmount = 0.0f;
    float mMaximum;
    float mInflateRate;
    float mDeflateRate;
    float mScaleFactor = 1.0f;
    Vec3 mBaseScale{1.0f, 1.0f, 1.0f};
    Phase mPhase = kGrowing;
    FadeState mFade = kFadingIn;
    int32_t mFadeTimer = kFadePeriod;
    GraphicsTexture* mTexture = nullptr;
    GraphicsShader2* mIceShader = nullptr;
};

} // namespace GAME
