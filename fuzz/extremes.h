#pragma once
// Sizes and places from the ordinary to past what the world holds, for targets that drive what
// they loaded through searches and obstacles: not a number, infinite, the float range's end,
// 3e38, 1e9, 1e8, a million, and a few ordinary ones.
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace GAME::fuzz
{

inline constexpr float kExtremes[] = {
    std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(),
    FLT_MAX,
    3e38f,
    -3e38f,
    1e9f,
    1e8f,
    -1e8f,
    1e6f,
    100.0f,
    16.0f,
    0.5f,
    0.0f,
    -1.0f,
};

// Two extremes picked by a hash of the bytes, so that the runs visit each pair in turn, and a
// float made of four of the bytes themselves.
struct PickedExtremes
{
    float first;
    float second;
    float own;
};

inline PickedExtremes PickExtremes(const uint8_t* data, size_t size)
{
    constexpr size_t kCount = sizeof kExtremes / sizeof kExtremes[0];
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i)
    {
        hash = (hash ^ data[i]) * 16777619u;
    }
    PickedExtremes picked{kExtremes[hash % kCount], kExtremes[(hash / kCount) % kCount], 0.0f};
    if (size >= 4)
    {
        std::memcpy(&picked.own, data + (hash >> 8) % (size - 3), sizeof picked.own);
    }
    return picked;
}

} // namespace GAME::fuzz
