#pragma once
// The day-night sector kind: where it is painted, its cycle replaces the default day.
#include "fx/daynightcycle.h"
#include "world/sectordata.h"

namespace GAME
{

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

} // namespace GAME
