#pragma once
// The base of a water's layers, rivers and shore wave sets: its number within its kind, the
// element space its pieces live in, its water type (one registry reference held) and the plane
// its surface reflects in.
#include "render/graphicsreflectionplane.h"
#include "terrain/waterelement.h"

namespace GAME
{

class BinaryReader;
class BinaryWriter;
class Region;
class Water;

class WaterObject
{
public:
    WaterObject(unsigned index, WaterElementSpace& space, RenderDevice* device, Water* water);
    virtual ~WaterObject();
    WaterObject(const WaterObject&) = delete;
    WaterObject& operator=(const WaterObject&) = delete;

    virtual void Update() = 0;
    virtual bool Load(BinaryReader& reader, unsigned version) = 0;
    virtual void Save(BinaryWriter& writer) const = 0;
    virtual void MirrorX(float centreX) = 0;
    virtual void MirrorZ(float centreZ) = 0;
    virtual void MirrorXZ() = 0;

    unsigned GetIndex() const { return mIndex; }
    Water* GetWater() const { return mWater; }
    const WaterType* GetWaterType() const { return mType; }
    // The water's region; null without a water.
    Region* GetRegion() const;
    // Null without a type.
    const char* GetWaterTypeName() const;
    void ResetReflectionSurface() { mReflectionPlane.reflection = nullptr; }
    GraphicsReflectionPlane& GetReflectionPlane() { return mReflectionPlane; }

protected:
    // Releases the held type, then takes a reference on the registered type of that name
    // (as the registry compares names); false when none is registered.
    bool TakeWaterType(const std::string& name);

    unsigned mIndex;
    WaterElementSpace* mSpace;
    RenderDevice* mDevice;
    Water* mWater;
    const WaterType* mType = nullptr;
    GraphicsReflectionPlane mReflectionPlane;
};

} // namespace GAME
