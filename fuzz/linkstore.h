#pragma once
// What the link targets give a link to send again, and what a link may send its peer in one
// update: a transmit store of game packets whose bytes do not compress, so that the wire carries
// what the store holds, more than a link sends again in one update and two of them cut into
// fragments.
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/networkconnection.h"
#include "net/packettype.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace GAME::fuzz
{

constexpr size_t kStoredNotes = 48;
constexpr size_t kNoteBytes = 1200;
constexpr size_t kLargeNoteBytes = 6000;
// A link sends again at most 64 KB of stored packets an update, and a packet that crosses the
// mark whole.
constexpr size_t kResendBytesPerUpdate = 65536;
// What a link's control adds to an update: one heartbeat answer and eight requests of its own
// (each sent twice at most), eight acknowledgements of resend requests, its own heartbeat,
// the answer to a verify and a notice that the link ends, each a few dozen bytes; with room for
// a datagram's compression framing.
constexpr size_t kControlBytesPerUpdate = 4096;
// A link's queue leaves at its next update, or sooner when it fills a datagram: what arrives
// between two updates is one update's sending, moved by at most a datagram.
constexpr size_t kDatagramBytes = 1400 + 64;
// The most a link with such a store sends its peer in one update, beyond what the game sent.
constexpr size_t kLinkBytesPerUpdate =
    kResendBytesPerUpdate + kLargeNoteBytes + kDatagramBytes + kControlBytesPerUpdate;

class StoredNote : public NetPacket
{
public:
    StoredNote(uint32_t seed, size_t size) : NetPacket(kChatPacket), mBytes(size, '\0')
    {
        for (char& byte : mBytes)
        {
            seed = seed * 1664525u + 1013904223u;
            byte = char(seed >> 24);
        }
    }
    uint32_t PrepareOutBuffer() override
    {
        NetPacketOutBuffer out(*this);
        out.AddRaw(mBytes);
        return out.Done(false);
    }

private:
    std::string mBytes;
};

// Sends the notes on the link, as from the host given; the bytes sent.
inline size_t FillTransmitStore(NetworkConnection& link, int32_t hostId)
{
    size_t sent = 0;
    for (size_t i = 0; i < kStoredNotes; ++i)
    {
        StoredNote note(uint32_t(i), i % 24 == 23 ? kLargeNoteBytes : kNoteBytes);
        note.SetHostID(hostId);
        if (link.SendPacket(note) > 0)
        {
            sent += note.GetOutBufferSize();
        }
    }
    return sent;
}

} // namespace GAME::fuzz
