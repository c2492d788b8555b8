/*
 * Gives a new sector-data record its defaults and turns a kind number into an object of the
 * matching class. Each record made draws six numbers from the game's random sequence, three for
 * each of its colours.
 */
#include "world/sectordata.h"

#include "engine/core/random.h"

namespace GAME
{

namespace
{

// Three draws, blue first, then green and red; always half transparent.
Color RandomRenderColor()
{
    // Separate statements fix the order of the draws, which the arguments of a single call would
    // not. A draw of 1250 leaves 250 and gives 0.25; a channel stays below 1.
    const float blue = float(Rand() % 1000) * 0.001f;
    const float green = float(Rand() % 1000) * 0.001f;
    const float red = float(Rand() % 1000) * 0.001f;
    return Color(red, green, blue, 0.5f);
}

} // namespace

SectorData::SectorData()
    : name("New Sector Style"), alphaColor(RandomRenderColor()), omegaColor(RandomRenderColor())
{
    id.CreateUnique();
}

// The caller owns the new object. A kind added to the enum needs a case here too, or it yields
// null.
SectorData* CreateSectorData(unsigned kind)
{
    switch (kind)
    {
    case kSectorFog:
        return new FogSectorData();
    case kSectorName:
        return new NameSectorData();
    case kSectorAmbient:
        return new AmbientSectorData();
    case kSectorBoss:
        return new BossSectorData();
    case kSectorDayNightCycle:
        return new DayNightCycleSectorData();
    case kSectorBloom:
        return new BloomSectorData();
    case kSectorClimate:
        return new ClimateSectorData();
    case kSectorDamage:
        return new DamageSectorData();
    case kSectorAdjustment:
        return new AdjustmentSectorData();
    case kSectorLevelLimit:
        return new LevelLimitSectorData();
    case kSectorRiftgate:
        return new RiftgateSectorData();
    case kSectorViewDistance:
        return new ViewDistanceSectorData();
    case kSectorPvp:
        return new PvpSectorData();
    case kSectorChallenge:
        return new ChallengeSectorData();
    default:
        return nullptr;
    }
}

} // namespace GAME
