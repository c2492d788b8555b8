/*
 * Moves light values and derives the stored state their readers see: a linear colour, a shadow
 * flag and a set of targets. The shadow flag is worked out from the options only when
 * SetShadowPriority runs, so a later quality change needs another call. SetCastsShadows writes the
 * same flag, so the last call wins.
 */
#include "render/graphicslight.h"

#include "engine/engine.h"
#include "io/options.h"

#include <cmath>
#include <utility>

namespace GAME
{

namespace
{

constexpr size_t kTargetBuckets = 8;

} // namespace

GraphicsLight::GraphicsLight() : mTargets(kTargetBuckets) {}

GraphicsLight::GraphicsLight(GraphicsLight&& other) noexcept
    : mType(other.mType), mObjectToWorld(other.mObjectToWorld), mColor(other.mColor),
      mLinearColor(other.mLinearColor), mRadius(other.mRadius), mShadowIntensity(other.mShadowIntensity),
      mCastsShadows(other.mCastsShadows), mCastsSpecular(other.mCastsSpecular),
      mTargets(std::move(other.mTargets)), mTargetBounds(other.mTargetBounds), mId(other.mId),
      mGroup(other.mGroup)
{
    // A moved-from container may still hold elements; clearing it makes the source's IsTargeted
    // false.
    other.mTargets.clear();
}

GraphicsLight& GraphicsLight::operator=(GraphicsLight&& other) noexcept
{
    // Without this test, self-assignment would clear the light's own targets below.
    if (this != &other)
    {
        mType = other.mType;
        mObjectToWorld = other.mObjectToWorld;
        mColor = other.mColor;
        mLinearColor = other.mLinearColor;
        mRadius = other.mRadius;
        mShadowIntensity = other.mShadowIntensity;
        mCastsShadows = other.mCastsShadows;
        mCastsSpecular = other.mCastsSpecular;
        mTargets = std::move(other.mTargets);
        other.mTargets.clear();
        mTargetBounds = other.mTargetBounds;
        mId = other.mId;
        mGroup = other.mGroup;
    }
    return *this;
}

void GraphicsLight::SetColor(const Color& color)
{
    mColor = color;
    // A channel of 0.5 becomes about 0.218, while 0 and 1 stay put.
    mLinearColor = Color(std::pow(color.r, 2.2f), std::pow(color.g, 2.2f), std::pow(color.b, 2.2f), color.a);
}

void GraphicsLight::SetShadowPriority(int priority)
{
    const Options* options = gEngine != nullptr ? gEngine->GetOptions() : nullptr;
    if (priority <= 0 || options == nullptr)
    {
        mCastsShadows = false;
        return;
    }
    // Stays 0 for a quality outside 0 to 4, which refuses every priority, since those reaching
    // here are at least 1.
    int limit = 0;
    switch (options->GetQuality(Options::kShadowQuality))
    {
    case 0:
        limit = 1;
        break;
    case 1:
        limit = 2;
        break;
    case 2:
        limit = 3;
        break;
    case 3:
    case 4:
        limit = 4;
        break;
    default:
        break;
    }
    // At quality 1 the limit is 2: priority 2 casts, 3 does not.
    mCastsShadows = priority <= limit;
}

void GraphicsLight::SetTargets(const mem::vector<const GraphicsRenderable*>& targets, const Sphere& bounds)
{
    // The new list replaces the old one, repeats collapse, and an empty list leaves the light
    // untargeted.
    mTargets.clear();
    mTargets.insert(targets.begin(), targets.end());
    mTargetBounds = bounds;
}

} // namespace GAME
