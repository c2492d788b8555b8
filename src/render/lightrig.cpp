#include "render/lightrig.h"

#include <utility>

namespace GAME
{

LightRig::LightRig(LightRig&& other) noexcept
    : mLights(std::move(other.mLights)), mCameraRelative(other.mCameraRelative),
      mUseSpecular(other.mUseSpecular), mSceneRenderables(std::move(other.mSceneRenderables)),
      mLightGroup(other.mLightGroup)
{
    other.mLights.clear();
    other.mSceneRenderables.clear();
}

LightRig& LightRig::operator=(LightRig&& other) noexcept
{
    if (this != &other)
    {
        mLights = std::move(other.mLights);
        other.mLights.clear();
        mCameraRelative = other.mCameraRelative;
        mUseSpecular = other.mUseSpecular;
        mSceneRenderables = std::move(other.mSceneRenderables);
        other.mSceneRenderables.clear();
        mLightGroup = other.mLightGroup;
    }
    return *this;
}

} // namespace GAME
