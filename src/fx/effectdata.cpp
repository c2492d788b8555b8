/*
 * Reads, writes and edits the list of named emitter definitions that make up one particle effect.
 * Load locks the file's bytes and hands them to BufferLoad, which clears the list and then parses
 * one record after another; Save runs the other way, filling a memory buffer through BinaryWrite
 * before anything touches the disk. The names and the definitions lie in two parallel lists joined
 * only by index, so whatever adds or removes an entry must change both. The slot accessors forward
 * to the definition at the index.
 */
#include "fx/effectdata.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "fx/emitterdata.h"
#include "io/atomicfile.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/filesource.h"
#include "io/filesystem.h"
#include "platform/messagebox.h"

#include <cstdio>
#include <cstring>

namespace GAME
{

namespace
{

// The format must hold exactly one %s, which takes the path. A message longer than 1023 characters
// is cut off by snprintf rather than overrunning the buffer.
void ShowFileError(const char* format, const char* path)
{
    char text[1024];
    std::snprintf(text, sizeof text, format, path);
    ShowMessageBox("ERROR", text, kMessageBoxOk);
}

} // namespace

EffectData::~EffectData()
{
    Clear();
}

void EffectData::Clear()
{
    for (EmitterData* emitter : mEmitters)
    {
        delete emitter;
    }
    mEmitters.clear();
    mNames.clear();
}

bool EffectData::BufferLoad(const void* data, int size)
{
    // Clearing comes before the version check, so refused data leaves an empty effect and not the
    // previous one.
    Clear();
    // Too short to hold a version reads as a wrong one.
    if (!IsEffectFile(data, size))
    {
        if (gEngine != nullptr)
        {
            gEngine->Log(kLogError, "LOAD_EFFECT:Wrong Version or Incompatible File.");
        }
        LogRelease(kLogError, "LOAD_EFFECT:Wrong Version or Incompatible File.");
        return false;
    }
    BinaryReader reader(data, uint32_t(size));
    reader.Skip(4);
    bool whole = true;
    // Data that ends right after the version word never enters the loop and loads as a valid
    // effect with no emitters.
    while (reader.GetRemaining() > 0)
    {
        // One to three stray bytes after the last record make this read fail: the result is false,
        // but the emitters already read stay.
        const uint32_t length = reader.ReadUInt32();
        if (reader.HasFailed())
        {
            LogRelease(kLogError, "EffectData: emitter %d ends inside its name length", GetNumEmitters());
            return false;
        }
        std::string name;
        // Both limits are tested before the resize, so a corrupt length cannot cause a huge
        // allocation. With 50 bytes left, a length of 60 is refused although it is far below
        // kMaxNameLength.
        if (length <= kMaxNameLength && length <= reader.GetRemaining())
        {
            name.resize(length);
            reader.ReadBytes(name.data(), length);
        }
        else
        {
            // The name is lost, not the emitter: its block may still follow the length word.
            LogRelease(kLogError,
                       "EffectData: the %u-byte name of emitter %d does not fit in the %u bytes left", length,
                       GetNumEmitters(), reader.GetRemaining());
            whole = false;
        }
        EmitterData* emitter = new EmitterData();
        if (!emitter->BinaryRead(reader))
        {
            LogRelease(kLogError, "EffectData: emitter %d is cut short; the %d before it are kept",
                       GetNumEmitters(), GetNumEmitters());
            // The definition is not in the list yet, so Clear would not find it and it must be
            // deleted here.
            delete emitter;
            return false;
        }
        // Definition and name are added together, and only after the whole block was read, which
        // keeps index i the same entry in both lists.
        mEmitters.push_back(emitter);
        mNames.push_back(std::move(name));
    }
    return whole;
}

// The version is copied out with memcpy because the buffer need not be aligned for a 32-bit read.
// Version 101 is stored as the bytes 65 00 00 00 in hex.
bool EffectData::IsEffectFile(const void* data, int size)
{
    uint32_t version = 0;
    if (data == nullptr || size < int(sizeof version))
    {
        return false;
    }
    std::memcpy(&version, data, sizeof version);
    return version == kVersion;
}

void EffectData::BinaryWrite(BinaryWriter& writer) const
{
    writer.WriteUInt32(kVersion);
    for (size_t i = 0; i < mEmitters.size(); ++i)
    {
        writer.WriteUInt32(uint32_t(mNames[i].size()));
        writer.WriteBytes(mNames[i].data(), int(mNames[i].size()));
        mEmitters[i]->BinaryWrite(writer);
    }
}

bool EffectData::Save(const char* path, FileSystem* fs) const
{
    BinaryWriter writer;
    BinaryWrite(writer);
    // A file the file system knows is replaced where it lies (with its real letter case, which
    // the found full path no longer carries); any other path is written as given.
    std::string target = path != nullptr ? path : "";
    std::string found;
    if (fs != nullptr && path != nullptr && fs->FindFullFilePath(path, found))
    {
        fs->GetWritePath(path, target);
    }
    // The tests run left to right, so a failed writer or an empty target ends the save before the
    // existing file is touched.
    if (writer.HasFailed() || target.empty() ||
        !AtomicWriteFile(target, writer.GetBuffer(), writer.GetLength(), false))
    {
        ShowFileError("Could not open: %s  for saving.", path != nullptr ? path : "");
        return false;
    }
    return true;
}

// If the file does not open or is too large, BufferLoad is not reached and the current definitions
// stay in place.
bool EffectData::Load(const char* path, FileSystem* fs)
{
    File* file = fs != nullptr && path != nullptr ? fs->OpenFile(path, kFileModeRead) : nullptr;
    if (file == nullptr)
    {
        ShowFileError("Could not open: %s  for loading.", path != nullptr ? path : "");
        return false;
    }
    const unsigned length = file->GetLength();
    bool loaded = false;
    // BufferLoad takes the size as an int, so a larger length would turn negative in the cast.
    if (length > 0x7FFFFFFFu)
    {
        LogRelease(kLogError, "EffectData: %s is too large to be an effect file (%u bytes)", path, length);
    }
    else if (const void* bytes = file->Lock(0, length))
    {
        loaded = BufferLoad(bytes, int(length));
        // Unlocked only after parsing, since the reader works directly on the locked bytes.
        file->Unlock();
    }
    else
    {
        // An empty file: no version.
        loaded = BufferLoad(nullptr, int(length));
    }
    fs->CloseFile(file);
    return loaded;
}

void EffectData::AddEmitterData(EmitterData* emitter)
{
    mEmitters.push_back(emitter);
    mNames.push_back("New Emitter");
}

// The caller must fetch the pointer with GetEmitterData before this call, because afterwards the
// list no longer leads to it.
void EffectData::RemoveEmitterData(int index)
{
    if (index < 0 || index >= GetNumEmitters())
    {
        return;
    }
    mEmitters.erase(mEmitters.begin() + index);
    mNames.erase(mNames.begin() + index);
}

// Like the accessors below, this does no range check: an index of -1 would become a huge size_t
// and read outside the list.
std::string EffectData::GetString(int index, int slot) const
{
    return mEmitters[size_t(index)]->GetString(slot);
}

void EffectData::SetString(int index, int slot, const std::string& value)
{
    mEmitters[size_t(index)]->SetString(slot, value);
}

bool EffectData::GetBoolean(int index, int slot) const
{
    return mEmitters[size_t(index)]->GetBoolean(slot);
}

void EffectData::SetBoolean(int index, int slot, bool value)
{
    mEmitters[size_t(index)]->SetBoolean(slot, value);
}

int EffectData::GetInteger(int index, int slot) const
{
    return mEmitters[size_t(index)]->GetInteger(slot);
}

void EffectData::SetInteger(int index, int slot, int value)
{
    mEmitters[size_t(index)]->SetInteger(slot, value);
}

float EffectData::GetFloat(int index, int slot) const
{
    return mEmitters[size_t(index)]->GetFloat(slot);
}

void EffectData::SetFloat(int index, int slot, float value)
{
    mEmitters[size_t(index)]->SetFloat(slot, value);
}

bool EffectData::GetLoop(int index) const
{
    return mEmitters[size_t(index)]->GetLoop();
}

void EffectData::SetLoop(int index, bool loop)
{
    mEmitters[size_t(index)]->SetLoop(loop);
}

// A null name is stored as an empty one, here and in the two methods below.
void EffectData::ImageLoad(int index, const char* name)
{
    mEmitters[size_t(index)]->SetTextureName(name != nullptr ? name : "");
}

void EffectData::ShaderLoad(int index, const char* name)
{
    mEmitters[size_t(index)]->SetShaderName(name != nullptr ? name : "");
}

void EffectData::DropDecalLoad(int index, const char* name)
{
    mEmitters[size_t(index)]->SetDropDecalName(name != nullptr ? name : "");
}

// Counts reserved capacity, not just the entries in use, and leaves out the EffectData object
// itself. A null definition adds only its pointer slot.
unsigned EffectData::GetAllocatedSize() const
{
    size_t size = mNames.capacity() * sizeof(std::string) + mEmitters.capacity() * sizeof(EmitterData*);
    for (size_t i = 0; i < mEmitters.size(); ++i)
    {
        size += mNames[i].capacity();
        if (mEmitters[i] != nullptr)
        {
            size += sizeof(EmitterData) + mEmitters[i]->GetAllocatedSize();
        }
    }
    return unsigned(size);
}

} // namespace GAME
