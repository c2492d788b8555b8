#include "audio/ambiancemanager.h"

#include <algorithm>
#include <iterator>

namespace GAME
{

void AmbianceManager::Update(int)
{
    // The environments are blended here once they exist.
}

void AmbianceManager::Reset()
{
    ++mResetCount;
}

bool AdjustmentParams::operator==(const AdjustmentParams& o) const
{
    return std::equal(std::begin(values), std::end(values), std::begin(o.values));
}

Color AmbianceManager::GetLightColor(Environment env) const
{
    const EnvironmentData& data = Env(env);
    if (!mEnvironmentEffects)
    {
        return data.lightColor;
    }
    return Color(data.lightColor.r * data.lightModifier.r, data.lightColor.g * data.lightModifier.g,
                 data.lightColor.b * data.lightModifier.b, 1.0f);
}

Vec3 AmbianceManager::GetBloomParameters(Environment env) const
{
    return mEnvironmentEffects ? Env(env).bloomParameters : Vec3();
}

AdjustmentParams AmbianceManager::GetAdjustmentParameters(Environment env) const
{
    return mEnvironmentEffects ? Env(env).adjustmentParameters : AdjustmentParams();
}

} // namespace GAME
