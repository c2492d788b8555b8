#include "io/inthashtable.h"

#include <bit>
#include <cmath>

namespace GAME
{

uint32_t IntHashTable::BucketCountFor(uint32_t countHint)
{
    // ln(c) / ln(2) in double precision: exact powers of two land just below the whole number.
    // Elsewhere the product is far enough from a whole number that the bit width gives the
    // same truncation without the logarithm (checked for every count below 2^24, and the clamp
    // to 16 bits decides the rest).
    int bits = 0;
    if (countHint != 0 && (countHint & (countHint - 1)) != 0)
    {
        bits = static_cast<int>(std::bit_width(countHint)) - 1;
    }
    else if (countHint != 0)
    {
        bits = static_cast<int>(std::log(static_cast<double>(countHint)) * 1.4426950408889634);
    }
    bits = bits < 2 ? 2 : (bits > 16 ? 16 : bits);
    return 1u << bits;
}

void IntHashTable::Init(uint32_t countHint, uint32_t capacity)
{
    const uint32_t bucketCount = BucketCountFor(countHint);
    mMask = bucketCount - 1;
    mBuckets.assign(bucketCount, kNone);
    mEntries.clear();
    mEntries.reserve(capacity);
    mCapacity = capacity;
    mUsed = 0;
}

void IntHashTable::PrepareInsert()
{
    if (mBuckets.empty())
    {
        Init(0, 0);
    }
    if (mUsed == mCapacity)
    {
        mCapacity = mCapacity == 0 ? 1 : mCapacity * 2;
        mEntries.reserve(mCapacity);
    }
}

const uint64_t* IntHashTable::Find(uint64_t key) const
{
    if (mBuckets.empty())
    {
        return nullptr;
    }
    for (uint32_t i = mBuckets[Bucket(key)]; i != kNone; i = mEntries[i].next)
    {
        if (mEntries[i].key == key)
        {
            return &mEntries[i].value;
        }
    }
    return nullptr;
}

void IntHashTable::Clear()
{
    mBuckets.clear();
    mBuckets.shrink_to_fit();
    mEntries.clear();
    mEntries.shrink_to_fit();
    mMask = 0;
    mCapacity = 0;
    mUsed = 0;
}

} // namespace GAME
