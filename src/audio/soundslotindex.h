#pragma once
// Which of the sound manager's playing slots hold each descriptor id, so that the calls made per
// sound every frame (position, volume, fades) find their slot without scanning all of them. A
// set of slots per id, in slot order: the manager's rules act on the lowest slot playing an id.
//
// Open addressing over twice as many places as there can be ids at once (one per slot), so the
// table never fills; removal shifts the entries after it back, so no place is ever a tombstone.
#include <array>
#include <bit>
#include <cstdint>

namespace GAME
{

class SoundSlotIndex
{
public:
    static constexpr int kSlots = 128;

    // Records that `slot` plays `id`.
    void Add(int id, int slot);
    // Forgets that `slot` plays `id`; nothing when it did not.
    void Remove(int id, int slot);
    void Clear();

    // The lowest slot playing the id; -1 for none.
    int First(int id) const
    {
        const Entry* entry = Find(id);
        if (entry == nullptr)
        {
            return -1;
        }
        return entry->bits[0] != 0 ? std::countr_zero(entry->bits[0]) : 64 + std::countr_zero(entry->bits[1]);
    }

    // Calls visit(slot) for every slot playing the id, lowest first, until it returns false.
    // The visit must not change the index.
    template <class Visit> void ForEach(int id, Visit visit) const
    {
        const Entry* entry = Find(id);
        if (entry == nullptr)
        {
            return;
        }
        for (int word = 0; word < 2; ++word)
        {
            for (uint64_t bits = entry->bits[word]; bits != 0; bits &= bits - 1)
            {
                if (!visit(word * 64 + std::countr_zero(bits)))
                {
                    return;
                }
            }
        }
    }

private:
    static constexpr uint32_t kPlaces = 2 * kSlots;

    struct Entry
    {
        int32_t id = 0;
        bool used = false;
        uint64_t bits[2] = {};
    };

    // The top eight bits of a multiplicative hash: one of the 256 places.
    static uint32_t Home(int id) { return (static_cast<uint32_t>(id) * 0x9E3779B1u) >> 24; }
    static_assert(kPlaces == 256);

    // The id's place, or the empty place where its probe ends (there is always one: at most
    // kSlots of the kPlaces are used).
    uint32_t PlaceOf(int id) const
    {
        uint32_t place = Home(id);
        while (mEntries[place].used && mEntries[place].id != id)
        {
            place = (place + 1) % kPlaces;
        }
        return place;
    }
    const Entry* Find(int id) const
    {
        const Entry& entry = mEntries[PlaceOf(id)];
        return entry.used ? &entry : nullptr;
    }

    std::array<Entry, kPlaces> mEntries{};
};

} // namespace GAME
