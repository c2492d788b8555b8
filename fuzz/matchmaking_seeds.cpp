// Seeds for the replies a publishing game takes, written by the service's encoder: the listing's
// whole life (added, acknowledged, activated, republished), a refusal and a failed update. Each
// datagram is framed as the target reads it, marked to carry the client's token.
#include "lib/matchmakingreplies.h"
#include "seedfile.h"

#include <cstdint>
#include <filesystem>
#include <vector>

using namespace GAME;

namespace
{

// xq's key hash, as the service names the entry.
constexpr uint32_t kXqHash = 0x0ab413b8u;

void Save(const std::filesystem::path& file, const std::vector<std::vector<uint8_t>>& datagrams)
{
    std::vector<uint8_t> bytes;
    for (const std::vector<uint8_t>& datagram : datagrams)
    {
        bytes.push_back(uint8_t(datagram.size() + 1));
        bytes.push_back(1);
        bytes.insert(bytes.end(), datagram.begin(), datagram.end());
    }
    fuzz::SaveSeed(file, bytes);
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    Save(dir / "life", {EncodeAdded(0, 77, 30), EncodeUpdateResult(0, kXqHash, true),
                        EncodeActivation(0, 77, 0), EncodeRepublish(), EncodeAdded(0, 78, 0)});
    Save(dir / "refused", {EncodeRefused(0, 5), EncodeUpdateResult(0, kXqHash, true)});
    Save(dir / "failed",
         {EncodeAdded(0, 77, 1), EncodeUpdateResult(0, kXqHash, false), EncodeAdded(0, 79, 2)});
    return 0;
}
