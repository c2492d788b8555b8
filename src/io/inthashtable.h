#pragma once
#include <cstdint>
#include <vector>

namespace GAME
{

// A chained hash table from 64-bit keys to 64-bit values with a fixed bucket array and a
// preallocated entry array: inserting allocates nothing until the capacity is exceeded. Keys are
// not checked for duplicates; a lookup finds the newest entry of a key first.
class IntHashTable
{
public:
    IntHashTable() = default;
    explicit IntHashTable(uint32_t shift) : mShift(shift) {}

    // Sizes the bucket array from the expected count (2^trunc(log2 c), clamped to 4..65536
    // buckets) and preallocates `capacity` entries. Empties the table.
    void Init(uint32_t countHint, uint32_t capacity);
    // The bucket count Init chooses for that hint, for owners that lay out their own chains
    // and must visit them in the same order.
    static uint32_t BucketCountFor(uint32_t countHint);
    // Adds an entry at the head of its chain; the entry array doubles when full.
    void Insert(uint64_t key, uint64_t value)
    {
        // Inline: a decoded record inserts each of its fields, so the call itself would show.
        if (mBuckets.empty() || mUsed == mCapacity)
        {
            PrepareInsert();
        }
        const uint32_t bucket = Bucket(key);
        mEntries.push_back(Entry{key, value, mBuckets[bucket]});
        mBuckets[bucket] = mUsed;
        ++mUsed;
    }
    // The value of the newest entry of `key`, or null.
    const uint64_t* Find(uint64_t key) const;
    uint64_t* Find(uint64_t key)
    {
        return const_cast<uint64_t*>(static_cast<const IntHashTable*>(this)->Find(key));
    }
    // Frees both arrays; the shift stays.
    void Clear();

    uint32_t GetBucketCount() const { return static_cast<uint32_t>(mBuckets.size()); }
    uint32_t GetCapacity() const { return mCapacity; }
    uint32_t GetUsed() const { return mUsed; }

    // Visits every entry, buckets first to last, each chain from its head (newest first).
    template <class F> void ForEach(F visit) const
    {
        for (uint32_t head : mBuckets)
        {
            for (uint32_t i = head; i != kNone; i = mEntries[i].next)
            {
                visit(mEntries[i].key, mEntries[i].value);
            }
        }
    }

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    // Chains link entries by position, so growing the array needs no rebasing.
    struct Entry
    {
        uint64_t key;
        uint64_t value;
        uint32_t next;
    };

    // Makes the buckets of an uninitialised table and room for one more entry.
    void PrepareInsert();
    uint32_t Bucket(uint64_t key) const { return static_cast<uint32_t>(key >> mShift) & mMask; }

    uint32_t mShift = 0;
    uint32_t mMask = 0;
    uint32_t mCapacity = 0;
    uint32_t mUsed = 0;
    std::vector<uint32_t> mBuckets;
    std::vector<Entry> mEntries;
};

} // namespace GAME
