#pragma once
// The definition of one particle effect: an ordered list of named emitter definitions, which is
// what an effect file holds. One EffectData is shared read-only by every effect made from it.
//
// An effect file (little-endian, no padding): u32 version 101, then emitter records until the
// data is used up, each {u32 name length n, n name bytes without terminator, one emitter block
// in either form (see emitterdata.h)}. There is no emitter count; the version word alone is a
// valid effect without emitters.
#include "engine/core/containers.h"

#include <cstdint>
#include <string>

namespace GAME
{

class BinaryWriter;
class EmitterData;
class FileSystem;

class EffectData
{
public:
    static constexpr uint32_t kVersion = 101;
    // Longer names are taken as corrupt and read as empty.
    static constexpr uint32_t kMaxNameLength = 0x100000;

    EffectData() = default;
    // Deletes every emitter definition.
    ~EffectData();
    // The definitions are owned: a copy would delete them twice.
    EffectData(const EffectData&) = delete;
    EffectData& operator=(const EffectData&) = delete;

    // Writes the effect file through an atomic replace, to the file the file system finds under
    // the path, else to the path as given. False, with the old file left as it was and an
    // "ERROR" message box, when the file cannot be written.
    bool Save(const char* path, FileSystem* fs) const;
    // The whole effect file, as Save writes it.
    void BinaryWrite(BinaryWriter& writer) const;
    // Reads an effect file through the file system. False, with an "ERROR" message box, when it
    // does not open; a file that opens is read as BufferLoad reads it.
    bool Load(const char* path, FileSystem* fs);
    // Replaces the contents with the effect file held in memory. A wrong version leaves the
    // effect empty; a record cut short ends the read, keeping the emitters before it. False
    // when anything was refused (also logged in the "Release" category).
    bool BufferLoad(const void* data, int size);

    // Appends the definition, taking ownership, with the name "New Emitter".
    void AddEmitterData(EmitterData* emitter);
    // Removes the entry; the definition is not deleted (the caller keeps it). An index outside
    // the list changes nothing.
    void RemoveEmitterData(int index);
    int GetNumEmitters() const { return int(mEmitters.size()); }
    const EmitterData* GetEmitterData(int index) const { return mEmitters[size_t(index)]; }
    void GetName(int index, std::string& name) const { name = mNames[size_t(index)]; }
    void SetName(int index, const std::string& name) { mNames[size_t(index)] = name; }

    // Parameter slots of emitter `index`; the caller guarantees the index.
    std::string GetString(int index, int slot) const;
    void SetString(int index, int slot, const std::string& value);
    bool GetBoolean(int index, int slot) const;
    void SetBoolean(int index, int slot, bool value);
    int GetInteger(int index, int slot) const;
    void SetInteger(int index, int slot, int value);
    float GetFloat(int index, int slot) const;
    void SetFloat(int index, int slot, float value);
    bool GetLoop(int index) const;
    // The loop flag and the loop of the emitter-time curves.
    void SetLoop(int index, bool loop);
    // These only store the name; no resource is requested.
    void ImageLoad(int index, const char* name);
    void ShaderLoad(int index, const char* name);
    void DropDecalLoad(int index, const char* name);

    // Whether the bytes begin with the version this reader takes.
    static bool IsEffectFile(const void* data, int size);

    // Heap bytes for the memory statistics of effect resources.
    unsigned GetAllocatedSize() const;

private:
    void Clear();

    mem::vector<std::string> mNames;
    mem::vector<EmitterData*> mEmitters;
};

} // namespace GAME
