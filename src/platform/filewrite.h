#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace GAME
{

// Writes the bytes at `offset` in the file of an open stream with one call, leaving the stream's
// position alone; the stream must hold no buffered output. False unless every byte was written.
bool WriteStreamAt(FILE* stream, const void* bytes, size_t size, uint64_t offset);

} // namespace GAME
