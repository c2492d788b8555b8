#include "audio/soundslotindex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

using GAME::SoundSlotIndex;

namespace
{

std::vector<int> SlotsOf(const SoundSlotIndex& index, int id)
{
    std::vector<int> slots;
    index.ForEach(id,
                  [&slots](int slot)
                  {
                      slots.push_back(slot);
                      return true;
                  });
    return slots;
}

} // namespace

TEST(SoundSlotIndex, FollowsEverySlotOfEveryIdThroughAddsAndRemoves)
{
    // Every slot full of distinct ids, ids sharing slots, and ids whose places collide, added and
    // removed in a fixed pseudo-random order; the index must agree with a plain map throughout.
    SoundSlotIndex index;
    std::map<int, std::set<int>> expected;
    std::vector<int> slotId(SoundSlotIndex::kSlots, 0);
    std::vector<bool> used(SoundSlotIndex::kSlots, false);
    uint32_t state = 12345;
    const auto next = [&state](uint32_t range)
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    // Negative, zero and far-apart ids; a pool wider than the slots so that ids come and go.
    const auto idFor = [](uint32_t n) { return int(n * 256) - 20000; };
    for (int step = 0; step < 200000; ++step)
    {
        const int slot = int(next(SoundSlotIndex::kSlots));
        if (used[size_t(slot)])
        {
            index.Remove(slotId[size_t(slot)], slot);
            expected[slotId[size_t(slot)]].erase(slot);
            used[size_t(slot)] = false;
        }
        else
        {
            const int id = idFor(next(step % 2 == 0 ? 8 : 300));
            index.Add(id, slot);
            expected[id].insert(slot);
            slotId[size_t(slot)] = id;
            used[size_t(slot)] = true;
        }
        if (step % 97 == 0)
        {
            for (const auto& [id, slots] : expected)
            {
                ASSERT_EQ(SlotsOf(index, id), std::vector<int>(slots.begin(), slots.end()))
                    << "id " << id << " at step " << step;
                ASSERT_EQ(index.First(id), slots.empty() ? -1 : *slots.begin()) << "id " << id;
            }
        }
    }
    index.Clear();
    for (const auto& entry : expected)
    {
        EXPECT_EQ(index.First(entry.first), -1);
    }
}

TEST(SoundSlotIndex, AVisitThatStopsEndsTheWalk)
{
    SoundSlotIndex index;
    index.Add(7, 3);
    index.Add(7, 70);
    index.Add(7, 127);
    std::vector<int> seen;
    index.ForEach(7,
                  [&seen](int slot)
                  {
                      seen.push_back(slot);
                      return slot < 70;
                  });
    EXPECT_EQ(seen, (std::vector<int>{3, 70}));
    // Removing a slot the id does not hold, or an id never added, changes nothing.
    index.Remove(7, 4);
    index.Remove(8, 3);
    EXPECT_EQ(SlotsOf(index, 7), (std::vector<int>{3, 70, 127}));
    EXPECT_EQ(index.First(8), -1);
}
