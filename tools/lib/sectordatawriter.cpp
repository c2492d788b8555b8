/*
 * Builds a sector data file through chained calls that append to the last record of the last
 * block. Block must therefore come before Record, and Record before any value, because back()
 * needs a non-empty vector. Build joins the collected bytes and adds the versions and counts.
 */
#include "sectordatawriter.h"

namespace GAME
{

namespace
{

void Append32(std::string& out, const void* value)
{
    // Copies the value in the machine's own byte order.
    out.append(static_cast<const char*>(value), 4);
}

} // namespace

SectorDataWriter& SectorDataWriter::Block(uint32_t version)
{
    mBlocks.push_back({version, {}});
    return *this;
}

SectorDataWriter& SectorDataWriter::Record(const std::string& name, const std::array<uint32_t, 4>& id,
                                           const std::array<float, 4>& alpha,
                                           const std::array<float, 4>& omega)
{
    mBlocks.back().records.emplace_back();
    U32(1).Str(name);
    // An id of {1, 2, 3, 4} is written as 4, 3, 2, 1.
    for (int word = 3; word >= 0; --word)
    {
        U32(id[size_t(word)]);
    }
    for (float value : alpha)
    {
        F32(value);
    }
    for (float value : omega)
    {
        F32(value);
    }
    return *this;
}

SectorDataWriter& SectorDataWriter::U32(uint32_t value)
{
    Append32(mBlocks.back().records.back(), &value);
    return *this;
}

SectorDataWriter& SectorDataWriter::F32(float value)
{
    Append32(mBlocks.back().records.back(), &value);
    return *this;
}

SectorDataWriter& SectorDataWriter::Str(const std::string& text)
{
    U32(uint32_t(text.size()));
    mBlocks.back().records.back() += text;
    return *this;
}

SectorDataWriter& SectorDataWriter::Raw(const std::string& bytes)
{
    mBlocks.back().records.back() += bytes;
    return *this;
}

SectorDataWriter& SectorDataWriter::EmptyBlocksUpTo(unsigned kinds, uint32_t version)
{
    // With two blocks and kinds at 5, three are added; surplus blocks stay.
    while (mBlocks.size() < kinds)
    {
        Block(version);
    }
    return *this;
}

// The count is written as given, so it may differ from the blocks that follow.
std::string SectorDataWriter::Build(uint32_t blockCount) const
{
    std::string out;
    Append32(out, &mFileVersion);
    Append32(out, &blockCount);
    for (const auto& block : mBlocks)
    {
        Append32(out, &block.version);
        const uint32_t count = uint32_t(block.records.size());
        Append32(out, &count);
        for (const std::string& record : block.records)
        {
            out += record;
        }
    }
    return out;
}

} // namespace GAME
