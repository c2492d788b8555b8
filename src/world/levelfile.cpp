// A level file, little-endian: "LVL", a version byte (written 15; files from 10 on are read),
// from version 15 the stored box (centre x, y, z, half extents x, y, z as f32), then chunks to
// the end of the file, each a u32 identifier, an i32 payload length and the payload:
//   5  entities: name table (i32 count, then u32 length and bytes per name), i32 record count,
//      records (i32 name index, 12 f32 coordinates, i32 id flag, 4 u32 id words when set)
//   20 extra data: records to the chunk's end (i32 record index, i32 length, bytes)
//   6  ground: u32 kind (from version 11; 0 editor terrain, 1 grid, 2 run-time terrain,
//      3 random grid), then the ground's own block
//   9  water, 28 navigation blob, 23 sector layers, 3 impassable data (old files only; written
//      back as read, with an editable ground's flags in its cells)
#include "engine/core/log.h"
#include "engine/engine.h"
#include "fx/billboard.h"
#include "io/atomicfile.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/filesystem.h"
#include "io/stringtable.h"
#include "nav/impassabledata.h"
#include "net/connectionmanager.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "objects/uniqueid.h"
#include "platform/folderlock.h"
#include "terrain/terrain.h"
#include "terrain/terrainrt.h"
#include "terrain/water.h"
#include "world/gridregionrandom.h"
#include "world/instancegroupmanager.h"
#include "world/level.h"
#include "world/levelleftout.h"
#include "world/missingrecordbillboard.h"
#include "world/region.h"
#include "world/world.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace GAME
{

namespace
{

constexpr uint8_t kTag[3] = {'L', 'V', 'L'};
constexpr int kVersionWritten = 15;
constexpr int kOldestVersion = 10;
// From this version the ground chunk starts with its kind.
constexpr int kGroundKindVersion = 11;
// From this version the header carries the stored box.
constexpr int kBoxVersion = 15;

enum LevelChunk : uint32_t
{
    kChunkImpassable = 3,
    kChunkEntities = 5,
    kChunkGround = 6,
    kChunkWater = 9,
    kChunkEntityData = 20,
    kChunkSectorLayers = 23,
    kChunkNavigation = 28,
};

enum GroundKind : uint32_t
{
    kGroundEditorTerrain = 0,
    kGroundGrid = 1,
    kGroundRunTimeTerrain = 2,
    kGroundRandomGrid = 3,
};

constexpr uint32_t kChunkHeaderSize = 8;
// Name index, 12 coordinate floats, id flag.
constexpr uint32_t kRecordSize = 4 + 12 * 4 + 4;
constexpr uint32_t kIdSize = 16;

const char kMissingRecordTexture[] = "system/textures/missingrecord.tex";

// What a chunk of a kind the reader takes once held, once a later one has replaced it; null for
// the other kinds.
const char* ReplacedChunk(uint32_t id)
{
    switch (id)
    {
    case kChunkEntities:
        return "the entities of an earlier entities chunk, which a later one replaces";
    case kChunkEntityData:
        return "the entity data of an earlier entity data chunk, which a later one replaces";
    case kChunkGround:
        return "the ground of an earlier ground chunk, which a later one replaces";
    case kChunkWater:
        return "the water of an earlier water chunk, which a later one replaces";
    case kChunkSectorLayers:
        return "the sector layers of an earlier sector layer chunk, which a later one replaces";
    default:
        return nullptr;
    }
}

void LogTruncated()
{
    LogRelease(kLogWarning, "Level file truncated prematurely");
}

Coords ReadCoords(BinaryReader& reader)
{
    Coords coords;
    reader.ReadVec3(coords.xAxis);
    reader.ReadVec3(coords.yAxis);
    reader.ReadVec3(coords.zAxis);
    reader.ReadVec3(coords.origin);
    return coords;
}

void WriteCoords(BinaryWriter& writer, const Coords& coords)
{
    writer.WriteVec3(coords.xAxis);
    writer.WriteVec3(coords.yAxis);
    writer.WriteVec3(coords.zAxis);
    writer.WriteVec3(coords.origin);
}

// A block reader over the rest of the image from `offset`: it reads as the file's reader
// would, so a block's own reader may stop short of or past its chunk's end.
struct BlockRead
{
    bool ok;
    uint32_t consumed;
};

template <class ReadBlock>
BlockRead ReadBlockAt(const uint8_t* image, uint32_t size, uint32_t offset, ReadBlock read)
{
    BinaryReader block(image + offset, size - offset);
    const bool ok = read(block) && !block.HasFailed();
    return {ok, block.GetOffset()};
}

// Where the bytes of an entity's record of level data that its Write did not give back start:
// after what Write wrote when that is the head of the record as read (a class that reads
// nothing writes nothing, one that reads a part writes it back), or after what Read took when
// Write wrote as many bytes (a head of the same layout, changed since). The record's end
// otherwise: a class that writes another layout owns its whole record.
uint32_t UnwrittenLevelData(const Entity::LevelData& read, const BinaryWriter& written)
{
    const uint32_t size = uint32_t(read.bytes.size());
    const uint32_t length = written.GetLength();
    if (length <= size && (length == 0 || std::memcmp(read.bytes.data(), written.GetBuffer(), length) == 0))
    {
        return length;
    }
    return read.taken > 0 && read.taken < size && length == read.taken ? read.taken : size;
}

// An impassable block (version, width, height, depth, cell count, one byte a cell x + z *
// width, then what the block carries on) with the editable ground's flags in its cells. The
// reader gives the ground the block's flags, cells outside the block's grid impassable, so the
// block written back as it came would undo every change to the ground's flags since the load.
// A grid that cannot hold a passable ground cell is widened to both grids, keeping its own cells.
std::vector<uint8_t> WithGroundFlags(const std::vector<uint8_t>& block, const Terrain& terrain)
{
    constexpr size_t kGridAt = 20;
    int32_t width = 0;
    int32_t depth = 0;
    int32_t count = 0;
    if (block.size() < kGridAt)
    {
        return block;
    }
    std::memcpy(&width, block.data() + 4, 4);
    std::memcpy(&depth, block.data() + 12, 4);
    std::memcpy(&count, block.data() + 16, 4);
    const bool hasGrid = count > 0;
    if (width < 0 || depth < 0 || count < 0 || (hasGrid && int64_t(count) != int64_t(width) * depth) ||
        kGridAt + size_t(count) > block.size())
    {
        return block;
    }
    const int32_t cellsX = terrain.GetNumXSamples() > 1 ? int32_t(terrain.GetNumXSamples()) - 1 : 0;
    const int32_t cellsZ = terrain.GetNumYSamples() > 1 ? int32_t(terrain.GetNumYSamples()) - 1 : 0;
    const auto inGrid = [&](int32_t x, int32_t z) { return hasGrid && x < width && z < depth; };
    bool widen = false;
    for (int32_t z = 0; z < cellsZ && !widen; ++z)
    {
        for (int32_t x = 0; x < cellsX && !widen; ++x)
        {
            widen = !inGrid(x, z) && !terrain.IsImpassable(unsigned(x), unsigned(z));
        }
    }
    std::vector<uint8_t> out = block;
    if (!widen)
    {
        for (int32_t z = 0; z < std::min(depth, cellsZ) && hasGrid; ++z)
        {
            for (int32_t x = 0; x < std::min(width, cellsX); ++x)
            {
                uint8_t& cell = out[kGridAt + size_t(x) + size_t(z) * size_t(width)];
                const bool impassable = terrain.IsImpassable(unsigned(x), unsigned(z));
                if ((cell != 0) != impassable)
                {
                    cell = impassable ? 1 : 0;
                }
            }
        }
        return out;
    }
    const int32_t wide = hasGrid ? std::max(width, cellsX) : cellsX;
    const int32_t deep = hasGrid ? std::max(depth, cellsZ) : cellsZ;
    std::vector<uint8_t> grid(size_t(wide) * size_t(deep));
    for (int32_t z = 0; z < deep; ++z)
    {
        for (int32_t x = 0; x < wide; ++x)
        {
            const bool ground = x < cellsX && z < cellsZ;
            grid[size_t(x) + size_t(z) * size_t(wide)] =
                ground ? (terrain.IsImpassable(unsigned(x), unsigned(z)) ? 1 : 0)
                       : (inGrid(x, z) ? block[kGridAt + size_t(x) + size_t(z) * size_t(width)] : 1);
        }
    }
    const int32_t cells = int32_t(grid.size());
    out.assign(block.begin(), block.begin() + 4);
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(&wide),
               reinterpret_cast<const uint8_t*>(&wide) + 4);
    out.insert(out.end(), block.begin() + 8, block.begin() + 12);
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(&deep),
               reinterpret_cast<const uint8_t*>(&deep) + 4);
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(&cells),
               reinterpret_cast<const uint8_t*>(&cells) + 4);
    out.insert(out.end(), grid.begin(), grid.end());
    out.insert(out.end(), block.begin() + std::ptrdiff_t(kGridAt + size_t(count)), block.end());
    return out;
}

// What a level file image holds that a save over it could lose: its entity records and its
// chunks with content. False when the image does not read whole as a level file.
struct HeldChunk
{
    uint32_t id;
    const uint8_t* data;
    size_t size;
    // A ground of a kind this reader does not know: the level only carries it as it came.
    bool foreignGround = false;
};

// One entity record as the file stores it: the entity is its id where it has one, else its
// record name and coordinates, which is all the format tells one entity from another by.
struct HeldEntity
{
    std::string_view name;
    bool named;
    const uint8_t* coords;
    const uint8_t* id; // null without one
};

struct HeldImage
{
    std::vector<HeldEntity> entities;
    std::vector<HeldChunk> chunks;
};

bool ReadHeldRecords(const uint8_t* image, size_t at, size_t end, HeldImage& out)
{
    const auto word = [image](size_t from)
    {
        uint32_t value = 0;
        std::memcpy(&value, image + from, 4);
        return value;
    };
    if (end - at < 4 || int32_t(word(at)) < 0)
    {
        return false;
    }
    const uint32_t nameCount = word(at);
    at += 4;
    // Each name takes at least its length word: a count past that cannot be met.
    if (uint64_t(nameCount) * 4 > end - at)
    {
        return false;
    }
    std::vector<std::string_view> names;
    names.reserve(nameCount);
    for (uint32_t i = 0; i < nameCount; ++i)
    {
        if (end - at < 4 || word(at) > end - at - 4)
        {
            return false;
        }
        names.emplace_back(reinterpret_cast<const char*>(image + at + 4), word(at));
        at += 4 + size_t(word(at));
    }
    if (end - at < 4 || int32_t(word(at)) < 0)
    {
        return false;
    }
    const uint32_t count = word(at);
    at += 4;
    if (uint64_t(count) * kRecordSize > end - at)
    {
        return false;
    }
    out.entities.reserve(out.entities.size() + count);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (end - at < kRecordSize)
        {
            return false;
        }
        const int32_t nameIndex = int32_t(word(at));
        const bool hasId = word(at + kRecordSize - 4) != 0;
        const bool named = nameIndex >= 0 && uint32_t(nameIndex) < nameCount;
        HeldEntity entity{named ? names[size_t(nameIndex)] : std::string_view(), named, image + at + 4,
                          nullptr};
        at += kRecordSize;
        if (hasId)
        {
            if (end - at < kIdSize)
            {
                return false;
            }
            entity.id = image + at;
            at += kIdSize;
        }
        out.entities.push_back(entity);
    }
    return true;
}

// Where the level's reader starts the chunk after the payload of `length` bytes at `at`, into
// `end`: where the block's own reader stops, before or past the length, for the blocks it reads
// so (impassable data, sector layers, an editor or run-time ground, water unless
// `waterByLength`, as a load without a render device carries it; the level keeps what that
// reader took, and the bytes it leaves are the next chunk); the chunk's end for the rest and for
// a block that does not read, as the reader goes on there. False for a ground that does not
// read, which fails the level's load.
bool FrameAsRead(const uint8_t* image, size_t size, size_t at, uint32_t id, uint32_t length, int version,
                 bool waterByLength, size_t& end)
{
    end = at + length;
    const auto word = [image](size_t from)
    {
        uint32_t value = 0;
        std::memcpy(&value, image + from, 4);
        return value;
    };
    const auto readerEnd = [image, size, &end](size_t from, auto read)
    {
        const BlockRead block =
            ReadBlockAt(image + from, uint32_t(std::min<size_t>(size - from, UINT32_MAX)), 0, read);
        end = block.ok ? from + block.consumed : end;
        return block.ok;
    };
    switch (id)
    {
    case kChunkImpassable:
    {
        ImpassableData block;
        readerEnd(at, [&block](BinaryReader& r) { return block.Load(r); });
        return true;
    }
    case kChunkWater:
        if (!waterByLength)
        {
            readerEnd(at, [](BinaryReader& r) { return Water::ReadOver(r); });
        }
        return true;
    case kChunkSectorLayers:
    {
        SectorLayers layers;
        readerEnd(at, [&layers](BinaryReader& r) { return layers.Load(r); });
        return true;
    }
    case kChunkGround:
    {
        // Too short for a kind, a grid, which reads exactly the rest of its chunk, or of a kind
        // no reader knows, carried as it came: to its end.
        const bool hasKind = version >= kGroundKindVersion;
        if (hasKind && length < 4)
        {
            return true;
        }
        const uint32_t kind = hasKind ? word(at) : uint32_t(kGroundEditorTerrain);
        if (kind != kGroundEditorTerrain && kind != kGroundRunTimeTerrain)
        {
            return true;
        }
        std::unique_ptr<TerrainBase> terrain;
        if (kind == kGroundEditorTerrain)
        {
            terrain = std::make_unique<Terrain>(nullptr);
        }
        else
        {
            terrain = std::make_unique<TerrainRT>(nullptr);
        }
        return readerEnd(at + (hasKind ? 4 : 0),
                         [&terrain, version](BinaryReader& r) { return terrain->Load(r, version); });
    }
    default:
        return true;
    }
}

bool ReadHeld(const uint8_t* image, size_t size, HeldImage& out, bool waterByLength)
{
    if (size < 4 || std::memcmp(image, kTag, sizeof kTag) != 0 || int8_t(image[3]) < kOldestVersion)
    {
        return false;
    }
    const auto word = [image](size_t at)
    {
        uint32_t value = 0;
        std::memcpy(&value, image + at, 4);
        return value;
    };
    size_t at = 4 + (int8_t(image[3]) >= kBoxVersion ? 24 : 0);
    if (at > size)
    {
        return false;
    }
    while (at < size)
    {
        if (size - at < kChunkHeaderSize)
        {
            return false;
        }
        const uint32_t id = word(at);
        const int32_t length = int32_t(word(at + 4));
        at += kChunkHeaderSize;
        if (length < 0 || size_t(length) > size - at)
        {
            return false;
        }
        size_t end = 0;
        if (!FrameAsRead(image, size, at, id, uint32_t(length), int8_t(image[3]), waterByLength, end))
        {
            return false;
        }
        // Every entities chunk's records: the reader takes the last, and a save over the file
        // would lose an earlier one's as well.
        if (id == kChunkEntities && length > 0 && !ReadHeldRecords(image, at, end, out))
        {
            return false;
        }
        if (end > at)
        {
            const bool foreignGround = id == kChunkGround && int8_t(image[3]) >= kGroundKindVersion &&
                                       (length < 4 || word(at) > kGroundRandomGrid);
            out.chunks.push_back({id, image + at, end - at, foreignGround});
        }
        at = end;
    }
    return true;
}

// The first of the file's entity records that the image holds no record of, each image record
// standing for one file record; null when the image holds them all. The id decides where the
// file's record has one. Without a match by id, an image record of its name and coordinates
// without an id is the same entity (the writer drops the ids no group needs); a file's record
// without an id is that of its name and coordinates, with an id or without.
const HeldEntity* FindEntityNotHeld(const std::vector<HeldEntity>& held, const std::vector<HeldEntity>& own)
{
    const auto idKey = [](const HeldEntity& e)
    { return std::string(reinterpret_cast<const char*>(e.id), kIdSize); };
    const auto placeKey = [](const HeldEntity& e)
    {
        std::string key(e.name);
        key.push_back('\0');
        key.append(reinterpret_cast<const char*>(e.coords), kRecordSize - 8);
        return key;
    };
    mem::hash_map<std::string, std::vector<size_t>> ownById;
    for (size_t i = 0; i < own.size(); ++i)
    {
        if (own[i].id != nullptr)
        {
            ownById[idKey(own[i])].push_back(i);
        }
    }
    std::vector<bool> ownTaken(own.size(), false);
    std::vector<bool> heldMatched(held.size(), false);
    for (size_t i = 0; i < held.size(); ++i)
    {
        if (held[i].id == nullptr)
        {
            continue;
        }
        const auto found = ownById.find(idKey(held[i]));
        if (found != ownById.end() && !found->second.empty())
        {
            ownTaken[found->second.back()] = true;
            found->second.pop_back();
            heldMatched[i] = true;
        }
    }
    // What is left of the image by name and place: records without an id, and with one.
    struct Left
    {
        size_t withoutId = 0;
        size_t withId = 0;
    };
    mem::hash_map<std::string, Left> left;
    for (size_t i = 0; i < own.size(); ++i)
    {
        if (!ownTaken[i] && own[i].named)
        {
            Left& place = left[placeKey(own[i])];
            ++(own[i].id != nullptr ? place.withId : place.withoutId);
        }
    }
    const HeldEntity* first = nullptr;
    const auto notHeld = [&first, &held](size_t i)
    {
        if (first == nullptr || &held[i] < first)
        {
            first = &held[i];
        }
    };
    // The records with an id first: only a record without one can be theirs.
    for (size_t i = 0; i < held.size(); ++i)
    {
        if (heldMatched[i] || held[i].id == nullptr)
        {
            continue;
        }
        const auto place = held[i].named ? left.find(placeKey(held[i])) : left.end();
        if (place == left.end() || place->second.withoutId == 0)
        {
            notHeld(i);
            continue;
        }
        --place->second.withoutId;
    }
    for (size_t i = 0; i < held.size(); ++i)
    {
        if (held[i].id != nullptr)
        {
            continue;
        }
        const auto place = held[i].named ? left.find(placeKey(held[i])) : left.end();
        if (place == left.end() || place->second.withoutId + place->second.withId == 0)
        {
            notHeld(i);
            continue;
        }
        --(place->second.withoutId > 0 ? place->second.withoutId : place->second.withId);
    }
    return first;
}

// The entity named in a line: its record name, cut to a line's share, and its place.
std::string DescribeHeldEntity(const HeldEntity& entity)
{
    constexpr size_t kNameShown = 96;
    float origin[3] = {};
    std::memcpy(origin, entity.coords + 9 * 4, sizeof origin);
    std::string name = entity.named ? std::string(entity.name.substr(0, kNameShown)) : "no record";
    std::replace_if(
        name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x20; }, '?');
    char place[96];
    std::snprintf(place, sizeof place, " at (%g, %g, %g)", double(origin[0]), double(origin[1]),
                  double(origin[2]));
    return name + place;
}

// The kinds whose chunks the level makes anew from what it holds; any other a save writes only
// as it was carried (impassable data too: only its cells come from the ground).
bool IsRebuiltChunk(uint32_t id)
{
    switch (id)
    {
    case kChunkEntities:
    case kChunkGround:
    case kChunkWater:
    case kChunkEntityData:
    case kChunkSectorLayers:
    case kChunkNavigation:
        return true;
    default:
        return false;
    }
}

// Where a save of `name` writes: a name of the engine's file system at the path it would
// write, as the world writes its files, so that a level loaded by name is saved where it was
// read; a system path (the editor's private temporary files) as it is.
bool GetLevelWritePath(const char* name, std::string& path)
{
    if (name[0] == '/')
    {
        path = name;
        return true;
    }
    return World::GetWritePath(name, path);
}

} // namespace

bool Level::Load(const char* name, bool skipSavedState, bool ignoreUniqueIds)
{
    FileSystem* files = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
    if (name == nullptr || files == nullptr)
    {
        return false;
    }
    // Taken before the read: a write between the two leaves a stamp a save finds changed.
    std::string stamped;
    FileStamp stamp = files->GetWritePath(name, stamped) ? GetFileStamp(stamped) : FileStamp();
    File* file = files->OpenFile(name, kFileModeRead);
    if (file == nullptr)
    {
        LogRelease(kLogError, "Level: cannot open '%s'", name);
        // A file there that does not open (one too long to read) still holds its level: a save
        // over it would replace that with whatever this level holds.
        if (files->DoesFileExist(name))
        {
            mLoadedName = name;
            if (!files->GetWritePath(name, mLoadedPath))
            {
                mLoadedPath.clear();
            }
            mReadPath.clear();
            mLeftOut.assign(1, "all of it, which did not open");
        }
        return false;
    }
    std::string readPath;
    if (!files->GetOpenFilePath(file, name, readPath))
    {
        readPath.clear();
    }
    const unsigned size = file->GetLength();
    const void* data = file->Lock();
    bool loaded = false;
    if (data != nullptr)
    {
        loaded = size <= unsigned(INT32_MAX) && Load(data, int(size), skipSavedState, ignoreUniqueIds);
        NoteContent(stamp, data, size);
        file->Unlock();
    }
    files->CloseFile(file);
    mLoadedName = name;
    if (!files->GetWritePath(name, mLoadedPath))
    {
        mLoadedPath.clear();
    }
    // A source ahead of the one a save writes to (an archive) served the name: the file at the
    // write path, if any, is another copy, and what the load left out holds against it too.
    mReadPath = IsSameFilePath(readPath, mLoadedPath) ? mLoadedPath : std::string();
    mReadStamp = stamp;
    if (!loaded)
    {
        // What the level holds now is not the file: a save over it would replace it with that.
        LogRelease(kLogError, "Level: '%s' did not load", name);
        mLeftOut.assign(1, "all of it, which did not load");
        return false;
    }
    return true;
}

void Level::SetLeftOut(const LevelLeftOut& leftOut)
{
    // What this load left out of the copy (entities and ids it was asked to leave) the original
    // holds too: a save over the original would lose it as well.
    mem::vector<std::string> what = leftOut.what;
    for (const std::string& entry : mLeftOut)
    {
        if (std::find(what.begin(), what.end(), entry) == what.end())
        {
            what.push_back(entry);
        }
    }
    mLeftOut = std::move(what);
    mLoadedName = leftOut.name;
    mLoadedPath = leftOut.path;
    mReadPath = leftOut.read;
    mReadStamp = leftOut.readStamp;
}

void Level::LeaveOut(const char* what)
{
    if (std::find(mLeftOut.begin(), mLeftOut.end(), what) != mLeftOut.end())
    {
        return;
    }
    LogRelease(kLogError, "Level%s%s: left out %s", mRegion != nullptr ? " of " : "",
               mRegion != nullptr ? mRegion->GetName().c_str() : "", what);
    mLeftOut.emplace_back(what);
}

void Level::RememberLeftOut(const char* what)
{
    if (std::find(mLeftOut.begin(), mLeftOut.end(), what) == mLeftOut.end())
    {
        mLeftOut.emplace_back(what);
    }
}

bool Level::Load(const void* data, int size, bool skipSavedState, bool ignoreUniqueIds)
{
    if (data == nullptr || size < 4)
    {
        return false;
    }
    const auto* image = static_cast<const uint8_t*>(data);
    const uint32_t imageSize = uint32_t(size);
    if (std::memcmp(image, kTag, sizeof kTag) != 0)
    {
        return false;
    }
    const int version = int8_t(image[3]);
    if (version < kOldestVersion)
    {
        return false;
    }
    // A level read again (an editor reopening a file) starts from what an unloaded one holds:
    // whatever the previous file left would be taken for this file's and saved over it.
    Unload(false);
    // A load that failed part way did not finish loading, and the unload passes over what it made.
    DropFileData();
    mNavigationData.clear();
    mSectorLayers.Destroy();
    mLeftOut.clear();
    mLoadedName.clear();
    mLoadedPath.clear();
    mReadPath.clear();
    mWrittenPath.clear();
    BinaryReader reader(image, imageSize);
    reader.Skip(4);
    if (version >= kBoxVersion)
    {
        if (reader.GetRemaining() < 24)
        {
            LogTruncated();
            return false;
        }
        ABBox stored;
        reader.ReadVec3(stored.center);
        reader.ReadVec3(stored.halfExtents);
        const Vec3& h = stored.halfExtents;
        // The stored box places the region for the frustum queries: one outside the world, or
        // not finite, would hide it from them. Its half extents may pass a region box's bound, by
        // large static entities, but not the world's: the level's sector cells are counted from them.
        if (Region::IsValidPosition(stored.center) && stored.IsFinite() && h.x >= 0.0f && h.y >= 0.0f &&
            h.z >= 0.0f && Region::IsValidPosition(h))
        {
            mBoundingBox = stored;
        }
        else
        {
            LogRelease(kLogWarning,
                       "Level file has the stored box (%g, %g, %g) +- (%g, %g, %g); the level keeps its own",
                       double(stored.center.x), double(stored.center.y), double(stored.center.z), double(h.x),
                       double(h.y), double(h.z));
        }
    }
    ImpassableData impassable;

    // Where the entity chunks lie; they are read once the ground and the tree exist.
    uint32_t entitiesOffset = 0;
    uint32_t entitiesLength = 0;
    bool haveEntities = false;
    uint32_t extraOffset = 0;
    uint32_t extraLength = 0;
    bool haveExtra = false;
    // The kinds read so far, from chunks that held something, that a second chunk would replace.
    mem::vector<uint32_t> seen;
    // The water is sized by the ground: one read before its ground chunk is read again after it.
    uint32_t waterStart = 0;
    bool waterRead = false;
    bool groundAfterWater = false;
    BlockRead water{true, 0};

    while (reader.GetRemaining() > 0)
    {
        if (reader.GetRemaining() < kChunkHeaderSize)
        {
            LogTruncated();
            LeaveOut("what follows its last whole chunk");
            break;
        }
        const uint32_t id = reader.ReadUInt32();
        const int32_t length = reader.ReadInt32();
        if (length < 0 || uint32_t(length) > reader.GetRemaining())
        {
            LogTruncated();
            LeaveOut("what follows its last whole chunk");
            break;
        }
        const uint32_t start = reader.GetOffset();
        const uint32_t end = start + uint32_t(length);
        // Where the next chunk starts: the chunk's end unless a block reader says otherwise.
        uint32_t next = end;
        // An empty chunk held nothing a later one could replace: the writer writes the entity
        // data and ground chunks empty.
        if (const char* replaced = ReplacedChunk(id))
        {
            if (std::find(seen.begin(), seen.end(), id) != seen.end())
            {
                LeaveOut(replaced);
            }
            if (length > 0)
            {
                seen.push_back(id);
            }
        }
        switch (id)
        {
        case kChunkEntities:
            entitiesOffset = start;
            entitiesLength = uint32_t(length);
            haveEntities = true;
            break;
        case kChunkEntityData:
            extraOffset = start;
            extraLength = uint32_t(length);
            haveExtra = true;
            break;
        case kChunkNavigation:
            if (mNavigationData.empty())
            {
                SetNavigationData(image + start, uint32_t(length));
            }
            else
            {
                mCarriedChunks.push_back({id, std::vector<uint8_t>(image + start, image + end)});
            }
            break;
        case kChunkGround:
        {
            groundAfterWater = waterRead;
            uint32_t kind = kGroundEditorTerrain;
            uint32_t blockStart = start;
            if (version >= kGroundKindVersion)
            {
                if (length < 4)
                {
                    // Too short for a kind: no ground of this reader's, kept as it came.
                    mCarriedGround.assign(image + start, image + end);
                    break;
                }
                kind = reader.ReadUInt32();
                blockStart += 4;
            }
            if (kind == kGroundEditorTerrain || kind == kGroundRunTimeTerrain)
            {
                mRunTimeGround.clear();
                delete mTerrain;
                mTerrain = kind == kGroundEditorTerrain ? static_cast<TerrainBase*>(new Terrain(mRegion))
                                                        : static_cast<TerrainBase*>(new TerrainRT(mRegion));
                TerrainBase* terrain = mTerrain;
                const BlockRead read =
                    ReadBlockAt(image, imageSize, blockStart,
                                [terrain, version](BinaryReader& r) { return terrain->Load(r, version); });
                if (!read.ok)
                {
                    delete mTerrain;
                    mTerrain = nullptr;
                    return false;
                }
                next = blockStart + read.consumed;
                if (const Terrain* editable = GetEditableTerrain();
                    editable != nullptr && editable->GetNumLayersLeftOut() > 0)
                {
                    LeaveOut("its ground layers naming a record an earlier layer has, with their paint");
                }
                if (kind == kGroundRunTimeTerrain)
                {
                    // Kept as read: the run-time form is written back as it came.
                    mRunTimeGround.assign(image + blockStart, image + next);
                }
            }
            else if (kind == kGroundGrid || kind == kGroundRandomGrid)
            {
                delete mGrid;
                mGrid = nullptr;
                GridRegion* grid =
                    kind == kGroundGrid ? new GridRegion(mRegion) : new GridRegionRandom(mRegion);
                mGrid = grid;
                // The grid reads exactly the rest of the chunk. One that does not read is left out
                // and the rest of the level loads; kept in part, a save would store that part.
                BinaryReader block(image + blockStart, end - blockStart);
                if (!grid->Load(block))
                {
                    delete mGrid;
                    mGrid = nullptr;
                    LeaveOut("its grid ground, whose block did not read");
                }
                else
                {
                    for (const char* what : grid->GetLeftOut())
                    {
                        LeaveOut(what);
                    }
                }
            }
            else
            {
                mCarriedGround.assign(image + start, image + end);
            }
            break;
        }
        case kChunkWater:
        {
            Water* made = NewWater();
            if (!made->CanHoldData())
            {
                // Without a render device the water reads nothing: its block goes back as it came.
                mCarriedWater.assign(image + start, image + end);
                waterRead = false;
                break;
            }
            water = ReadBlockAt(image, imageSize, start, [made](BinaryReader& r) { return made->Load(r); });
            next = water.ok ? start + water.consumed : end;
            waterStart = start;
            waterRead = true;
            groundAfterWater = false;
            break;
        }
        case kChunkImpassable:
        {
            const BlockRead read = ReadBlockAt(image, imageSize, start,
                                               [&impassable](BinaryReader& r) { return impassable.Load(r); });
            next = read.ok ? start + read.consumed : end;
            if (!read.ok)
            {
                LeaveOut("what of its impassable data did not read");
            }
            // Nothing of the level writes this block: it goes back as the reader took it.
            mCarriedChunks.push_back(
                {id, std::vector<uint8_t>(image + start, image + std::min(next, imageSize))});
            break;
        }
        case kChunkSectorLayers:
        {
            SectorLayers& layers = mSectorLayers;
            const BlockRead read =
                ReadBlockAt(image, imageSize, start, [&layers](BinaryReader& r) { return layers.Load(r); });
            next = read.ok ? start + read.consumed : end;
            if (!read.ok)
            {
                LeaveOut("what of its sector layers did not read");
            }
            else if (layers.GetNumLayersReadOver() > 0)
            {
                LeaveOut("its sector layers past the fourteenth");
            }
            break;
        }
        default:
            mCarriedChunks.push_back({id, std::vector<uint8_t>(image + start, image + end)});
            break;
        }
        reader.Skip(next - reader.GetOffset());
    }

    if (waterRead)
    {
        if (groundAfterWater)
        {
            Water* made = NewWater();
            water =
                ReadBlockAt(image, imageSize, waterStart, [made](BinaryReader& r) { return made->Load(r); });
        }
        if (!water.ok)
        {
            LeaveOut("what of its water did not read");
        }
        else if (mWater->GetNumLeftOut() > 0)
        {
            LeaveOut("the records of its water that it could not hold");
        }
    }

    const ABBox box = GetBoundingBox();
    const float hx = box.halfExtents.x;
    const float hz = box.halfExtents.z;
    if (!mSectorLayers.IsInitialized())
    {
        // Counted saturated: entity boxes can widen the level's past what an int of cells holds,
        // and a count the layers cannot hold is refused there with a line.
        const auto cells = [](float half) { return int(std::clamp(2.0f * half, 0.0f, 1.0e9f)); };
        mSectorLayers.Initialize(cells(hx), cells(hz));
    }
    const float half = std::max(hx, hz);
    MakeTree(Vec2(hx, hz), Vec2(half, half));
    // A level the region's load is making takes its box when the world posts it, on the main
    // thread: the frame reads every region's box unguarded.
    World* world = mRegion != nullptr ? mRegion->GetWorld() : nullptr;
    if (world != nullptr && mRegion->IsLoadingFinished())
    {
        world->UpdateRegionBoundingBox(this);
    }

    mem::vector<Entity*> created;
    if (haveEntities)
    {
        BinaryReader entities(image + entitiesOffset, entitiesLength);
        std::vector<std::string> names;
        bool namesWhole = true;
        if (StringTable::ReadEntries(entities, names, &namesWhole))
        {
            // A name that does not read gives its records the name before it.
            if (!namesWhole)
            {
                LeaveOut("its entity names that did not read");
            }
            ReadEntityRecords(entities, names, skipSavedState, ignoreUniqueIds, created);
        }
        else
        {
            LogTruncated();
            LeaveOut("its entities, whose name table did not read");
        }
    }
    if (haveExtra)
    {
        BinaryReader extra(image + extraOffset, extraLength);
        // Each entity takes one record: a save writes what it holds once.
        mem::vector<bool> given(created.size(), false);
        while (extra.GetRemaining() > 0)
        {
            const bool header = extra.GetRemaining() >= 8;
            const int32_t index = header ? extra.ReadInt32() : 0;
            const int32_t length = header ? extra.ReadInt32() : -1;
            if (length < 0 || uint32_t(length) > extra.GetRemaining())
            {
                LogTruncated();
                LeaveOut("the entity data from a record cut short");
                break;
            }
            if (index < 0 || size_t(index) >= created.size())
            {
                LeaveOut("its entity data naming no entity record");
            }
            else if (given[size_t(index)])
            {
                LeaveOut("its entity data records after the first of one entity");
            }
            else if (created[size_t(index)] != nullptr)
            {
                BinaryReader record(extra.GetCursor(), uint32_t(length));
                created[size_t(index)]->Read(record);
                created[size_t(index)]->KeepLevelData(record.GetBuffer(), record.GetSize(),
                                                      record.GetOffset());
                given[size_t(index)] = true;
            }
            extra.Skip(uint32_t(length));
        }
    }

    if (Terrain* terrain = GetEditableTerrain())
    {
        terrain->SetImpassableData(impassable);
        if (gEngine != nullptr && gEngine->IsEditorMode())
        {
            terrain->ProcessDirtyRects();
        }
    }
    mSectorLayers.SetHeightCallbacks(mTerrain, mGrid);
    mLoaded = true;
    return true;
}

Entity* Level::CreateRecordEntity(const char* name, bool skipSavedState, bool& placeholder)
{
    placeholder = false;
    ObjectManager* objects = ObjectManager::Get();
    const bool editor = gEngine != nullptr && gEngine->IsEditorMode();
    Entity* entity = name != nullptr ? objects->CreateObjectFromFile<Entity>(name, 0, false) : nullptr;
    if (entity == nullptr)
    {
        // A record dropped here is gone from the level: a save over its file would lose it.
        if (name == nullptr)
        {
            LeaveOut("its entity records that name no record of its name table");
            return nullptr;
        }
        if (!editor)
        {
            LeaveOut("its entities whose records could not be made");
            return nullptr;
        }
        // The editor keeps a visible stand-in that keeps the record's name and its extra data as
        // the file held them, so that saving the level again keeps the entity whole.
        auto* billboard = DynamicCast<Billboard>(objects->CreateObject("MissingRecordBillboard"));
        if (billboard == nullptr)
        {
            LeaveOut("its entities whose records could not be made");
            return nullptr;
        }
        billboard->SetObjectName(name);
        billboard->SetTexture(kMissingRecordTexture);
        billboard->SetOffsetFromOrigin(Vec3(0.0f, 1.5f, 0.0f));
        if (billboard->GetRegion() != nullptr)
        {
            billboard->UpdateBoundingBox();
        }
        placeholder = true;
        return billboard;
    }
    // Left out on request, each is still the file's: a save over it would drop it.
    const char* dropped = nullptr;
    if (gEngine != nullptr && gEngine->IsNetworkClient())
    {
        // The server sends what it spawns.
        ConnectionManager* connection = gEngine->GetNetworkConnectionManager();
        if (entity->ShouldServerSpawn(connection != nullptr ? connection->GetLocalHostID() : 0))
        {
            dropped = "its entities that the server spawns";
        }
    }
    else if (skipSavedState && (editor ? gEngine->IsNetworkServer() : true) && entity->ShouldSaveState())
    {
        dropped = "its entities whose state the saved game keeps";
    }
    if (dropped != nullptr)
    {
        RememberLeftOut(dropped);
        objects->DestroyObject(entity);
        return nullptr;
    }
    return entity;
}

void Level::ReadEntityRecords(BinaryReader& reader, const std::vector<std::string>& names,
                              bool skipSavedState, bool ignoreUniqueIds, mem::vector<Entity*>& created)
{
    created.clear();
    if (reader.GetRemaining() < 4)
    {
        LogTruncated();
        LeaveOut("the entity records past the end of their chunk");
        return;
    }
    const int32_t count = reader.ReadInt32();
    if (count < 0 || uint64_t(count) * kRecordSize > reader.GetRemaining())
    {
        LogTruncated();
        LeaveOut("the entity records past the end of their chunk");
    }
    // Sized by what the chunk can hold, never by the stored count alone.
    const uint32_t records = count < 0 ? 0u : std::min(uint32_t(count), reader.GetRemaining() / kRecordSize);
    created.assign(records, nullptr);
    ObjectManager* objects = ObjectManager::Get();
    for (uint32_t i = 0; i < records; ++i)
    {
        if (reader.GetRemaining() < kRecordSize)
        {
            LogTruncated();
            LeaveOut("the entity records past the end of their chunk");
            return;
        }
        const int32_t nameIndex = reader.ReadInt32();
        const Coords coords = ReadCoords(reader);
        const bool hasId = reader.ReadInt32() != 0;
        UniqueId id;
        if (hasId)
        {
            if (reader.GetRemaining() < kIdSize)
            {
                LogTruncated();
                LeaveOut("the entity records past the end of their chunk");
                return;
            }
            reader.ReadUniqueId(id);
        }
        const char* name =
            nameIndex >= 0 && size_t(nameIndex) < names.size() ? names[size_t(nameIndex)].c_str() : nullptr;
        if (!Region::IsValidCoords(coords))
        {
            // Placed, it would spread its box through the tree's bounds.
            LogRelease(kLogWarning,
                       "Level entity %u (%s) has coordinates that are not finite or lie beyond %g; it is "
                       "left out",
                       i, name != nullptr ? name : "no record", double(Region::kMaxCoordinate));
            LeaveOut("its entities placed past the world's bound");
            continue;
        }
        bool placeholder = false;
        Entity* entity = CreateRecordEntity(name, skipSavedState, placeholder);
        if (entity == nullptr)
        {
            continue;
        }
        if (hasId && !ignoreUniqueIds)
        {
            entity->SetUniqueID(id, true);
        }
        else if (hasId)
        {
            RememberLeftOut("its entities' unique ids, which the load left unapplied");
        }
        entity->SetCoords(WorldCoords(mRegion, coords));
        if (!placeholder)
        {
            objects->LoadObjectData(entity);
            // The file holds it, and a save would not write it.
            if (!entity->IsSavedByEditor())
            {
                RememberLeftOut("its entities of classes the editor does not save");
            }
        }
        entity->UpdateBoundingBox();
        InsertEntity(entity);
        created[i] = entity;
    }
    if (int64_t(records) == int64_t(count) && reader.GetRemaining() > 0)
    {
        LeaveOut("the bytes of its entities chunk past its records");
    }
}

void Level::WriteEntityRecords(BinaryWriter& writer, const mem::vector<Entity*>& entities,
                               const StringTable& names)
{
    InstanceGroupManager* groups = InstanceGroupManager::Get();
    // Another world's load replaces the one list: its groups say nothing of this world's members.
    const World* world = mRegion != nullptr ? mRegion->GetWorld() : nullptr;
    const bool groupsAreOwn = world == nullptr || world->HoldsItsInstanceGroups();
    writer.WriteInt32(int32_t(entities.size()));
    for (Entity* entity : entities)
    {
        writer.WriteInt32(names.FindIndex(std::string(entity->GetObjectName())));
        WriteCoords(writer, entity->GetCoords().GetRegionCoords());
        // Only grouped entities need their ids kept: the groups find their members by them. While
        // a group block was not read whole, or none was read, any id may belong to a group not
        // in memory.
        if (entity->HasUniqueID() && groupsAreOwn && groups->KnowsItsGroups() &&
            !groups->HasLeftOutGroups() && !groups->IsGrouped(entity->GetUniqueID()))
        {
            entity->RemoveUniqueID();
        }
        writer.WriteInt32(entity->HasUniqueID() ? 1 : 0);
        if (entity->HasUniqueID())
        {
            writer.WriteUniqueId(entity->GetUniqueID());
        }
    }
}

bool Level::Save(const char* name, bool runTimeTerrain)
{
    if (name == nullptr || name[0] == '\0')
    {
        return false;
    }
    std::string path;
    if (!GetLevelWritePath(name, path))
    {
        LogRelease(kLogError, "Level: no source of the file system can write '%s'", name);
        return false;
    }
    // The look at what the file holds and its replacement are one step for every other save of
    // it, in this process or another: a second save waits, then weighs what this one left.
    const FolderLock folder({path});
    // The file is compared as the file system resolves it: any spelling of the name that
    // writes the file the load read, or the one its last save wrote, is that file.
    if ((mUnloadStarted || !mLoaded) &&
        (IsSameFilePath(path, mWrittenPath) || (IsSameFilePath(path, mLoadedPath) && mLeftOut.empty())))
    {
        LogRelease(kLogError,
                   "Level: saving over '%s' would replace it with a level that no longer holds it (it has "
                   "been unloaded); the file is left as it was.",
                   name);
        return false;
    }
    if (!mLeftOut.empty() && IsSameFilePath(path, mLoadedPath))
    {
        const std::string lost = JoinLeftOut(mLeftOut);
        LogRelease(kLogError,
                   "Level: saving over '%s' would lose what its load left out (%s); the file is left as it "
                   "was. Save the level under another name.",
                   name, lost.c_str());
        return false;
    }
    BinaryWriter writer(1024);
    if (!Save(writer, runTimeTerrain))
    {
        LogRelease(kLogError, "Level: '%s' is left as it was", name);
        return false;
    }
    // A file this level did not read or write may hold another copy of the level than the one
    // it holds (the file beside a map its level came from, the folder's file an archive's copy
    // was read in place of): it is replaced only when it holds nothing the save would not write
    // back. One it read or wrote that another writer has changed since is not replaced at all.
    const bool read = IsSameFilePath(path, mReadPath);
    const bool wrote = IsSameFilePath(path, mWrittenPath);
    const bool asRead = read && IsFileAsStamped(path, mReadStamp);
    const bool asWritten = wrote && IsFileAsStamped(path, mWrittenStamp);
    if (!asRead && !asWritten)
    {
        ReplacedBytes held;
        uint64_t size = 0;
        const ReplacedFile found = ReadReplacedFile(path, held, size);
        // Another that only touched the file since (its times, not its bytes) took nothing from it.
        const bool touched = found == ReplacedFile::kRead &&
                             ((read && HoldsNotedContent(mReadStamp, held.data(), held.size())) ||
                              (wrote && HoldsNotedContent(mWrittenStamp, held.data(), held.size())));
        std::string lost = found == ReplacedFile::kTooLong
                               ? std::to_string(size) + " bytes, more than a file the engine reads"
                               : "bytes that cannot be read";
        if (!touched && (found != ReplacedFile::kRead ||
                         WouldLoseHeld(held.data(), held.size(), writer.GetBuffer(), writer.GetLength(), lost,
                                       GetEditableTerrain(), !mCarriedWater.empty())))
        {
            LogRelease(kLogError,
                       "Level: saving over '%s', which it did not read, would lose what it holds (%s); the "
                       "file is left as it was. Save the level under another name.",
                       name, lost.c_str());
            return false;
        }
        // The weigh goes by which entities and chunks the file holds, not by all they hold: another's
        // change of a chunk's bytes would be undone without a trace.
        if (!touched && (read || wrote) && !held.empty())
        {
            LogRelease(kLogError,
                       "Level: '%s' was changed by another writer since this level read or wrote it; saving "
                       "over it would undo that change, and the file is left as it was. Save the level under "
                       "another name.",
                       name);
            return false;
        }
    }
    // The stamp is the written file's own: one another writer renames over it straight after is
    // not taken for this level's.
    FileStamp written;
    if (!AtomicWriteFile(path, writer.GetBuffer(), writer.GetLength(), true, &written))
    {
        LogRelease(kLogError, "Level: could not write '%s'", name);
        return false;
    }
    mWrittenPath = path;
    mWrittenStamp = written;
    return true;
}

bool Level::WouldLoseHeld(const void* held, size_t heldSize, const void* image, size_t imageSize,
                          std::string& lost, const Terrain* ground, bool waterCarried)
{
    lost.clear();
    if (heldSize == 0)
    {
        return false;
    }
    // Both images are framed as a load by this engine frames them: water its level carried was
    // read without a render device, which reads none, so each water chunk ends at its length.
    HeldImage file;
    if (!ReadHeld(static_cast<const uint8_t*>(held), heldSize, file, waterCarried))
    {
        lost = "bytes that do not read";
        return true;
    }
    HeldImage own;
    if (!ReadHeld(static_cast<const uint8_t*>(image), imageSize, own, waterCarried))
    {
        lost = "what it holds, as the level's own image does not read";
        return true;
    }
    if (file.entities.size() > own.entities.size())
    {
        lost = std::to_string(file.entities.size()) + " entities, where the level has " +
               std::to_string(own.entities.size());
    }
    else if (const HeldEntity* missing = FindEntityNotHeld(file.entities, own.entities))
    {
        // As many entities can be others: which the level holds decides.
        lost = "its entity " + DescribeHeldEntity(*missing) + ", which the level does not hold";
    }
    std::vector<bool> byBytes(file.chunks.size());
    bool navigationSeen = false;
    for (size_t i = 0; i < file.chunks.size(); ++i)
    {
        const HeldChunk& chunk = file.chunks[i];
        // Only the first navigation blob, and a ground of a kind this reader knows, are the
        // level's own: a reader carries later blobs and other grounds as they came, and a save
        // writes them back only so.
        const bool rebuilt = IsRebuiltChunk(chunk.id) && !chunk.foreignGround &&
                             !(chunk.id == kChunkNavigation && navigationSeen);
        navigationSeen = navigationSeen || chunk.id == kChunkNavigation;
        // Water no render device read goes back as it came, whatever its file held.
        byBytes[i] = !rebuilt || (chunk.id == kChunkWater && waterCarried);
    }
    // Each chunk of the image keeps one of the file's at most, or a file holding a block twice
    // would keep it through one copy. Those weighed by their bytes are matched first: any chunk
    // of its kind keeps one the level makes anew, and it must not take the copy a carried one
    // needs.
    const auto bytesOf = [](const HeldChunk& chunk)
    { return std::string_view(reinterpret_cast<const char*>(chunk.data), chunk.size); };
    mem::hash_map<uint32_t, size_t> leftOfKind;
    mem::hash_map<uint32_t, mem::hash_map<std::string_view, size_t>> leftAsIs;
    for (const HeldChunk& mine : own.chunks)
    {
        ++leftOfKind[mine.id];
        ++leftAsIs[mine.id][bytesOf(mine)];
    }
    for (const bool weighedByBytes : {true, false})
    {
        for (size_t i = 0; i < file.chunks.size(); ++i)
        {
            if (byBytes[i] != weighedByBytes)
            {
                continue;
            }
            const HeldChunk& chunk = file.chunks[i];
            size_t& ofKind = leftOfKind[chunk.id];
            size_t* asIs = weighedByBytes ? &leftAsIs[chunk.id][bytesOf(chunk)] : nullptr;
            // The level writes an impassable block back as it read it, its cells filled from the
            // ground: the file's is one of the level's when the ground makes it one of them.
            std::vector<uint8_t> filled;
            if (asIs != nullptr && *asIs == 0 && chunk.id == kChunkImpassable && ground != nullptr)
            {
                filled = WithGroundFlags(std::vector<uint8_t>(chunk.data, chunk.data + chunk.size), *ground);
                const auto found = leftAsIs[chunk.id].find(
                    std::string_view(reinterpret_cast<const char*>(filled.data()), filled.size()));
                asIs = found != leftAsIs[chunk.id].end() ? &found->second : asIs;
            }
            if (ofKind == 0 || (asIs != nullptr && *asIs == 0))
            {
                lost += std::string(lost.empty() ? "" : ", ") +
                        (chunk.id == kChunkImpassable ? "impassable data the level does not write back"
                                                      : "chunks the level does not hold");
                return true;
            }
            --ofKind;
            if (asIs != nullptr)
            {
                --*asIs;
            }
        }
    }
    return !lost.empty();
}

bool Level::Save(BinaryWriter& writer, bool runTimeTerrain)
{
    // Each node's entities in the order they were placed: a load places them in file order,
    // so a level read and saved again keeps its records' order.
    mem::vector<Entity*> all;
    if (mTree != nullptr)
    {
        mTree->GetAllOldestFirst(all);
    }
    mem::vector<Entity*> saved;
    StringTable names;
    ABBox box = GetBoundingBox();
    for (Entity* entity : all)
    {
        if (!entity->IsSavedByEditor())
        {
            continue;
        }
        // The reader would leave it out, and a file saved without it would lose it: the level is
        // not written until it is moved back.
        const Coords coords = entity->GetCoords().GetRegionCoords();
        if (!Region::IsValidCoords(coords))
        {
            LogRelease(kLogError,
                       "Level: entity '%s' at (%g, %g, %g) has coordinates that are not finite or lie beyond "
                       "%g; the level is not saved, as it could not be read back with it",
                       entity->GetObjectName(), double(coords.origin.x), double(coords.origin.y),
                       double(coords.origin.z), double(Region::kMaxCoordinate));
            return false;
        }
        saved.push_back(entity);
        names.AddString(entity->GetObjectName());
        // A box that is not finite is left out, as the tree leaves it out of its nodes: merged,
        // it would take the saved box's range on its axes with it.
        const ABBox& entityBox = entity->GetRegionBoundingBox(false);
        if (entity->IsStatic() && entityBox.IsFinite())
        {
            box = box.Merge(entityBox);
        }
    }
    // Static entities reach past the world's bound with their boxes: the stored box is held to
    // it, as the reader takes only such a box.
    ABBox fitted;
    mBoundingBox = Region::FitBox(box, fitted) ? fitted : box;

    writer.WriteBytes(kTag, sizeof kTag);
    writer.WriteInt8(int8_t(kVersionWritten));
    writer.WriteVec3(mBoundingBox.center);
    writer.WriteVec3(mBoundingBox.halfExtents);

    writer.BeginChunk(kChunkEntities);
    names.Write(writer);
    WriteEntityRecords(writer, saved, names);
    writer.EndChunk();

    writer.BeginChunk(kChunkEntityData);
    for (size_t i = 0; i < saved.size(); ++i)
    {
        BinaryWriter data(1024);
        saved[i]->Write(data);
        if (const Entity::LevelData* read = saved[i]->GetLevelData())
        {
            const uint32_t from = UnwrittenLevelData(*read, data);
            data.WriteBytes(read->bytes.data() + from, int(read->bytes.size() - from));
        }
        if (data.HasFailed())
        {
            LogRelease(kLogError, "Level: the data of '%s' could not be written", saved[i]->GetObjectName());
            return false;
        }
        if (data.GetLength() > 0)
        {
            writer.WriteInt32(int32_t(i));
            writer.WriteInt32(int32_t(data.GetLength()));
            writer.WriteBytes(data.GetBuffer(), int(data.GetLength()));
        }
    }
    writer.EndChunk();

    const Terrain* editable = GetEditableTerrain();
    // A new ground takes any cell count, but both stored forms hold only sides of 1 or 2^n + 1
    // samples: a level saved with another would not load again, and would take the editor's work
    // with it, so the file on disk is left as it was.
    if (editable != nullptr && !(TerrainRT::IsGridSide(editable->GetNumXSamples()) &&
                                 TerrainRT::IsGridSide(editable->GetNumYSamples())))
    {
        LogRelease(kLogError,
                   "Level: its ground of %u x %u samples is not a grid of 1 or 2^n + 1 a side; it "
                   "could not be read back",
                   editable->GetNumXSamples(), editable->GetNumYSamples());
        return false;
    }
    // A grid past the sizes its block may hold would not load again either.
    if (editable == nullptr && mGrid != nullptr && IsA<GridRegion>(mGrid) &&
        !GridRegion::CheckSize(mGrid->GetWidthInCells(), mGrid->GetHeightInCells(), mGrid->GetDepthInCells(),
                               "Level"))
    {
        return false;
    }
    // A run-time terrain is not made in the editor and never changes: the form its file held
    // is its ground. Without that form there is nothing to write it with.
    const bool runTimeGround = editable == nullptr && mTerrain != nullptr;
    if (runTimeGround && mRunTimeGround.empty())
    {
        LogRelease(kLogError, "Level: its run-time ground has no stored form to be written with");
        return false;
    }
    writer.BeginChunk(kChunkGround);
    if (const Terrain* terrain = editable)
    {
        writer.WriteUInt32(runTimeTerrain ? kGroundRunTimeTerrain : kGroundEditorTerrain);
        if (runTimeTerrain)
        {
            terrain->SaveRunTimeFormat(writer);
        }
        else
        {
            terrain->Save(writer);
        }
    }
    else if (mGrid != nullptr && IsA<GridRegion>(mGrid))
    {
        writer.WriteUInt32(static_cast<GridRegion*>(mGrid)->IsRandom() ? kGroundRandomGrid : kGroundGrid);
        mGrid->Save(writer);
    }
    else if (runTimeGround)
    {
        writer.WriteUInt32(kGroundRunTimeTerrain);
        writer.WriteBytes(mRunTimeGround.data(), int(mRunTimeGround.size()));
    }
    else if (mTerrain == nullptr && mGrid == nullptr && !mCarriedGround.empty())
    {
        writer.WriteBytes(mCarriedGround.data(), int(mCarriedGround.size()));
    }
    writer.EndChunk();

    if (mWater != nullptr)
    {
        writer.BeginChunk(kChunkWater);
        if (!mCarriedWater.empty())
        {
            writer.WriteBytes(mCarriedWater.data(), int(mCarriedWater.size()));
        }
        else
        {
            mWater->Save(writer);
        }
        writer.EndChunk();
    }
    if (!mNavigationData.empty())
    {
        writer.BeginChunk(kChunkNavigation);
        writer.WriteBytes(mNavigationData.data(), int(mNavigationData.size()));
        writer.EndChunk();
    }
    writer.BeginChunk(kChunkSectorLayers);
    mSectorLayers.Save(writer);
    writer.EndChunk();
    // What the load read past goes back as it came, after the chunks of the level's own; a
    // later navigation chunk only behind a first, which its reader takes instead.
    for (const CarriedChunk& chunk : mCarriedChunks)
    {
        if (chunk.id == kChunkNavigation && mNavigationData.empty())
        {
            continue;
        }
        writer.BeginChunk(int(chunk.id));
        if (chunk.id == kChunkImpassable && editable != nullptr)
        {
            const std::vector<uint8_t> block = WithGroundFlags(chunk.bytes, *editable);
            writer.WriteBytes(block.data(), int(block.size()));
        }
        else
        {
            writer.WriteBytes(chunk.bytes.data(), int(chunk.bytes.size()));
        }
        writer.EndChunk();
    }

    if (writer.HasFailed())
    {
        LogRelease(kLogError, "Level: could not build the level image");
        return false;
    }
    return true;
}

} // namespace GAME
