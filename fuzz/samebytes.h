#pragma once
// Round trips in the fuzz targets: what a reader took back in writes the same bytes again.
#include "io/binarywriter.h"

#include <cstring>

namespace GAME::fuzz
{

inline bool SameBytes(const BinaryWriter& a, const BinaryWriter& b)
{
    return a.GetLength() == b.GetLength() && std::memcmp(a.GetBuffer(), b.GetBuffer(), a.GetLength()) == 0;
}

} // namespace GAME::fuzz
