#pragma once
// Joins the pieces of a packet its sender cut at its own MTU. Pieces come from the network
// before any signature can be checked (the signature covers the whole packet), so every piece
// is held to what an honest sender can produce: an index below its count, a count no larger
// than a 65,535-byte packet needs at the smallest MTU a peer may use (68, 40-byte pieces), one
// count per packet and at most 65,535 joined bytes. A packet that breaks this is dropped
// whole; open packets are capped in number and age, so pieces that never complete cannot
// grow the list without end. When the cap is reached the packet farthest after the last one
// the link delivered gives way: the nearest keep their places, the next one the link needs
// first, and the newest may still complete and show the link what it is missing.
#include "engine/core/containers.h"
#include "engine/core/ratelimitedlog.h"

#include <cstddef>
#include <cstdint>

namespace GAME
{

class FragmentAssembler
{
public:
    static constexpr uint32_t kMaxPacketSize = 65535;
    // The smallest "networkMTU" less a piece's own 28 bytes.
    static constexpr uint32_t kSmallestPiece = 68 - 28;
    static constexpr uint32_t kMaxFragmentCount = (kMaxPacketSize + kSmallestPiece - 1) / kSmallestPiece;
    static constexpr size_t kMaxOpenPackets = 32;
    // Longer than a lost piece takes to be asked for again (8 s) and resent a few times over.
    static constexpr uint32_t kMaxAgeMs = 60000;

    enum class Result
    {
        kPending,  // kept; the packet is not complete yet
        kComplete, // the packet's bytes are in `joined`
        kRefused,  // the piece (and, when it contradicts its packet, the packet) was dropped
    };

    // Adds piece `number` of `count` of the packet numbered `sequence`, received at `nowMs`;
    // `delivered` is the last number the link delivered. Records older than kMaxAgeMs are forgotten
    // first; a new record beyond kMaxOpenPackets pushes out the open one farthest
    // after `delivered`. A repeated piece is refused and leaves its packet as it was.
    Result Add(uint32_t sequence, int32_t count, int32_t number, const uint8_t* bytes, uint32_t size,
               uint32_t nowMs, mem::vector<uint8_t>& joined, uint32_t delivered = 0);
    // Whether a record for the packet is open.
    bool IsOpen(uint32_t sequence) const;
    // Forgets the records started more than kMaxAgeMs before `nowMs`.
    void Expire(uint32_t nowMs);
    size_t GetOpenCount() const { return mRecords.size(); }
    void Clear() { mRecords.clear(); }

private:
    struct Record
    {
        uint32_t sequence = 0;
        uint32_t count = 0;
        uint32_t received = 0;
        uint32_t bytes = 0;
        uint32_t started = 0;
        // Indexed by piece number; an empty slot is a piece still missing (pieces are never empty).
        mem::vector<mem::vector<uint8_t>> pieces;
    };

    void Drop(size_t index);
    // Logs why a piece or its packet was dropped, within the refusal log's limits.
    void Refuse(uint32_t nowMs, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Oldest first.
    mem::vector<Record> mRecords;
    RateLimitedLog mRefusalLog;
    // Pieces that found every place taken: an honest link meets them on a lossy path.
    RateLimitedLog mFullLog;
};

} // namespace GAME
