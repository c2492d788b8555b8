#pragma once
// Writes animation files. Version 2 starts with "ANM" and the byte 2 and names each bone with a
// length-prefixed string; version 1 has no tag, 32-byte bone names and keys without scale. Both
// continue with a header (bone count, frame count, frame rate), the bone tracks and an optional
// text tail. Rotations are written as given: the file holds the inverse of what a pose uses.
// Little-endian throughout.
#include "engine/math/quat.h"
#include "engine/math/vec3.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace GAME
{

struct AnmKey
{
    Vec3 translation;
    Quat rotation;
    Vec3 scale{1.0f, 1.0f, 1.0f};
    Quat scaleRotation;
};

struct AnmTrack
{
    std::string bone;
    std::vector<AnmKey> keys;
};

struct AnmFile
{
    int version = 2;
    int32_t frameRate = 30;
    std::vector<AnmTrack> tracks;
    // When set, written in place of the track count and the first track's key count (to
    // describe damaged files); every track's keys are written as they stand.
    std::optional<int32_t> boneCount;
    std::optional<uint32_t> frameCount;
    // Appended after the last track.
    std::string text;
};

std::string BuildAnmFile(const AnmFile& file);

// Text-tail blocks.
std::string AnmCallbackPointText(const std::string& name, int frame);
std::string AnmCreateEntityText(int frame, const std::string& entity, const std::string& attachPoint);
std::string AnmRagDollText(const std::string& effectType, const std::string& direction,
                           const std::string& elevation, const std::string& push);

} // namespace GAME
