/*
 * Add takes each received piece through fixed stages: old records are forgotten, the piece is
 * checked alone and then against the record of its sequence number, stored in its slot, and joined
 * with the others once none is missing. The open packets live in mRecords, which Expire and Drop
 * shrink and Add alone extends. Every erase or append there can invalidate iterators, so Add
 * expires before it searches and searches no record after dropping it.
 */
#include "net/fragmentassembler.h"

#include <algorithm>
#include <cstdarg>

namespace GAME
{

// Unsigned subtraction keeps the age right across a clock wrap: started at 4,294,967,000 and now
// at 704, a record is 1,000 ms old. One of exactly kMaxAgeMs stays.
void FragmentAssembler::Expire(uint32_t nowMs)
{
    // Ages are taken modulo 2^32, like the clock.
    mRecords.erase(std::remove_if(mRecords.begin(), mRecords.end(),
                                  [nowMs](const Record& record)
                                  { return nowMs - record.started > kMaxAgeMs; }),
                   mRecords.end());
}

void FragmentAssembler::Drop(size_t index)
{
    mRecords.erase(mRecords.begin() + long(index));
}

void FragmentAssembler::Refuse(uint32_t nowMs, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    mRefusalLog.WriteV(nowMs, kLogError, format, args);
    va_end(args);
}

bool FragmentAssembler::IsOpen(uint32_t sequence) const
{
    return std::any_of(mRecords.begin(), mRecords.end(),
                       [sequence](const Record& record) { return record.sequence == sequence; });
}

FragmentAssembler::Result FragmentAssembler::Add(uint32_t sequence, int32_t count, int32_t number,
                                                 const uint8_t* bytes, uint32_t size, uint32_t nowMs,
                                                 mem::vector<uint8_t>& joined, uint32_t delivered)
{
    Expire(nowMs);
    auto found = std::find_if(mRecords.begin(), mRecords.end(),
                              [sequence](const Record& record) { return record.sequence == sequence; });
    // The limit works out as (65,535 + 39) / 40 = 1,639 pieces. It also bounds the slots a single
    // piece can make a new record allocate.
    const bool countValid = count > 0 && uint32_t(count) <= kMaxFragmentCount;
    if (!countValid || number < 0 || number >= count || size == 0 || size > kMaxPacketSize)
    {
        Refuse(nowMs, "Fragment %d of %d (sequence number %u, %u bytes) refused: outside its packet",
               int(number), int(count), sequence, size);
        // A piece outside its limits costs the packet everything gathered so far, but opens no
        // record when there is none.
        if (found != mRecords.end())
        {
            Drop(size_t(found - mRecords.begin()));
        }
        return Result::kRefused;
    }
    if (found != mRecords.end() && found->count != uint32_t(count))
    {
        Refuse(nowMs, "Fragment count %d contradicts %u for sequence number %u: packet dropped", int(count),
               found->count, sequence);
        Drop(size_t(found - mRecords.begin()));
        return Result::kRefused;
    }
    if (found == mRecords.end())
    {
        if (mRecords.size() >= kMaxOpenPackets)
        {
            // The farthest after the last delivered number gives way, modulo 2^32 like the numbers.
            const auto farthest = std::max_element(mRecords.begin(), mRecords.end(),
                                                   [delivered](const Record& a, const Record& b) {
                                                       // With 4,294,967,294 delivered, number 1 is 3 ahead
                                                       // and 4,294,967,295 is 1 ahead, so number 1 goes. A
                                                       // number behind the delivered one wraps to a huge
                                                       // distance and goes first.
                                                       return a.sequence - delivered < b.sequence - delivered;
                                                   });
            mFullLog.WriteAt(nowMs, kLogWarning,
                             "Too many fragmented packets open: dropping sequence number %u",
                             farthest->sequence);
            Drop(size_t(farthest - mRecords.begin()));
        }
        Record record;
        record.sequence = sequence;
        record.count = uint32_t(count);
        record.started = nowMs;
        // All slots exist from the start, so pieces can arrive in any order.
        record.pieces.resize(record.count);
        mRecords.push_back(std::move(record));
        found = mRecords.end() - 1;
    }
    mem::vector<uint8_t>& piece = found->pieces[size_t(number)];
    if (!piece.empty())
    {
        return Result::kRefused;
    }
    // Tested before storing, so a record never holds more than the limit: 65,000 bytes held and
    // 600 more drop the packet.
    if (uint64_t(found->bytes) + size > kMaxPacketSize)
    {
        Refuse(nowMs, "Fragments of sequence number %u pass %u bytes: packet dropped", sequence,
               kMaxPacketSize);
        Drop(size_t(found - mRecords.begin()));
        return Result::kRefused;
    }
    piece.assign(bytes, bytes + size);
    found->bytes += size;
    if (++found->received < found->count)
    {
        return Result::kPending;
    }
    // The caller's buffer is touched only here, so the other results leave it as it was. Pieces
    // are joined by index, and the record must outlive the copying.
    joined.clear();
    joined.reserve(found->bytes);
    for (const mem::vector<uint8_t>& part : found->pieces)
    {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    Drop(size_t(found - mRecords.begin()));
    return Result::kComplete;
}

} // namespace GAME
