#include "audio/soundslotindex.h"

namespace GAME
{

static_assert(SoundSlotIndex::kSlots == 128, "two 64-bit words of slots");

void SoundSlotIndex::Add(int id, int slot)
{
    if (slot < 0 || slot >= kSlots)
    {
        return;
    }
    const uint32_t place = PlaceOf(id);
    Entry& entry = mEntries[place];
    if (!entry.used)
    {
        entry = Entry{id, true, {0, 0}};
    }
    entry.bits[slot / 64] |= uint64_t(1) << (slot % 64);
}

void SoundSlotIndex::Remove(int id, int slot)
{
    if (slot < 0 || slot >= kSlots)
    {
        return;
    }
    const uint32_t place = PlaceOf(id);
    Entry& entry = mEntries[place];
    if (!entry.used)
    {
        return;
    }
    entry.bits[slot / 64] &= ~(uint64_t(1) << (slot % 64));
    if (entry.bits[0] != 0 || entry.bits[1] != 0)
    {
        return;
    }
    // The id plays nowhere: its place empties, and each later entry of the run that could live
    // there moves back, so that every probe still reaches its entry before an empty place.
    uint32_t hole = place;
    for (uint32_t next = (hole + 1) % kPlaces; mEntries[next].used; next = (next + 1) % kPlaces)
    {
        const uint32_t home = Home(mEntries[next].id);
        // The distance probed from home to next covers the hole: the entry may move into it.
        if ((next - home) % kPlaces >= (next - hole) % kPlaces)
        {
            mEntries[hole] = mEntries[next];
            hole = next;
        }
    }
    mEntries[hole] = Entry{};
}

void SoundSlotIndex::Clear()
{
    mEntries.fill(Entry{});
}

} // namespace GAME
