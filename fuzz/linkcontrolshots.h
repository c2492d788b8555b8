#pragma once
// The inputs of the link-control target: a run of shots, each one datagram sent at a hosting
// server over loopback by one of the parties around a joining client. A shot is
//   u8 how      bits 0-1 who sends it (Sender), bits 2-3 where to (Target), bit 4 each packet is
//               signed, bit 5 with the key the client's handshake agreed (else the built-in one),
//               bit 6 each copy of the run numbered one above the copy before, bit 7 sent once
//               the client has verified (the shots without it go first, in their order)
//   u8 copies   bits 0-6 copies of the run in the datagram, less one; bit 7 the server does not
//               update before the next shot
//   u16 length  little-endian, then that many bytes: whole packet images, as the engine writes
//               them
#include <cstdint>
#include <vector>

namespace GAME::fuzz::shot
{

enum Sender : uint8_t
{
    kClientLink = 0,    // the port the client's link speaks from
    kClientOther = 1,   // another port of the client's address
    kClientControl = 2, // the port the client's connect request came from
    kStranger = 3,      // another address
};

enum Target : uint8_t
{
    kHostLink = 0,      // the server's link to the client
    kControlPort = 1,   // the server's control port
    kOtherHostLink = 2, // the link of the newest handshake another sender began
};

constexpr uint8_t kSigned = 0x10;
constexpr uint8_t kAgreedKey = 0x20;
constexpr uint8_t kNumberedOn = 0x40;
constexpr uint8_t kAfterVerify = 0x80;
constexpr uint8_t kHoldUpdate = 0x80;
constexpr uint32_t kMaxCopies = 128;

// Appends one shot of `copies` (1 to kMaxCopies) copies of the images to `input`.
inline void Append(std::vector<uint8_t>& input, uint8_t how, uint32_t copies, const std::vector<uint8_t>& run,
                   bool holdUpdate = false)
{
    input.push_back(how);
    input.push_back(uint8_t((copies - 1) | (holdUpdate ? kHoldUpdate : 0)));
    input.push_back(uint8_t(run.size()));
    input.push_back(uint8_t(run.size() >> 8));
    input.insert(input.end(), run.begin(), run.end());
}

} // namespace GAME::fuzz::shot
