#pragma once
// Round trips in the fuzz targets: what a reader took back in writes the same bytes again.
#include "io/binaryreader.h"
#include "io/binarywriter.h"

#include <cstring>

namespace GAME::fuzz
{

inline bool SameBytes(const BinaryWriter& a, const BinaryWriter& b)
{
    return a.GetLength() == b.GetLength() && std::memcmp(a.GetBuffer(), b.GetBuffer(), a.GetLength()) == 0;
}

// Whether the written bytes read back whole through `read` (handed a reader over them) and what
// it read writes them again through `write` (handed a writer).
template <class Read, class Write>
bool ReadsBackTheSame(const BinaryWriter& written, Read&& read, Write&& write)
{
    BinaryReader reader(written.GetBuffer(), written.GetLength());
    if (!read(reader) || reader.GetRemaining() != 0)
    {
        return false;
    }
    BinaryWriter again;
    write(again);
    return SameBytes(written, again);
}

} // namespace GAME::fuzz
