#pragma once
// A map from normalised file names to pointers that finds a name as the caller wrote it without
// copying it (FileNameHash, FileNameEqual). Built for caches that are hit far more often than
// they grow: the slots are one open-addressed array holding each name's hash, and the names sit
// side by side in one text, so a hit touches two places that stay warm instead of a list node
// and a string each scattered through the heap. Entries are only added, or all removed at once.
#include "io/filenamehash.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace GAME
{

template <class T> class FileNameMap
{
public:
    // The value of the name, or null.
    T* Find(std::string_view name) const
    {
        if (mSlots.empty())
        {
            return nullptr;
        }
        const uint64_t hash = FileNameHash()(name);
        const size_t mask = mSlots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask)
        {
            const Slot& slot = mSlots[at];
            if (slot.value == nullptr)
            {
                return nullptr;
            }
            if (slot.hash == hash &&
                FileNameEqual()(name, std::string_view(mNames.data() + slot.nameOffset, slot.nameLength)))
            {
                return slot.value;
            }
        }
    }

    // Adds a name that is not in the map yet, stored as given (callers pass it normalised);
    // the value must not be null.
    void Add(std::string_view name, T* value)
    {
        if ((mCount + 1) * 2 > mSlots.size())
        {
            Grow();
        }
        const uint64_t hash = FileNameHash()(name);
        Place(Slot{hash, uint32_t(mNames.size()), uint32_t(name.size()), value});
        mNames.append(name);
        ++mCount;
    }

    // Visits every value.
    template <class F> void ForEachValue(F visit) const
    {
        for (const Slot& slot : mSlots)
        {
            if (slot.value != nullptr)
            {
                visit(slot.value);
            }
        }
    }

    void Clear()
    {
        mSlots.clear();
        mNames.clear();
        mCount = 0;
    }

    size_t Size() const { return mCount; }

private:
    struct Slot
    {
        uint64_t hash;
        uint32_t nameOffset; // in mNames
        uint32_t nameLength;
        T* value; // null: free
    };

    void Place(const Slot& slot)
    {
        const size_t mask = mSlots.size() - 1;
        size_t at = slot.hash & mask;
        while (mSlots[at].value != nullptr)
        {
            at = (at + 1) & mask;
        }
        mSlots[at] = slot;
    }

    // At most half full, so that a probe always meets a free slot soon.
    void Grow()
    {
        std::vector<Slot> old;
        old.swap(mSlots);
        mSlots.assign(old.empty() ? 64 : old.size() * 2, Slot{0, 0, 0, nullptr});
        for (const Slot& slot : old)
        {
            if (slot.value != nullptr)
            {
                Place(slot);
            }
        }
    }

    std::vector<Slot> mSlots;
    std::string mNames;
    size_t mCount = 0;
};

} // namespace GAME
