/*
 * Fills, stores and compares the four-word identity of a region. Both Write overloads go through
 * one template, so either kind of writer puts out the same words in the order in which Read takes
 * them back.
 */
#include "world/regionid.h"

#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "objects/uniqueid.h"

namespace GAME
{

namespace
{

template <class Writer> void WriteWords(const uint32_t (&words)[4], Writer& writer)
{
    for (uint32_t word : words)
    {
        writer.WriteUInt32(word);
    }
}

} // namespace

bool RegionId::CreateUnique()
{
    return CreateGuidWords(mWords);
}

int RegionId::GetData(int index) const
{
    if (index < 0 || index > 3)
    {
        return 0;
    }
    return static_cast<int>(mWords[index]);
}

void RegionId::Read(BinaryReader& reader)
{
    for (uint32_t& word : mWords)
    {
        word = reader.ReadUInt32();
    }
}

void RegionId::Write(BinaryWriter& writer) const
{
    WriteWords(mWords, writer);
}

void RegionId::Write(ChunkedBinaryWriter& writer) const
{
    WriteWords(mWords, writer);
}

bool RegionId::operator==(const RegionId& other) const
{
    return mWords[0] == other.mWords[0] && mWords[1] == other.mWords[1] && mWords[2] == other.mWords[2] &&
           mWords[3] == other.mWords[3];
}

bool RegionId::operator<(const RegionId& other) const
{
    // The first word that differs decides: {1, 9, 0, 0} sorts before {2, 0, 0, 0}. Equal
    // identifiers fall through to false, as the ordering of a map key requires.
    for (int word = 0; word < 4; ++word)
    {
        if (mWords[word] != other.mWords[word])
        {
            return mWords[word] < other.mWords[word];
        }
    }
    return false;
}

} // namespace GAME
