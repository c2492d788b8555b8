#include "objects/objectidtable.h"

namespace GAME
{

namespace
{

constexpr uint32_t kInitialCapacity = 64;

} // namespace

ObjectIdTable::ObjectIdTable()
{
    mArrays.push_back(std::make_unique<Slots>(kInitialCapacity));
    mSlots.store(mArrays.back().get(), std::memory_order_relaxed);
}

ObjectIdTable::~ObjectIdTable() = default;

void ObjectIdTable::BeginWrite() const
{
    if (mWriteDepth++ == 0)
    {
        // Odd while written. Every slot store is a release, so a reader that sees one of them
        // also sees this odd value when it reads the sequence again.
        mSequence.store(mSequence.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
}

void ObjectIdTable::EndWrite() const
{
    if (--mWriteDepth == 0)
    {
        mSequence.store(mSequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
}

Object* ObjectIdTable::Find(uint32_t id) const
{
    const Slot* slot = id == 0 ? nullptr : Probe(*mSlots.load(std::memory_order_relaxed), id);
    return slot != nullptr ? slot->object.load(std::memory_order_relaxed) : nullptr;
}

void ObjectIdTable::Set(uint32_t id, Object* object)
{
    if (id == 0 || object == nullptr)
    {
        return;
    }
    Slots* slots = mSlots.load(std::memory_order_relaxed);
    if (Slot* held = const_cast<Slot*>(Probe(*slots, id)))
    {
        if (held->object.load(std::memory_order_relaxed) == nullptr)
        {
            ++mLive;
        }
        held->object.store(object, std::memory_order_release);
        return;
    }
    // Three quarters full, erased slots counted: rebuild first, so that probes stay short and
    // always meet an unused slot.
    if ((mUsed + 1) * 4 > (slots->mask + 1) * 3)
    {
        Rebuild();
        slots = mSlots.load(std::memory_order_relaxed);
    }
    uint32_t at = Home(id, *slots);
    while (slots->slot[at].id.load(std::memory_order_relaxed) != 0)
    {
        at = (at + 1) & slots->mask;
    }
    slots->slot[at].object.store(object, std::memory_order_release);
    slots->slot[at].id.store(id, std::memory_order_release);
    ++mLive;
    ++mUsed;
}

bool ObjectIdTable::Erase(uint32_t id)
{
    Slot* held = id == 0 ? nullptr : const_cast<Slot*>(Probe(*mSlots.load(std::memory_order_relaxed), id));
    if (held == nullptr || held->object.load(std::memory_order_relaxed) == nullptr)
    {
        return false;
    }
    held->object.store(nullptr, std::memory_order_release);
    --mLive;
    return true;
}

void ObjectIdTable::Rebuild()
{
    Slots* old = mSlots.load(std::memory_order_relaxed);
    std::vector<std::pair<uint32_t, Object*>> live;
    live.reserve(mLive);
    ForEach([&live](uint32_t id, Object* object) { live.emplace_back(id, object); });

    // At most half full afterwards; never smaller, so the kept arrays stay a geometric series.
    uint32_t capacity = old->mask + 1;
    while (capacity < (mLive + 1) * 2)
    {
        capacity *= 2;
    }
    Slots* slots = old;
    if (capacity != old->mask + 1)
    {
        mArrays.push_back(std::make_unique<Slots>(capacity));
        slots = mArrays.back().get();
    }
    else
    {
        // Only erased slots to drop: the array is cleared in place. A reader probing it now
        // sees nonsense, but its sequence check throws that away.
        for (uint32_t i = 0; i <= slots->mask; ++i)
        {
            slots->slot[i].id.store(0, std::memory_order_release);
            slots->slot[i].object.store(nullptr, std::memory_order_release);
        }
    }
    for (const auto& [id, object] : live)
    {
        uint32_t at = Home(id, *slots);
        while (slots->slot[at].id.load(std::memory_order_relaxed) != 0)
        {
            at = (at + 1) & slots->mask;
        }
        slots->slot[at].object.store(object, std::memory_order_release);
        slots->slot[at].id.store(id, std::memory_order_release);
    }
    mUsed = mLive;
    mSlots.store(slots, std::memory_order_release);
}

} // namespace GAME
