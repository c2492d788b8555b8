/*
 * Swells a mesh instance with ice and blends an ice shader over it, then thaws it on request.
 * Update drives two state machines side by side: the phase moves the ice amount up to its maximum
 * and later back to zero, while the fade counts down a millisecond timer that SetShaderParameters
 * turns into blend values. BeginFinishing starts the way out in both, and the effect removes
 * itself once the ice has melted and the timer has run down.
 */
#include "render/gmieffecticey.h"

#include "engine/engine.h"
#include "mesh/graphicsmesh.h"
#include "mesh/graphicsmeshinstance.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"

#include <algorithm>
#include <bit>

namespace GAME
{

namespace
{

constexpr Name kIceyFactor = Name::Create("iceyFactor");
constexpr Name kIceyAlphaMultiplier = Name::Create("iceyAlphaMultiplier");
constexpr Name kIceyTexture = Name::Create("iceyTexture");

// The alpha the ice fades to is 1 - kAlphaRange; one float step below 0.2.
const float kAlphaRange = std::bit_cast<float>(0x3E4CCCCCu);

const char* IceShaderFor(const GraphicsMesh& mesh)
{
    // Bones count only on a loaded mesh, so one that is still loading gets a static variant. The
    // constructor asks once and the choice is not revisited.
    const bool skinned = mesh.GetLoadedState() == Resource::kLoaded && mesh.GetNumBones() != 0;
    if (skinned)
    {
        return mesh.HasVertexColors() ? "shaders/iceyunusedcolorskinned.ssh" : "shaders/iceyskinned.ssh";
    }
    return mesh.HasVertexColors() ? "shaders/iceyunusedcolorstatic.ssh" : "shaders/iceystatic.ssh";
}

} // namespace

GMIEffectIcey::GMIEffectIcey(GraphicsMeshInstance* instance, GMIEffectListener* listener, int tag,
                             float maximum, float inflateRate, float deflateRate,
                             const std::string& textureFile)
    : GMIEffect(instance, listener, tag), mMaximum(maximum), mInflateRate(inflateRate),
      mDeflateRate(deflateRate)
{
    if (GraphicsEngine* graphics = GetEngineGraphics())
    {
        mTexture = graphics->LoadTexture(textureFile);
    }
    if (instance == nullptr)
    {
        return;
    }
    mBaseScale = instance->GetScale();
    if (!instance->GetIsDissolving() && instance->GetMesh() != nullptr)
    {
        mIceShader = instance->SetOverrideShader(IceShaderFor(*instance->GetMesh()));
    }
}

GMIEffectIcey::~GMIEffectIcey()
{
    if (GraphicsEngine* graphics = GetEngineGraphics())
    {
        graphics->UnloadTexture(mTexture);
    }
}

bool GMIEffectIcey::IsCompatible(const GraphicsMeshInstance* instance)
{
    return instance != nullptr && instance->GetMesh() != nullptr;
}

void GMIEffectIcey::Update(int milliseconds)
{
    const float seconds = float(milliseconds) * 0.001f;
    if (mPhase == kGrowing)
    {
        mAmount += seconds * mInflateRate;
        if (mAmount >= mMaximum)
        {
            mAmount = mMaximum;
            mPhase = kHolding;
        }
    }
    if (mPhase == kShrinking)
    {
        mAmount -= seconds * mDeflateRate;
        if (mAmount <= 0.0f)
        {
            mAmount = 0.0f;
            mPhase = kMelted;
        }
    }
    // The timer is reduced further down, so its end is noticed one update later: in 100 ms steps a
    // 500 ms fade reaches 0 in the fifth update and the sixth reports, provided the ice has melted
    // by then.
    if (mPhase == kMelted && mFadeTimer < 1)
    {
        // Only the installed effect reports and goes: removing another would retire that one.
        if (instance != nullptr && instance->GetEffect() == this)
        {
            if (listener != nullptr)
            {
                listener->EffectFinished(tag);
            }
            instance->RemoveEffect();
        }
    }

    if (mFade == kFadingIn)
    {
        mFadeTimer -= milliseconds;
        if (mFadeTimer < 1)
        {
            mFade = kSteady;
        }
    }
    else if (mFade == kFadingOut && mFadeTimer > 0)
    {
        mFadeTimer -= milliseconds;
    }

    // SetScale keeps the instance's bounding box in step.
    if (mMaximum != 0.0f && instance != nullptr)
    {
        // Built from the scale saved at construction, so nothing accumulates between updates: base
        // (1, 2, 1), amount 0.5 and factor 2 give (3, 5, 3).
        instance->SetScale(Vec3((mAmount + mBaseScale.x) * mScaleFactor,
                                (mAmount + mBaseScale.y) * mScaleFactor,
                                (mAmount + mBaseScale.z) * mScaleFactor));
    }
}

void GMIEffectIcey::SetShaderParameters(GraphicsShader2* shader) const
{
    if (shader == nullptr)
    {
        return;
    }
    // The share of the fade still to run. 0.002 is 1 / kFadePeriod, so the two must change
    // together: 250 ms left gives 0.5. The clamp catches a timer that stepped below zero.
    const float t = std::max(float(mFadeTimer) * 0.002f, 0.0f);
    switch (mFade)
    {
    case kFadingIn:
        // Halfway, at t = 0.5, the factor is 0.5 and the alpha multiplier about 0.9; at t = 0 both
        // meet the steady values, so the change of state does not show.
        shader->SetFloat(kIceyFactor, 0, 1.0f - t);
        shader->SetFloat(kIceyAlphaMultiplier, 0, 1.0f - (1.0f - t) * kAlphaRange);
        break;
    case kFadingOut:
        shader->SetFloat(kIceyAlphaMultiplier, 0, (1.0f - t) * kAlphaRange + 0.8f);
        shader->SetFloat(kIceyFactor, 0, t);
        break;
    default:
        shader->SetFloat(kIceyFactor, 0, 1.0f);
        shader->SetFloat(kIceyAlphaMultiplier, 0, 0.8f);
        break;
    }
    shader->SetTexture(kIceyTexture, 0, mTexture != nullptr ? mTexture->GetTexture() : nullptr);
}

void GMIEffectIcey::BeginFinishing()
{
    mFade = kFadingOut;
    // A repeated call restarts the timer, while ice already shrinking or melted keeps its phase.
    mFadeTimer = kFadePeriod;
    if (mPhase == kGrowing || mPhase == kHolding)
    {
        mPhase = kShrinking;
    }
}

void GMIEffectIcey::CleanParent()
{
    if (mIceShader != nullptr && instance != nullptr && instance->GetOverrideShader() == mIceShader)
    {
        instance->UnloadOverrideShader(mIceShader);
    }
    // Forgotten so that a second call finds nothing to unload.
    mIceShader = nullptr;
}

} // namespace GAME
