#pragma once
// Sector-data records: named bundles of settings that apply wherever a level's sector layer of
// the same kind carries the record's value. Kind k is painted on sector layer k. Every kind
// copies and assigns by value, base fields (the id included) and its own.
#include "engine/math/color.h"
#include "fx/daynightcycle.h"
#include "objects/uniqueid.h"

#include <cstdint>
#include <string>

namespace GAME
{

enum SectorDataKind : unsigned
{
    kSectorFog = 0,
    kSectorName = 1,
    kSectorAmbient = 2,
    kSectorBoss = 3,
    kSectorDayNightCycle = 4,
    kSectorBloom = 5,
    kSectorClimate = 6,
    kSectorDamage = 7,
    kSectorAdjustment = 8,
    kSectorLevelLimit = 9,
    kSectorRiftgate = 10,
    kSectorViewDistance = 11,
    kSectorPvp = 12,
    kSectorChallenge = 13,
    kNumSectorKinds = 14,
};

class SectorData
{
public:
    // "New Sector Style", a fresh unique id and two random half-transparent render colours.
    SectorData();
    virtual ~SectorData() = default;
    SectorData(const SectorData&) = default;
    SectorData& operator=(const SectorData&) = default;

    // The kind's own construction defaults in a new object of the same class.
    virtual SectorData* CreateDefault() const = 0;
    // Copies base and kind fields from a record of the same class; false, nothing changed,
    // for a record of another class.
    virtual bool Assign(const SectorData& other) = 0;

    std::string name;
    UniqueId id;
    // The editor's checkerboard colours.
    Color alphaColor;
    Color omegaColor;
};

// The boilerplate every kind shares: default creation and same-class assignment.
template <class Derived> class SectorDataKindBase : public SectorData
{
public:
    SectorData* CreateDefault() const override { return new Derived(); }
    bool Assign(const SectorData& other) override
    {
        const auto* same = dynamic_cast<const Derived*>(&other);
        if (same == nullptr)
        {
            return false;
        }
        *static_cast<Derived*>(this) = *same;
        return true;
    }
};

class FogSectorData : public SectorDataKindBase<FogSectorData>
{
public:
    Color fogColor{1, 1, 1, 1};
    Color lightModifier{1, 1, 1, 1};
    Color skyModifier{1, 1, 1, 1};
    Color groundModifier{1, 1, 1, 1};
    float depthFogDensity = 0.0f;
    float heightFogDensity = 0.0f;
    int32_t depthFogStart = 10;
    int32_t depthFogEnd = 50;
    int32_t heightFog[2] = {10, 0};
};

class NameSectorData : public SectorDataKindBase<NameSectorData>
{
public:
    std::string nameTag = "tagNothing";
    // Announced only the first time the tag is entered.
    bool firstVisitOnly = true;
    bool announce = false;
};

class AmbientSectorData : public SectorDataKindBase<AmbientSectorData>
{
public:
    std::string musicPlaylist;
    std::string ambientPlaylist;
    std::string eventMusic;
};

// A kind whose record is the base alone: its presence is what counts.
template <class Derived> class PresenceSectorData : public SectorDataKindBase<Derived>
{
};

class BossSectorData : public PresenceSectorData<BossSectorData>
{
};

class DayNightCycleSectorData : public SectorDataKindBase<DayNightCycleSectorData>
{
public:
    DayNightCycleSectorData() { mCycle.SetDefault(); }

    DayNightCycle& GetDayNightCycle() { return mCycle; }
    const DayNightCycle& GetDayNightCycle() const { return mCycle; }
    void Write(BinaryWriter& writer) const { mCycle.Write(writer); }
    bool Read(BinaryReader& reader) { return mCycle.Read(reader); }

private:
    DayNightCycle mCycle;
};

class BloomSectorData : public SectorDataKindBase<BloomSectorData>
{
public:
    float values[3] = {0.25f, 1.0f, 0.5f};
    // Carried in memory; the file keeps their room but they read back as 0.
    uint32_t reserved[5] = {0, 0, 0, 0, 0};
};

// A kind whose record is the base and one string.
template <class Derived> class NamedSectorData : public SectorDataKindBase<Derived>
{
public:
    std::string text;
};

class ClimateSectorData : public NamedSectorData<ClimateSectorData>
{
public:
    // The climate record's name.
    const std::string& GetClimateName() const { return text; }
};

class DamageSectorData : public SectorDataKindBase<DamageSectorData>
{
public:
    int32_t values[2] = {0, 0};
    // Held as a cached object while the records are loaded.
    std::string recordFile;
};

class AdjustmentSectorData : public SectorDataKindBase<AdjustmentSectorData>
{
public:
    float values[6] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
};

class LevelLimitSectorData : public SectorDataKindBase<LevelLimitSectorData>
{
public:
    struct Limit
    {
        int32_t values[3] = {1, 200, 0};
    };
    Limit limits[3];
};

class RiftgateSectorData : public PresenceSectorData<RiftgateSectorData>
{
};

class ViewDistanceSectorData : public SectorDataKindBase<ViewDistanceSectorData>
{
public:
    float viewDistance = 250.0f;
};

class PvpSectorData : public PresenceSectorData<PvpSectorData>
{
};

class ChallengeSectorData : public NamedSectorData<ChallengeSectorData>
{
};

// A new record of the kind with its construction defaults; null for a kind above 13.
SectorData* CreateSectorData(unsigned kind);

} // namespace GAME
