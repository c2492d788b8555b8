#pragma once
// Writes sector data files of any version, block by block, including the older layouts the
// engine reads but never writes (file version 1, name and ambient blocks of version 1, level
// limits of version 1). Values are appended as the caller gives them, so a test spells out
// exactly the bytes of each record.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

class SectorDataWriter
{
public:
    explicit SectorDataWriter(uint32_t fileVersion = 2) : mFileVersion(fileVersion) {}

    // Opens the next kind's block.
    SectorDataWriter& Block(uint32_t version);
    // Opens a record of the current block with the common part: record version 1, the name,
    // the id (word 3 first) and the two colours (r, g, b, a).
    SectorDataWriter& Record(const std::string& name, const std::array<uint32_t, 4>& id,
                             const std::array<float, 4>& alpha = {0.1f, 0.2f, 0.3f, 0.5f},
                             const std::array<float, 4>& omega = {0.4f, 0.5f, 0.6f, 0.5f});
    // Appended to the current record.
    SectorDataWriter& U32(uint32_t value);
    SectorDataWriter& F32(float value);
    SectorDataWriter& Str(const std::string& text);
    SectorDataWriter& Raw(const std::string& bytes);
    // Empty blocks of the given version until there are `kinds` blocks.
    SectorDataWriter& EmptyBlocksUpTo(unsigned kinds, uint32_t version = 1);

    // The file: version, block count (the number of blocks unless given), the blocks.
    std::string Build() const { return Build(uint32_t(mBlocks.size())); }
    std::string Build(uint32_t blockCount) const;

private:
    struct BlockBytes
    {
        uint32_t version;
        std::vector<std::string> records;
    };

    uint32_t mFileVersion;
    std::vector<BlockBytes> mBlocks;
};

} // namespace GAME
