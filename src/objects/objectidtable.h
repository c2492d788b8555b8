#pragma once
// The object manager's map from object id to live object. Writers change it only under the
// manager's object lock and bracket every hold of that lock with BeginWrite/EndWrite; readers
// may look an id up without the lock and learn whether a writer overlapped them, in which case
// they ask again under the lock. A lookup that succeeds without the lock therefore saw the
// table as it stood at a moment when no thread held the lock, which is what the lock gave.
//
// Open addressing over a power-of-two slot array. An erased slot keeps its id with a null
// object, so that the probe sequences through it stay whole, until a rebuild drops it. A grown
// array replaces the old one, which is kept until the table goes, since a reader without the
// lock may still be probing it; arrays only ever double, so the kept ones together are smaller
// than the live one.
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace GAME
{

class Object;

class ObjectIdTable
{
public:
    ObjectIdTable();
    ~ObjectIdTable();
    ObjectIdTable(const ObjectIdTable&) = delete;
    ObjectIdTable& operator=(const ObjectIdTable&) = delete;

    // Under the lock. Nested holds by the same thread count; the outermost pair marks the
    // table as being written for lock-free readers.
    void BeginWrite() const;
    void EndWrite() const;

    // Without the lock: true with the object of the id (null when there is none) when no
    // write overlapped the lookup; false when the caller must look again under the lock.
    bool TryFind(uint32_t id, Object*& object) const
    {
        const uint32_t before = mSequence.load(std::memory_order_acquire);
        if ((before & 1) != 0)
        {
            return false;
        }
        const Slot* slot = Probe(*mSlots.load(std::memory_order_acquire), id);
        // Acquire loads: the sequence read below cannot move before them, and a slot written
        // during a change brings that change's odd sequence with it.
        object = slot != nullptr ? slot->object.load(std::memory_order_acquire) : nullptr;
        return mSequence.load(std::memory_order_relaxed) == before;
    }

    // The rest under the lock, inside BeginWrite/EndWrite for the changes.
    Object* Find(uint32_t id) const;
    // Registers or replaces the object of a non-zero id.
    void Set(uint32_t id, Object* object);
    // False when the id had no object.
    bool Erase(uint32_t id);
    unsigned Size() const { return mLive; }
    bool Empty() const { return mLive == 0; }
    // Visits every (id, object) pair, in no particular order.
    template <class F> void ForEach(F visit) const
    {
        const Slots& slots = *mSlots.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i <= slots.mask; ++i)
        {
            Object* object = slots.slot[i].object.load(std::memory_order_relaxed);
            if (object != nullptr)
            {
                visit(slots.slot[i].id.load(std::memory_order_relaxed), object);
            }
        }
    }

private:
    struct Slot
    {
        std::atomic<uint32_t> id{0}; // 0: never used
        std::atomic<Object*> object{nullptr};
    };
    struct Slots
    {
        explicit Slots(uint32_t capacity)
            : mask(capacity - 1), shift(32 - uint32_t(std::countr_zero(capacity))), slot(new Slot[capacity])
        {
        }
        uint32_t mask;
        uint32_t shift;
        std::unique_ptr<Slot[]> slot;
    };

    // Multiplicative hashing: consecutive ids, the common case, land far apart.
    static uint32_t Home(uint32_t id, const Slots& slots)
    {
        return (id * 0x9E3779B1u) >> slots.shift & slots.mask;
    }
    // Probes for the id; the slot holding it, or null. At most one pass over the array, so a
    // reader racing a rebuild still ends.
    static const Slot* Probe(const Slots& slots, uint32_t id)
    {
        uint32_t at = Home(id, slots);
        for (uint32_t step = 0; step <= slots.mask; ++step, at = (at + 1) & slots.mask)
        {
            const uint32_t held = slots.slot[at].id.load(std::memory_order_acquire);
            if (held == id)
            {
                return &slots.slot[at];
            }
            if (held == 0)
            {
                return nullptr;
            }
        }
        return nullptr;
    }
    // Puts every live pair into an array of at least the current size with room to spare.
    void Rebuild();

    std::atomic<Slots*> mSlots;
    std::vector<std::unique_ptr<Slots>> mArrays; // the live array last
    unsigned mLive = 0;
    unsigned mUsed = 0; // live and erased slots
    mutable std::atomic<uint32_t> mSequence{0};
    mutable unsigned mWriteDepth = 0;
};

} // namespace GAME
