/*
 * Turns an animation description into the bytes of an animation file, and formats the text blocks
 * that may follow the tracks. BuildAnmFile writes tag, header, tracks and text in one forward pass
 * through a BinaryWriter. The text functions write no file themselves: their strings reach it only
 * when a caller puts them in the text field before building.
 */
#include "lib/anmwriter.h"

#include "io/binarywriter.h"
#include "lib/mshwriter.h"

namespace GAME
{

namespace
{

void WriteQuat(BinaryWriter& out, const Quat& q)
{
    out.WriteFloat(q.x);
    out.WriteFloat(q.y);
    out.WriteFloat(q.z);
    out.WriteFloat(q.w);
}

} // namespace

std::string BuildAnmFile(const AnmFile& file)
{
    BinaryWriter out;
    if (file.version != 1)
    {
        // The low byte of the version is the fourth tag byte. Version 1 alone goes without a tag.
        const uint8_t tag[4] = {'A', 'N', 'M', uint8_t(file.version)};
        out.WriteBytes(tag, 4);
    }
    // An empty track list has no front(), so it counts as zero frames. Later tracks with other key
    // counts do not change the number.
    const uint32_t keysOfFirst = file.tracks.empty() ? 0u : uint32_t(file.tracks.front().keys.size());
    out.WriteInt32(file.boneCount.value_or(int32_t(file.tracks.size())));
    out.WriteUInt32(file.frameCount.value_or(keysOfFirst));
    out.WriteInt32(file.frameRate);
    for (const AnmTrack& track : file.tracks)
    {
        if (file.version == 1)
        {
            WriteName32(out, track.bone);
        }
        else
        {
            out.WriteUInt32(uint32_t(track.bone.size()));
            out.WriteBytes(track.bone.data(), int(track.bone.size()));
        }
        for (const AnmKey& key : track.keys)
        {
            out.WriteVec3(key.translation);
            WriteQuat(out, key.rotation);
            if (file.version != 1)
            {
                out.WriteVec3(key.scale);
                WriteQuat(out, key.scaleRotation);
            }
        }
    }
    // No length goes before the text, so it simply runs to the end of the file.
    out.WriteBytes(file.text.data(), int(file.text.size()));
    return std::string(reinterpret_cast<const char*>(out.GetBuffer()), out.GetLength());
}

std::string AnmCallbackPointText(const std::string& name, int frame)
{
    return "CallbackPoint\n{\n    name = \"" + name + "\"\n    frame = " + std::to_string(frame) + "\n}\n";
}

std::string AnmCreateEntityText(int frame, const std::string& entity, const std::string& attachPoint)
{
    return "CreateEntity\n{\n    frame = " + std::to_string(frame) + "\n    entity = \"" + entity +
           "\"\n    attach = \"" + attachPoint + "\"\n}\n";
}

std::string AnmRagDollText(const std::string& effectType, const std::string& direction,
                           const std::string& elevation, const std::string& push)
{
    return "RagDollData\n{\n    effectType = \"" + effectType + "\"\n    direction = \"" + direction +
           "\"\n    elevation = \"" + elevation + "\"\n    push = \"" + push + "\"\n}\n";
}

} // namespace GAME
