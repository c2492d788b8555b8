// Seeds for a connection's received datagrams: a byte saying whether the client's link has its
// peer yet, then runs of packets written by the engine's own writers and signed as a peer signs
// them (the built-in key), uncompressed; the target compresses each as a peer's socket would.
// Among them, link control packed by the hundred.
#include "net/linkpackets.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/udpnetworkconnection.h"
#include "seedfile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

using Bytes = std::vector<uint8_t>;

class Note : public NetPacket
{
public:
    Note(int32_t number, size_t fill) : NetPacket(kChatPacket), mNumber(number), mText(fill, 'n') {}
    uint32_t PrepareOutBuffer() override
    {
        NetPacketOutBuffer out(*this);
        out.Add(mNumber);
        out.AddRaw(mText);
        return out.Done(false);
    }

private:
    int32_t mNumber;
    std::string mText;
};

// The packet's image numbered `sequence`, signed by `signer` unless it is a fragment.
Bytes Image(const UdpNetworkConnection& signer, NetPacket& packet, int32_t sequence, bool sign = true)
{
    packet.GetHeader().sequence = sequence;
    const uint32_t size = packet.PrepareOutBuffer();
    Bytes image(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
    if (sign)
    {
        signer.SignPacket(image.data(), size);
    }
    return image;
}

Bytes NoteImage(const UdpNetworkConnection& signer, int32_t sequence, size_t fill = 12)
{
    Note note(sequence, fill);
    return Image(signer, note, sequence);
}

// The pieces of a signed image cut as a peer with the MTU cuts it, in the given order.
Bytes Fragments(const UdpNetworkConnection& signer, const Bytes& whole, int32_t sequence, uint32_t mtu,
                const std::vector<int32_t>& order)
{
    const uint32_t chunk = mtu - FragmentPacket::GetOverhead();
    const int32_t count = int32_t((whole.size() + chunk - 1) / chunk);
    Bytes run;
    for (const int32_t number : order)
    {
        if (number >= count)
        {
            continue;
        }
        FragmentPacket fragment;
        fragment.fragmentCount = count;
        fragment.fragmentNumber = number;
        const size_t begin = size_t(number) * chunk;
        fragment.payload.assign(whole.begin() + long(begin),
                                whole.begin() + long(std::min(whole.size(), begin + chunk)));
        const Bytes image = Image(signer, fragment, sequence, false);
        run.insert(run.end(), image.begin(), image.end());
    }
    return run;
}

Bytes Join(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const Bytes& part : parts)
    {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Each run twice: to a joined client's link, and to a link still waiting for its peer.
void Save(const std::filesystem::path& file, const Bytes& run)
{
    for (const uint8_t joined : {0, 1})
    {
        Bytes seed{joined};
        seed.insert(seed.end(), run.begin(), run.end());
        fuzz::SaveSeed(file.string() + (joined ? "_joined" : "_joining"), seed);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    const UdpNetworkConnection signer(kNetworkModeLAN);

    Save(dir / "in_order", Join({NoteImage(signer, 1), NoteImage(signer, 2), NoteImage(signer, 3)}));
    Save(dir / "swapped", Join({NoteImage(signer, 1), NoteImage(signer, 3), NoteImage(signer, 2)}));
    Save(dir / "gaps", Join({NoteImage(signer, 1), NoteImage(signer, 4), NoteImage(signer, 6)}));

    HeartbeatPacket heartbeat;
    heartbeat.timestamp = 1000;
    HeartbeatResponsePacket response;
    response.remoteTimestamp = 900;
    response.localTimestamp = 1200;
    response.ackSequenceNumber = 2;
    Save(dir / "heartbeats", Join({Image(signer, heartbeat, 1), Image(signer, response, 2)}));

    RequestResendPacket request;
    request.firstSequenceNumber = 0;
    request.lastSequenceNumber = 5;
    LinkControlAckPacket ack;
    ack.ackSequenceNumber = 0;
    Save(dir / "control", Join({Image(signer, request, 0), Image(signer, ack, 1), NoteImage(signer, 1)}));

    // A hundred requests for everything the link stores and a hundred heartbeats, out of band,
    // packed in one datagram as a flood packs them.
    std::vector<Bytes> flood;
    for (int32_t number = 0; number < 100; ++number)
    {
        RequestResendPacket everything;
        everything.firstSequenceNumber = 0;
        everything.lastSequenceNumber = 0x7FFFFFFF;
        flood.push_back(Image(signer, everything, 2 * number));
        HeartbeatPacket beat;
        beat.GetHeader().outOfBand = true;
        beat.timestamp = 2000 + number;
        flood.push_back(Image(signer, beat, 2 * number + 1));
    }
    Save(dir / "control_flood", Join(flood));

    const Bytes big = NoteImage(signer, 1, 3000);
    Save(dir / "fragments_1400", Fragments(signer, big, 1, 1400, {2, 0, 1}));
    const Bytes small = NoteImage(signer, 1, 200);
    Save(dir / "fragments_68", Fragments(signer, small, 1, 68, {5, 4, 3, 2, 1, 0, 6}));
    Save(dir / "fragments_repeated", Fragments(signer, big, 1, 1400, {0, 0, 1, 2}));
    return 0;
}
