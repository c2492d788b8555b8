// The water data of a level, the payload of its chunk 9 (little-endian):
//   u32 magic 0xFEEDCBA9, u32 version (2; 1 has no wave-set count), u32 T types, u32 L layers,
//   u32 P paths, u32 W wave sets (version 2 and later),
//   then T water type records, L layer records, P path records and W wave-set records.
// Layer record: u32 n + n bytes type name, f32 height, f32 size x, f32 size z, u32 B, then B
// entries of u32 block index + 100 coverage bytes. Path record: u32 n + n bytes type name, f32
// height, u32 N, N control points of 64 bytes. Wave-set record: f32 height, 56-byte parameter
// block, u32 N, N control points of 64 bytes.
// Slot numbers are not stored: records come in slot order and go back into slots 0, 1, 2 ...
#include "engine/core/log.h"
#include "engine/uncategorisedlog.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "terrain/controlpoint.h"
#include "terrain/water.h"
#include "terrain/waterlayer.h"
#include "terrain/waterpath.h"
#include "terrain/watertype.h"
#include "terrain/watertypemanager.h"
#include "terrain/waterwaveset.h"

#include <algorithm>
#include <cstring>

namespace GAME
{

namespace
{

constexpr uint32_t kWaterDataMagic = 0xFEEDCBA9;
constexpr uint32_t kWaterDataVersion = 2;
constexpr uint64_t kDataBlockEntryBytes = 4 + 100;

// The u32 at that offset of the bytes left, or false when they do not hold it.
bool PeekUInt32(const BinaryReader& reader, uint64_t offset, uint64_t& out)
{
    if (offset + 4 > reader.GetRemaining())
    {
        return false;
    }
    uint32_t value;
    std::memcpy(&value, reader.GetCursor() + offset, 4);
    out = value;
    return true;
}

// Bytes of a record made of a type name, `fixed` bytes, then a u32 count of `entry`-byte entries;
// 0 when the bytes left cannot hold it or the name is longer than any string may be.
uint64_t NamedRecordBytes(const BinaryReader& reader, uint64_t fixed, uint64_t entry)
{
    uint64_t name = 0;
    uint64_t count = 0;
    if (!PeekUInt32(reader, 0, name) || name > BinaryReader::kMaxStringLength ||
        !PeekUInt32(reader, 4 + name + fixed, count))
    {
        return 0;
    }
    const uint64_t bytes = 4 + name + fixed + 4 + count * entry;
    return bytes <= reader.GetRemaining() ? bytes : 0;
}

uint64_t LayerRecordBytes(const BinaryReader& reader)
{
    return NamedRecordBytes(reader, 12, kDataBlockEntryBytes);
}

uint64_t PathRecordBytes(const BinaryReader& reader)
{
    return NamedRecordBytes(reader, 4, ControlPoint::kRecordBytes);
}

// Whether a record holds water a save would keep: a layer with a block, a curve of two points.
// Records without it are dropped by every save, whatever their reader makes of them.
bool LayerRecordHolds(const BinaryReader& reader)
{
    uint64_t name = 0;
    uint64_t count = 0;
    return PeekUInt32(reader, 0, name) && PeekUInt32(reader, 4 + name + 12, count) && count > 0;
}

bool PathRecordHolds(const BinaryReader& reader)
{
    uint64_t name = 0;
    uint64_t count = 0;
    return PeekUInt32(reader, 0, name) && PeekUInt32(reader, 4 + name + 4, count) && count > 1;
}

bool WaveSetRecordHolds(const BinaryReader& reader)
{
    uint64_t count = 0;
    return PeekUInt32(reader, WaterWaveSet::kHeaderBytes - 4, count) && count > 1;
}

uint64_t WaveSetRecordBytes(const BinaryReader& reader)
{
    uint64_t count = 0;
    if (!PeekUInt32(reader, WaterWaveSet::kHeaderBytes - 4, count))
    {
        return 0;
    }
    const uint64_t bytes = WaterWaveSet::kHeaderBytes + count * ControlPoint::kRecordBytes;
    return bytes <= reader.GetRemaining() ? bytes : 0;
}

// The counts a block opens with, read once for Load and ReadOver alike, so that both stop at
// the same byte.
struct WaterDataHeader
{
    uint32_t version = 0;
    uint32_t numTypes = 0;
    uint32_t numLayers = 0;
    uint32_t numPaths = 0;
    uint32_t numWaveSets = 0;
};

// False, with a line, where Load stops: a wrong magic, a header cut short, more types than fit.
bool ReadHeader(BinaryReader& reader, WaterDataHeader& out)
{
    const uint32_t magic = reader.ReadUInt32();
    if (magic != kWaterDataMagic)
    {
        LogUncategorised(kLogError, "Invalid water data, water will not be loaded.");
        LogRelease(kLogError, "Water data: the chunk does not start with the water magic");
        return false;
    }
    out.version = reader.ReadUInt32();
    if (out.version != kWaterDataVersion)
    {
        LogUncategorised(kLogWarning,
                         "Warning water data is version %u, current version is %u, please rebuild the map.",
                         out.version, kWaterDataVersion);
    }
    out.numTypes = reader.ReadUInt32();
    out.numLayers = reader.ReadUInt32();
    out.numPaths = reader.ReadUInt32();
    out.numWaveSets = out.version >= 2 ? reader.ReadUInt32() : 0;
    if (reader.HasFailed())
    {
        LogRelease(kLogError, "Water data: the header is cut short");
        return false;
    }
    // Each type record is at least its version word and fourteen floats.
    if (out.numTypes > reader.GetRemaining() / 60)
    {
        LogRelease(kLogError, "Water data: %u water types do not fit in the %u bytes left", out.numTypes,
                   reader.GetRemaining());
        return false;
    }
    return true;
}

// Steps over `count` records as Load's reader of their kind does; false where it stops.
bool SkipRecords(BinaryReader& reader, uint32_t count, uint64_t (*measure)(const BinaryReader&))
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint64_t bytes = measure(reader);
        if (bytes == 0)
        {
            return false;
        }
        reader.Skip(uint32_t(bytes));
    }
    return true;
}

} // namespace

bool Water::ReadOver(BinaryReader& reader)
{
    WaterDataHeader header;
    if (!ReadHeader(reader, header))
    {
        return false;
    }
    for (uint32_t i = 0; i < header.numTypes; ++i)
    {
        WaterType type;
        if (!type.Load(reader))
        {
            return false;
        }
    }
    return SkipRecords(reader, header.numLayers, LayerRecordBytes) &&
           SkipRecords(reader, header.numPaths, PathRecordBytes) &&
           SkipRecords(reader, header.numWaveSets, WaveSetRecordBytes);
}

bool Water::Load(BinaryReader& reader)
{
    mNumLeftOut = 0;
    if (mElementSpace == nullptr || mDevice == nullptr)
    {
        return false;
    }
    WaterDataHeader header;
    if (!ReadHeader(reader, header))
    {
        return false;
    }
    const uint32_t version = header.version;
    const uint32_t numTypes = header.numTypes;
    const uint32_t numLayers = header.numLayers;
    const uint32_t numPaths = header.numPaths;
    const uint32_t numWaveSets = header.numWaveSets;

    // Types this load registered hold one reference of their own until the objects took theirs.
    mem::vector<const WaterType*> registered;
    auto releaseRegistered = [&registered]()
    {
        for (const WaterType* type : registered)
        {
            WaterTypeManager::Get().ReleaseWaterType(type);
        }
    };
    for (uint32_t i = 0; i < numTypes; ++i)
    {
        WaterType type;
        if (!type.Load(reader))
        {
            releaseRegistered();
            return false;
        }
        if (const WaterType* added = WaterTypeManager::Get().AddWaterType(type))
        {
            registered.push_back(added);
        }
    }

    // Reads `count` records of one kind into its slots from 0, each into an object `make` gives;
    // records past the slots are measured and skipped. False when the bytes left cannot hold the
    // next record.
    // Records that held water and are not kept count as left out.
    auto readRecords = [this, &reader, version](const char* kind, uint32_t count, auto& slots,
                                                uint64_t (*measure)(const BinaryReader&),
                                                bool (*holds)(const BinaryReader&), auto&& make)
    {
        const unsigned numSlots = unsigned(slots.size());
        if (count > numSlots)
        {
            LogRelease(kLogWarning, "Water data: %u water %ss, the %u past %u are left out", count, kind,
                       count - numSlots, numSlots);
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint64_t bytes = measure(reader);
            if (bytes == 0)
            {
                LogRelease(kLogError, "Water data: water %s %u is cut short", kind, i);
                return false;
            }
            BinaryReader record(reader.GetCursor(), uint32_t(bytes));
            reader.Skip(uint32_t(bytes));
            const bool held = holds(record);
            if (i >= numSlots)
            {
                mNumLeftOut += held ? 1 : 0;
                continue;
            }
            auto object = make(i);
            if (object->Load(record, version))
            {
                slots[i] = std::move(object);
            }
            else
            {
                slots[i] = nullptr;
                LogUncategorised(kLogError, "Failed to load water %s %u.", kind, i);
                LogRelease(kLogError, "Water data: water %s %u did not load and is left out", kind, i);
                mNumLeftOut += held ? 1 : 0;
            }
        }
        return true;
    };

    mNumLayers = std::min(numLayers, kMaxLayers);
    mNumPaths = std::min(numPaths, kMaxPaths);
    // Data before version 2 has no wave sets: the count stays as it was.
    if (version >= 2)
    {
        mNumWaveSets = std::min(numWaveSets, kMaxWaveSets);
    }
    const bool complete =
        readRecords("layer", numLayers, mLayers, LayerRecordBytes, LayerRecordHolds,
                    [this](unsigned i) {
                        return std::make_unique<WaterLayer>(i, mNumBlocksX, mNumBlocksY, 9.0f, *mElementSpace,
                                                            mDevice, this);
                    }) &&
        readRecords("path", numPaths, mPaths, PathRecordBytes, PathRecordHolds,
                    [this](unsigned i)
                    { return std::make_unique<WaterPath>(i, *mElementSpace, mDevice, this); }) &&
        readRecords("wave set", numWaveSets, mWaveSets, WaveSetRecordBytes, WaveSetRecordHolds,
                    [this](unsigned i)
                    { return std::make_unique<WaterWaveSet>(i, *mElementSpace, mDevice, this); });
    releaseRegistered();
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        if (mLayers[i] != nullptr)
        {
            mNumLeftOut += mLayers[i]->GetNumBlocksLeftOut();
        }
    }
    return complete;
}

void Water::CollectWaterTypes(mem::vector<const WaterType*>& types) const
{
    types.clear();
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        if (mLayers[i] != nullptr && mLayers[i]->GetWaterType() != nullptr)
        {
            types.push_back(mLayers[i]->GetWaterType());
        }
    }
    for (unsigned i = 0; i < mNumPaths; ++i)
    {
        if (mPaths[i] != nullptr && mPaths[i]->GetWaterType() != nullptr)
        {
            types.push_back(mPaths[i]->GetWaterType());
        }
    }
}

void Water::Save(BinaryWriter& writer)
{
    Cleanup();
    mem::vector<const WaterType*> types;
    CollectWaterTypes(types);

    // An object without a type cannot be read back: its record would name no registered type.
    mem::vector<const WaterLayer*> layers;
    for (unsigned i = 0; i < mNumLayers; ++i)
    {
        if (const WaterLayer* layer = mLayers[i].get(); layer != nullptr && layer->GetNumBlocks() > 0)
        {
            if (layer->GetWaterType() != nullptr)
            {
                layers.push_back(layer);
            }
            else
            {
                LogRelease(kLogWarning, "Water: layer %u has no water type and is not saved", i);
            }
        }
    }
    mem::vector<const WaterPath*> paths;
    for (unsigned i = 0; i < mNumPaths; ++i)
    {
        if (const WaterPath* path = mPaths[i].get(); path != nullptr && path->GetNumControlPoints() > 1)
        {
            if (path->GetWaterType() != nullptr)
            {
                paths.push_back(path);
            }
            else
            {
                LogRelease(kLogWarning, "Water: path %u has no water type and is not saved", i);
            }
        }
    }
    mem::vector<const WaterWaveSet*> waveSets;
    for (unsigned i = 0; i < mNumWaveSets; ++i)
    {
        if (const WaterWaveSet* waveSet = mWaveSets[i].get();
            waveSet != nullptr && waveSet->GetNumControlPoints() > 1)
        {
            waveSets.push_back(waveSet);
        }
    }

    writer.WriteUInt32(kWaterDataMagic);
    writer.WriteUInt32(kWaterDataVersion);
    writer.WriteUInt32(uint32_t(types.size()));
    writer.WriteUInt32(uint32_t(layers.size()));
    writer.WriteUInt32(uint32_t(paths.size()));
    writer.WriteUInt32(uint32_t(waveSets.size()));
    for (const WaterType* type : types)
    {
        type->Save(writer);
    }
    for (const WaterLayer* layer : layers)
    {
        layer->Save(writer);
    }
    for (const WaterPath* path : paths)
    {
        path->Save(writer);
    }
    for (const WaterWaveSet* waveSet : waveSets)
    {
        waveSet->Save(writer);
    }
}

void Water::Cleanup()
{
    for (unsigned i = 0, count = mNumLayers; i < count; ++i)
    {
        if (mLayers[i] == nullptr)
        {
            continue;
        }
        mLayers[i]->Cleanup();
        if (mLayers[i]->GetNumBlocks() == 0)
        {
            mLayers[i]->DestroyPhysics();
            ReleaseLayerSlot(i);
        }
    }
    for (unsigned i = 0, count = mNumPaths; i < count; ++i)
    {
        if (mPaths[i] != nullptr && mPaths[i]->GetNumControlPoints() < 2)
        {
            RemoveWaterCurve(mPaths[i].get());
        }
    }
    for (unsigned i = 0, count = mNumWaveSets; i < count; ++i)
    {
        if (mWaveSets[i] != nullptr && mWaveSets[i]->GetNumControlPoints() < 2)
        {
            RemoveWaterCurve(mWaveSets[i].get());
        }
    }
}

} // namespace GAME
