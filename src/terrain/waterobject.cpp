/*
 * Holds what every water object shares and keeps its single water type reference balanced:
 * TakeWaterType swaps it and the destructor gives back the last one.
 */
#include "terrain/waterobject.h"

#include "terrain/water.h"
#include "terrain/watertype.h"
#include "terrain/watertypemanager.h"

namespace GAME
{

WaterObject::WaterObject(unsigned index, WaterElementSpace& space, RenderDevice* device, Water* water)
    : mIndex(index), mSpace(&space), mDevice(device), mWater(water)
{
    mReflectionPlane.plane = Plane(Vec3(0.0f, 1.0f, 0.0f), 0.0f);
}

WaterObject::~WaterObject()
{
    if (mType != nullptr)
    {
        WaterTypeManager::Get().ReleaseWaterType(mType);
    }
}

Region* WaterObject::GetRegion() const
{
    return mWater != nullptr ? mWater->GetRegion() : nullptr;
}

const char* WaterObject::GetWaterTypeName() const
{
    return mType != nullptr ? mType->TypeName().c_str() : nullptr;
}

// The old type is gone even when the new name is not found, leaving the object without a type, so
// a caller cannot fall back on it.
bool WaterObject::TakeWaterType(const std::string& name)
{
    if (mType != nullptr)
    {
        WaterTypeManager::Get().ReleaseWaterType(mType);
    }
    mType = WaterTypeManager::Get().GetWaterType(name);
    return mType != nullptr;
}

} // namespace GAME
