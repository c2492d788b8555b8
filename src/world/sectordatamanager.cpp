/*
 * Holds the sector-data records, one owning list per kind, and reads and writes them as a single
 * file. A record is found by kind and index or by kind and id, and GetSectorDataAt gets that id
 * from the layer painted at a world position. Saving to a path builds the whole image in memory,
 * then weighs the file already there against what this manager knows of it before replacing it.
 * Loading from a path gathers that knowledge, and Unload drops it with the records. The block
 * order, the block versions and each kind's Write and Read pair form the format and must change
 * together.
 */
#include "world/sectordatamanager.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "engine/worldvec3.h"
#include "fx/daynightcyclesectordata.h"
#include "io/atomicfile.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/filesystem.h"
#include "objects/objectmanager.h"
#include "platform/atomicreplace.h"
#include "platform/folderlock.h"
#include "platform/messagebox.h"
#include "world/level.h"
#include "world/levelleftout.h"
#include "world/region.h"
#include "world/sectorlayers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace GAME
{

// A sector data file, little-endian: u32 file version (2 written, 1 and 2 read), u32 block
// count (14), then per kind 0-13 a block: u32 block version, u32 record count, the records.
// Every record opens with u32 record version 1, the name (u32 length and bytes), the id's four
// words (word 3 first) and the alpha and omega colours (r, g, b, a as f32), and goes on with
// its kind's part:
//   0 fog         four colours, two f32 densities, four i32 (block version 1)
//   1 name        tag string, u32 announce, u32 first-visit-only (version 1: no last word)
//   2 ambient     music, ambient and event music strings (version 1: no event music)
//   3 boss, 10 rift gate, 12 player-versus-player: nothing
//   4 day-night   the cycle's "DNC" block (version 1 only)
//   5 bloom       three f32, then 20 bytes read back as zeroes (version 1 only)
//   6 climate     climate record name (version 2 only)
//   7 damage      two i32 and the record file name (version 1 only)
//   8 adjustment  six f32 (version 1 only)
//   9 level limit values 1 and 2 of each of the three limits, then their values 3 (version 1:
//                 values 1 and 2 only; versions above 2 refused)
//   11 view distance f32
//   13 challenge  one string
// Kinds whose version is not listed read any block version the same way.

namespace
{

// Load accepts 1 and 2 but treats them alike; differences in layout are carried by the version of
// each block.
constexpr uint32_t kFileVersion = 2;
// Record version, name length, id words and the two colours.
constexpr uint32_t kCommonPartMinSize = 4 + 4 + 16 + 32;

// Sixteen bytes in the order ReadColor expects. Two colours make up the 32 counted in
// kCommonPartMinSize.
void WriteColor(BinaryWriter& writer, const Color& color)
{
    writer.WriteFloat(color.r);
    writer.WriteFloat(color.g);
    writer.WriteFloat(color.b);
    writer.WriteFloat(color.a);
}

void ReadColor(BinaryReader& reader, Color& color)
{
    color.r = reader.ReadFloat();
    color.g = reader.ReadFloat();
    color.b = reader.ReadFloat();
    color.a = reader.ReadFloat();
}

// The block version a kind writes.
constexpr uint32_t kBlockVersions[kNumSectorKinds] = {1, 2, 2, 1, 1, 1, 2, 1, 1, 2, 1, 1, 1, 1};

// Whether one kind may hold that many records: the one check of making, saving and reading them.
bool IsHeldCount(uint64_t records)
{
    // Takes 64 bits so that callers can add to a list's size before asking, without the sum
    // wrapping.
    return records <= SectorDataManager::kMaxRecordsPerKind;
}

} // namespace

SectorDataManager::SectorDataManager() = default;

SectorDataManager::~SectorDataManager() = default;

int SectorDataManager::GetNumSectorData(unsigned kind) const
{
    return kind < kNumSectorKinds ? int(mKinds[kind].size()) : 0;
}

// Appends a record with its defaults and returns a pointer that the list goes on owning. The
// pointer stays good while the list grows, since the list holds pointers and not the records
// themselves. Null means that the kind is full or unknown.
SectorData* SectorDataManager::NewSectorData(unsigned kind)
{
    if (kind < kNumSectorKinds && !IsHeldCount(uint64_t(mKinds[kind].size()) + 1))
    {
        LogRelease(kLogError,
                   "SectorDataManager: kind %u holds %u records, the most its file takes; no record is added",
                   kind, kMaxRecordsPerKind);
        return nullptr;
    }
    SectorData* data = CreateSectorData(kind);
    // An unknown kind skipped the count check above and gives null here, so mKinds is never
    // indexed with it.
    if (data != nullptr)
    {
        mKinds[kind].emplace_back(data);
    }
    return data;
}

// Copies the values, the id included, into the record already in the list, so pointers to that
// record remain good. Nothing happens when there is no such record, when the data is null or when
// it is the record itself.
void SectorDataManager::SetSectorData(unsigned kind, unsigned index, const SectorData* data)
{
    SectorData* target = GetSectorData(kind, index);
    if (target == nullptr || data == nullptr || target == data)
    {
        return;
    }
    if (!target->Assign(*data))
    {
        LogRelease(kLogError,
                   "SectorDataManager: a record of another kind cannot replace record %u of kind %u", index,
                   kind);
    }
}

// Destroys the record and moves the later ones down: after deleting index 1 of four, the former
// index 2 is index 1. Pointers to the deleted record are dead, while those to the others hold.
void SectorDataManager::DeleteSectorData(unsigned kind, unsigned index)
{
    if (kind < kNumSectorKinds && index < mKinds[kind].size())
    {
        mKinds[kind].erase(mKinds[kind].begin() + std::ptrdiff_t(index));
    }
}

// The list keeps ownership. The record can be changed through the pointer even though the method
// is const.
SectorData* SectorDataManager::GetSectorData(unsigned kind, unsigned index) const
{
    if (kind >= kNumSectorKinds || index >= mKinds[kind].size())
    {
        return nullptr;
    }
    return mKinds[kind][index].get();
}

// Searches the list from the front, so of two records with the same id the one added first is
// found.
SectorData* SectorDataManager::GetSectorData(unsigned kind, const UniqueId& id) const
{
    if (kind >= kNumSectorKinds)
    {
        return nullptr;
    }
    for (const std::unique_ptr<SectorData>& data : mKinds[kind])
    {
        if (data->id == id)
        {
            return data.get();
        }
    }
    return nullptr;
}

bool SectorDataManager::IsValidSectorValue(unsigned kind, const UniqueId& id) const
{
    return GetSectorData(kind, id) != nullptr;
}

// An id without a record gives fully transparent black, so callers need not check the id first.
Color SectorDataManager::GetRenderColorAlpha(unsigned kind, const UniqueId& id) const
{
    const SectorData* data = GetSectorData(kind, id);
    return data != nullptr ? data->alphaColor : Color(0, 0, 0, 0);
}

Color SectorDataManager::GetRenderColorOmega(unsigned kind, const UniqueId& id) const
{
    const SectorData* data = GetSectorData(kind, id);
    return data != nullptr ? data->omegaColor : Color(0, 0, 0, 0);
}

// Goes from position to region, to loaded level, to the id painted on this kind's layer, to the
// record. Any missing link on the way gives null, so null means either that nothing applies there
// or that the level is not ready.
SectorData* SectorDataManager::GetSectorDataAt(unsigned kind, const WorldVec3& position) const
{
    Region* region = position.GetRegion();
    if (kind >= kNumSectorKinds || region == nullptr)
    {
        return nullptr;
    }
    Level* level = region->GetLevel(true);
    if (level == nullptr || !level->IsLoaded())
    {
        return nullptr;
    }
    const Vec3& local = position.GetRegionPosition();
    // Floor keeps the cells equally wide on both sides of zero: 12.7 falls in cell 12 and -0.5 in
    // cell -1, where a plain cast would put -0.5 in cell 0.
    const UniqueId id =
        level->GetSectorLayers().GetTargetId(int(kind), int(std::floor(local.x)), int(std::floor(local.z)));
    // A null id stands for an unpainted cell, so it is not looked up, even if a record happened to
    // have that id.
    return id.IsNull() ? nullptr : GetSectorData(kind, id);
}

// The part every kind shares, written ahead of the kind's own fields. With an empty name it is 4 +
// 4 + 16 + 32 = 56 bytes, which is kCommonPartMinSize.
void SectorDataManager::WriteSectorData(BinaryWriter& writer, const SectorData& data)
{
    writer.WriteUInt32(1);
    writer.WriteString(data.name);
    data.id.Write(writer);
    WriteColor(writer, data.alphaColor);
    WriteColor(writer, data.omegaColor);
}

bool SectorDataManager::ReadSectorData(BinaryReader& reader, SectorData& data)
{
    // The record version is passed over without being looked at; the block version is what selects
    // a layout.
    reader.Skip(4);
    if (!reader.ReadString(data.name))
    {
        return false;
    }
    data.id.Read(reader);
    ReadColor(reader, data.alphaColor);
    ReadColor(reader, data.omegaColor);
    // The reads of the id and the colours give no result of their own, so a record that ends
    // within them shows only here.
    return !reader.HasFailed();
}

namespace
{

// Writes one kind's block: its version, its count and each record's common and kind parts.
template <class Kind, class WritePart>
void WriteBlock(BinaryWriter& writer, unsigned kind, const mem::vector<std::unique_ptr<SectorData>>& list,
                void (*writeCommon)(BinaryWriter&, const SectorData&), WritePart writePart)
{
    // ReadBlock takes exactly as many records as this count says, so the loop below must write one
    // for every entry, whatever its class.
    writer.WriteUInt32(kBlockVersions[kind]);
    writer.WriteUInt32(uint32_t(list.size()));
    for (const std::unique_ptr<SectorData>& data : list)
    {
        writeCommon(writer, *data);
        // A record of a foreign class in the list is stored with the kind's defaults; only then
        // is a default record made, as making one draws from the game's random sequence.
        if (const auto* record = dynamic_cast<const Kind*>(data.get()))
        {
            writePart(writer, *record);
        }
        else
        {
            writePart(writer, Kind());
        }
    }
}

} // namespace

// The field order is the format: ReadFogData takes the same colours, densities and distances in
// the same sequence.
void SectorDataManager::WriteFogData(BinaryWriter& writer) const
{
    WriteBlock<FogSectorData>(
        writer, kSectorFog, mKinds[kSectorFog], &WriteSectorData,
        [](BinaryWriter& w, const FogSectorData& d)
        {
            for (const Color* color : {&d.fogColor, &d.lightModifier, &d.skyModifier, &d.groundModifier})
            {
                WriteColor(w, *color);
            }
            w.WriteFloat(d.depthFogDensity);
            w.WriteFloat(d.heightFogDensity);
            w.WriteInt32(d.depthFogStart);
            w.WriteInt32(d.depthFogEnd);
            w.WriteInt32(d.heightFog[0]);
            w.WriteInt32(d.heightFog[1]);
        });
}

// The first-visit flag goes last because blocks of version 1 end before it. The order in the file
// is therefore not the order in which the class declares the two flags.
void SectorDataManager::WriteNameData(BinaryWriter& writer) const
{
    WriteBlock<NameSectorData>(writer, kSectorName, mKinds[kSectorName], &WriteSectorData,
                               [](BinaryWriter& w, const NameSectorData& d)
                               {
                                   w.WriteString(d.nameTag);
                                   w.WriteBool(d.announce);
                                   w.WriteBool(d.firstVisitOnly);
                               });
}

// Event music comes last for the same reason: a block of version 1 stops after the second string.
void SectorDataManager::WriteAmbientData(BinaryWriter& writer) const
{
    WriteBlock<AmbientSectorData>(writer, kSectorAmbient, mKinds[kSectorAmbient], &WriteSectorData,
                                  [](BinaryWriter& w, const AmbientSectorData& d)
                                  {
                                      w.WriteString(d.musicPlaylist);
                                      w.WriteString(d.ambientPlaylist);
                                      w.WriteString(d.eventMusic);
                                  });
}

// The kind has no part of its own, but its records still carry a name, an id and colours, and the
// block must be there to keep the later ones in their places.
void SectorDataManager::WriteBossData(BinaryWriter& writer) const
{
    WriteBlock<BossSectorData>(writer, kSectorBoss, mKinds[kSectorBoss], &WriteSectorData,
                               [](BinaryWriter&, const BossSectorData&) {});
}

void SectorDataManager::WriteDayNightCycleData(BinaryWriter& writer) const
{
    WriteBlock<DayNightCycleSectorData>(
        writer, kSectorDayNightCycle, mKinds[kSectorDayNightCycle], &WriteSectorData,
        [](BinaryWriter& w, const DayNightCycleSectorData& d) { d.Write(w); });
}

// Three floats and five words, 12 + 20 = 32 bytes a record. The reserved words are written as they
// stand in memory.
void SectorDataManager::WriteBloomData(BinaryWriter& writer) const
{
    WriteBlock<BloomSectorData>(writer, kSectorBloom, mKinds[kSectorBloom], &WriteSectorData,
                                [](BinaryWriter& w, const BloomSectorData& d)
                                {
                                    for (float value : d.values)
                                    {
                                        w.WriteFloat(value);
                                    }
                                    for (uint32_t value : d.reserved)
                                    {
                                        w.WriteUInt32(value);
                                    }
                                });
}

void SectorDataManager::WriteClimateData(BinaryWriter& writer) const
{
    WriteBlock<ClimateSectorData>(writer, kSectorClimate, mKinds[kSectorClimate], &WriteSectorData,
                                  [](BinaryWriter& w, const ClimateSectorData& d) { w.WriteString(d.text); });
}

void SectorDataManager::WriteDamageData(BinaryWriter& writer) const
{
    WriteBlock<DamageSectorData>(writer, kSectorDamage, mKinds[kSectorDamage], &WriteSectorData,
                                 [](BinaryWriter& w, const DamageSectorData& d)
                                 {
                                     w.WriteInt32(d.values[0]);
                                     w.WriteInt32(d.values[1]);
                                     w.WriteString(d.recordFile);
                                 });
}

void SectorDataManager::WriteAdjustmentData(BinaryWriter& writer) const
{
    WriteBlock<AdjustmentSectorData>(writer, kSectorAdjustment, mKinds[kSectorAdjustment], &WriteSectorData,
                                     [](BinaryWriter& w, const AdjustmentSectorData& d)
                                     {
                                         for (float value : d.values)
                                         {
                                             w.WriteFloat(value);
                                         }
                                     });
}

// First the pairs of all three limits, then the three last values. Limits {1, 200, 0}, {5, 50, 7}
// and {10, 60, 9} are written as 1, 200, 5, 50, 10, 60, 0, 7, 9, so a block of version 1 is the
// same layout cut off after the pairs.
void SectorDataManager::WriteLevelLimitData(BinaryWriter& writer) const
{
    WriteBlock<LevelLimitSectorData>(writer, kSectorLevelLimit, mKinds[kSectorLevelLimit], &WriteSectorData,
                                     [](BinaryWriter& w, const LevelLimitSectorData& d)
                                     {
                                         for (const LevelLimitSectorData::Limit& limit : d.limits)
                                         {
                                             w.WriteInt32(limit.values[0]);
                                             w.WriteInt32(limit.values[1]);
                                         }
                                         for (const LevelLimitSectorData::Limit& limit : d.limits)
                                         {
                                             w.WriteInt32(limit.values[2]);
                                         }
                                     });
}

void SectorDataManager::WriteRiftgateData(BinaryWriter& writer) const
{
    WriteBlock<RiftgateSectorData>(writer, kSectorRiftgate, mKinds[kSectorRiftgate], &WriteSectorData,
                                   [](BinaryWriter&, const RiftgateSectorData&) {});
}

void SectorDataManager::WriteViewDistanceData(BinaryWriter& writer) const
{
    WriteBlock<ViewDistanceSectorData>(
        writer, kSectorViewDistance, mKinds[kSectorViewDistance], &WriteSectorData,
        [](BinaryWriter& w, const ViewDistanceSectorData& d) { w.WriteFloat(d.viewDistance); });
}

void SectorDataManager::WritePvpData(BinaryWriter& writer) const
{
    WriteBlock<PvpSectorData>(writer, kSectorPvp, mKinds[kSectorPvp], &WriteSectorData,
                              [](BinaryWriter&, const PvpSectorData&) {});
}

void SectorDataManager::WriteChallengeData(BinaryWriter& writer) const
{
    WriteBlock<ChallengeSectorData>(writer, kSectorChallenge, mKinds[kSectorChallenge], &WriteSectorData,
                                    [](BinaryWriter& w, const ChallengeSectorData& d)
                                    { w.WriteString(d.text); });
}

// Blocks carry no kind number, so the order of these calls is all that tells Load which block is
// which; it must stay 0 to 13. Counts are not checked here: BuildFile does that before it calls
// this.
void SectorDataManager::Save(BinaryWriter& writer) const
{
    writer.WriteUInt32(kFileVersion);
    writer.WriteUInt32(kNumSectorKinds);
    WriteFogData(writer);
    WriteNameData(writer);
    WriteAmbientData(writer);
    WriteBossData(writer);
    WriteDayNightCycleData(writer);
    WriteBloomData(writer);
    WriteClimateData(writer);
    WriteDamageData(writer);
    WriteAdjustmentData(writer);
    WriteLevelLimitData(writer);
    WriteRiftgateData(writer);
    WriteViewDistanceData(writer);
    WritePvpData(writer);
    WriteChallengeData(writer);
}

namespace
{

void ReportNotWritten(const char* path)
{
    LogRelease(kLogError, "SectorDataManager: could not write '%s'", path);
    char text[1024];
    // A path too long for the buffer is cut short in the message box; the text is still
    // terminated.
    std::snprintf(text, sizeof text, "Could not write %s", path);
    ShowMessageBox("Error", text, kMessageBoxOk | kMessageBoxIconError);
}

// Paths are matched with IsSameFilePath and not as plain text, here and in the helpers that
// follow.
bool HoldsFilePath(const mem::vector<std::string>& paths, const std::string& path)
{
    return std::any_of(paths.begin(), paths.end(),
                       [&path](const std::string& held) { return IsSameFilePath(held, path); });
}

void ForgetFile(mem::vector<std::string>& paths, const std::string& path)
{
    paths.erase(std::remove_if(paths.begin(), paths.end(),
                               [&path](const std::string& held) { return IsSameFilePath(held, path); }),
                paths.end());
}

// Whether the file at the path is one the manager read or wrote, untouched since.
template <typename OwnFile> bool IsOwnFile(const mem::vector<OwnFile>& files, const std::string& path)
{
    return std::any_of(files.begin(), files.end(),
                       [&path](const OwnFile& own)
                       { return IsSameFilePath(own.path, path) && IsFileAsStamped(path, own.stamp); });
}

template <typename OwnFile> void ForgetOwnFile(mem::vector<OwnFile>& files, const std::string& path)
{
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&path](const OwnFile& own) { return IsSameFilePath(own.path, path); }),
                files.end());
}

// The file at the path as the manager last read or wrote it, whether or not another wrote it since.
template <typename OwnFile>
const OwnFile* FindOwnFile(const mem::vector<OwnFile>& files, const std::string& path)
{
    // The result points into the vector, so it is good only until an entry is added or removed.
    const auto found = std::find_if(files.begin(), files.end(),
                                    [&path](const OwnFile& own) { return IsSameFilePath(own.path, path); });
    return found != files.end() ? &*found : nullptr;
}

// Notes a file just written. The new stamp replaces the earlier one, but the stamp of the last
// load is carried over, so that the content once loaded is still recognised after a save. A file
// that was never loaded gets an empty stamp for it.
template <typename OwnFile>
void RememberOwnFile(mem::vector<OwnFile>& files, const std::string& path, const FileStamp& stamp)
{
    const OwnFile* earlier = FindOwnFile(files, path);
    // Copied before ForgetOwnFile erases the entry that earlier points to.
    const FileStamp read = earlier != nullptr ? earlier->read : FileStamp();
    ForgetOwnFile(files, path);
    files.push_back({path, stamp, read});
}

// The bytes of the file at the system path that a save would replace; false, with a line, when
// something is there that cannot be read whole. `bytes` is empty when nothing is.
bool ReadSectorFileToWeigh(const char* path, ReplacedBytes& bytes)
{
    uint64_t size = 0;
    switch (ReadReplacedFile(path, bytes, size))
    {
    case ReplacedFile::kRead:
        return true;
    case ReplacedFile::kTooLong:
        LogRelease(kLogError,
                   "SectorDataManager: '%s', which it did not read or write, is %llu bytes, more than a "
                   "sector data file holds; it is left as it was",
                   path, static_cast<unsigned long long>(size));
        return false;
    case ReplacedFile::kUnreadable:
        // Leaves the switch for the line below, which covers every outcome but the two that
        // returned.
        break;
    }
    LogRelease(kLogError,
               "SectorDataManager: '%s', which it did not read or write, cannot be read to tell what "
               "it holds; it is left as it was",
               path);
    return false;
}

} // namespace

// Puts the complete file into the writer without touching the disk; path serves only the messages.
// All counts are checked before the first byte is written, so a refused set leaves the writer as
// it was.
bool SectorDataManager::BuildFile(BinaryWriter& writer, const char* path) const
{
    for (unsigned kind = 0; kind < kNumSectorKinds; ++kind)
    {
        if (!IsHeldCount(mKinds[kind].size()))
        {
            LogRelease(
                kLogError,
                "SectorDataManager: kind %u holds %zu records, more than its file takes; '%s' is left as "
                "it was",
                kind, mKinds[kind].size(), path);
            return false;
        }
    }
    Save(writer);
    // The individual writes are not checked, so a failure in any of them is found here, before the
    // image can reach a file.
    if (writer.HasFailed())
    {
        ReportNotWritten(path);
        return false;
    }
    return true;
}

// Replaces the file at path with the image, or refuses and leaves it alone. Under the folder lock
// it first turns down a file read only in part, then weighs any file it does not know as its own,
// and only then writes. When first is given, that file and this one are replaced together or not
// at all. On success the new stamp is remembered and, if asked for, copied to written; on failure
// written is not touched.
bool SectorDataManager::WriteFile(const BinaryWriter& image, const char* path, const FileReplacement* first,
                                  FileStamp* written) const
{
    if (path == nullptr)
    {
        return false;
    }
    // The weighing of what the file holds and its replacement are one step for every other save
    // of it; a world's save already holds the folder and holds it on.
    const FolderLock folder({path, first != nullptr ? first->path : std::string()});
    // What is remembered as this manager's is the file it wrote, whatever the path names once the
    // write returns: a file another writer renames over it straight after is weighed at the next
    // save.
    FileStamp stamp;
    // Looked at before ownership, as the records missing from memory could not be told from the
    // stamp.
    if (WasReadInPart(path))
    {
        LogRelease(kLogError,
                   "SectorDataManager: '%s' was read only in part; saving over it would lose what was not "
                   "read, and it is left as it was",
                   path);
        ReportNotWritten(path);
        return false;
    }
    // A file of another world, or one this manager read before an Unload, may hold records that
    // these are not: replaced by them, its own would be gone. Weighed here, which every write
    // passes through; a world weighs its files first, to refuse with its own line.
    if (!IsOwnFile(mOwnFiles, path))
    {
        ReplacedBytes bytes;
        if (!ReadSectorFileToWeigh(path, bytes))
        {
            ReportNotWritten(path);
            return false;
        }
        // One it read or wrote that another only touched since (its times, not its bytes) is its own.
        const bool held = FindOwnFile(mOwnFiles, path) != nullptr;
        // The stamp differs, but bytes equal to those last read or written mean that nothing was
        // changed, and the weighing is skipped.
        if (!held || !HoldsAsReadOrWritten(path, bytes.data(), bytes.size()))
        {
            Loss loss;
            BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
            // Nothing at the path, or an empty file, has nothing to lose and goes straight to the
            // write. The question is put to files known from before as well, so lost records are
            // reported ahead of a mere change.
            if (!bytes.empty() && WouldLose(reader, path, loss))
            {
                LogRelease(kLogError,
                           "SectorDataManager: saving over '%s', which it did not read or write, would lose "
                           "what it holds (%llu records%s, %llu of them not among the %llu saved%s%s); it is "
                           "left as it was",
                           path, static_cast<unsigned long long>(loss.held),
                           loss.whole ? "" : " and bytes that do not read",
                           static_cast<unsigned long long>(loss.notWritten),
                           static_cast<unsigned long long>(GetNumRecords()),
                           loss.first.empty() ? "" : ", the first ", loss.first.c_str());
                ReportNotWritten(path);
                return false;
            }
            // The weigh goes by which records the file holds, not by what they hold: another's
            // change of a record's value would be undone without a trace.
            if (held && !bytes.empty())
            {
                // Reached when the file was this manager's, its bytes have changed since, and yet
                // no record would go missing. An edited fog density under an unchanged id is such
                // a case.
                LogRelease(kLogError,
                           "SectorDataManager: '%s' was changed by another writer since it was read or "
                           "written; saving over it would undo that change, and it is left as it was",
                           path);
                ReportNotWritten(path);
                return false;
            }
        }
    }
    if (first == nullptr)
    {
        // The stamp comes back from the write itself and is remembered only if the write
        // succeeded.
        if (!AtomicWriteFile(path, image.GetBuffer(), image.GetLength(), true, &stamp))
        {
            ReportNotWritten(path);
            return false;
        }
        RememberOwnFile(mOwnFiles, path, stamp);
        if (written != nullptr)
        {
            *written = stamp;
        }
        return true;
    }
    // Filled in by the replacement through the pointer in the second entry, so it means something
    // only after success.
    struct stat status = {};
    // The world's file is entry 0 and this one entry 1; the message below relies on that order to
    // say whose file failed.
    const FileReplacement files[2] = {*first,
                                      {path, image.GetBuffer(), image.GetLength(),
                                       kAtomicReplaceKeepBackup | kAtomicReplaceCommit, &status}};
    std::string error;
    // Starts at 0, so a failure that names no entry is reported as the world's.
    size_t failed = 0;
    if (!ReplaceFilesAtomically(files, 2, &error, &failed))
    {
        // The file that failed says whose line it is: the first is the world's.
        LogRelease(kLogError, "%s: %s; neither %s nor '%s' was replaced",
                   failed == 1 ? "SectorDataManager" : "World", error.c_str(), first->path.c_str(), path);
        // Only a failure of this file gets its message box here; for the other one the caller has
        // just the false result and the log line.
        if (failed == 1)
        {
            ReportNotWritten(path);
        }
        return false;
    }
    stamp = GetFileStamp(status, image.GetBuffer(), image.GetLength());
    RememberOwnFile(mOwnFiles, path, stamp);
    if (written != nullptr)
    {
        *written = stamp;
    }
    return true;
}

// Such a file is refused by every save until a load from the same path reads it whole or Unload
// clears the list.
bool SectorDataManager::WasReadInPart(const std::string& path) const
{
    return HoldsFilePath(mPartlyRead, path);
}

// Compares bytes with two noted contents, that of the last write and that of the last load. A file
// put back to its loaded state after a save is therefore still recognised, although its stamp no
// longer fits.
bool SectorDataManager::HoldsAsReadOrWritten(const std::string& path, const void* data, size_t length) const
{
    const OwnFile* own = FindOwnFile(mOwnFiles, path);
    return own != nullptr &&
           (HoldsNotedContent(own->stamp, data, length) || HoldsNotedContent(own->read, data, length));
}

bool SectorDataManager::Save(const char* path) const
{
    if (path == nullptr)
    {
        return false;
    }
    // The image is finished before WriteFile looks at the disk, so a set that cannot be built
    // never touches the existing file.
    BinaryWriter writer(1024);
    return BuildFile(writer, path) && WriteFile(writer, path);
}

uint64_t SectorDataManager::GetNumRecords() const
{
    uint64_t records = 0;
    for (const RecordList& list : mKinds)
    {
        records += list.size();
    }
    return records;
}

// Tells whether replacing the image with this manager's records would drop something. The image is
// loaded into a scratch manager and its records are matched by kind and id against the ones held
// here. The answer is also true when the image does not read to its end, since what is left unread
// cannot be compared. Only identities count: a record whose values differ is not a loss.
bool SectorDataManager::WouldLose(BinaryReader& image, const char* source, Loss& loss) const
{
    SectorDataManager held;
    // Must be set before Load, or reading the image would put its damage record files in the
    // object cache just for this comparison.
    held.mHoldRecordFiles = false;
    loss = Loss();
    // The bytes past the blocks are known only after Load has run, which the order of the two
    // tests ensures.
    loss.whole = held.Load(image, source) && held.GetBytesPastBlocks() == 0;
    // Load keeps the records it read before a failure, so for a broken image this is the number
    // that could be read.
    loss.held = held.GetNumRecords();
    // A record is its kind and id, the key the levels' layers find it by; an id the image holds
    // twice is two records, and one of this manager's answers only one of them.
    for (unsigned kind = 0; kind < kNumSectorKinds; ++kind)
    {
        if (held.mKinds[kind].empty())
        {
            continue;
        }
        // Counts how many records here have each id. If the image holds an id twice and this
        // manager once, the first match takes the count from 1 to 0 and the second is counted as
        // lost.
        mem::map<UniqueId, uint32_t> own;
        for (const std::unique_ptr<SectorData>& data : mKinds[kind])
        {
            ++own[data->id];
        }
        for (const std::unique_ptr<SectorData>& data : held.mKinds[kind])
        {
            const auto found = own.find(data->id);
            if (found != own.end() && found->second > 0)
            {
                --found->second;
                continue;
            }
            // Adds one to the loss, and only the first lost record gives its name to the message.
            if (loss.notWritten++ == 0)
            {
                // The name came from outside: enough of it to tell the record in a line.
                loss.first = "'" + data->name.substr(0, 64) + "' of kind " + std::to_string(kind);
            }
        }
    }
    held.Unload();
    return !loss.whole || loss.notWritten > 0;
}

// Reading --------------------------------------------------------------------------------------

namespace
{

// Which block versions a kind accepts. With kAny an unknown higher version is read by the newest
// known layout, and kUpToTwo also lets 0 through, which is then read like version 1.
enum class BlockVersionRule
{
    kAny,
    kOnlyOne,
    kOnlyTwo,
    kUpToTwo,
};

bool AcceptsBlockVersion(BlockVersionRule rule, uint32_t version)
{
    switch (rule)
    {
    case BlockVersionRule::kOnlyOne:
        return version == 1;
    case BlockVersionRule::kOnlyTwo:
        return version == 2;
    case BlockVersionRule::kUpToTwo:
        return version <= 2;
    case BlockVersionRule::kAny:
        break;
    }
    return true;
}

// Reads one kind's block into the list's end. `minPart` is the fewest bytes of the kind's part,
// so that a count beyond the bytes left is refused before anything is allocated.
template <class Kind, class ReadPart>
bool ReadBlock(BinaryReader& reader, unsigned kind, const char* source, BlockVersionRule rule,
               uint32_t minPart, mem::vector<std::unique_ptr<SectorData>>& list,
               bool (*readCommon)(BinaryReader&, SectorData&), ReadPart readPart)
{
    // Eight bytes are the block version and the record count, which every block has even when it
    // holds no records.
    if (reader.GetRemaining() < 8)
    {
        LogRelease(kLogError, "%s: the sector data block of kind %u is cut short", source, kind);
        return false;
    }
    const uint32_t version = reader.ReadUInt32();
    if (!AcceptsBlockVersion(rule, version))
    {
        LogRelease(kLogError, "%s: sector data of kind %u in a block of version %u cannot be read", source,
                   kind, version);
        return false;
    }
    const uint32_t count = reader.ReadUInt32();
    // The product is made in 64 bits so that a large count cannot wrap. A fog record takes at
    // least 56 + 88 = 144 bytes, so a count of 1000 needs 144000 bytes left in the reader.
    const uint64_t minBytes = uint64_t(count) * (kCommonPartMinSize + minPart);
    if (minBytes > reader.GetRemaining())
    {
        LogRelease(kLogError, "%s: %u sector data records of kind %u run past the data", source, count, kind);
        return false;
    }
    // Records already in the list count too, since a load adds to them.
    if (!IsHeldCount(uint64_t(list.size()) + count))
    {
        LogRelease(kLogError,
                   "%s: %u sector data records of kind %u, after %zu held, pass the most a kind holds (%u)",
                   source, count, kind, list.size(), SectorDataManager::kMaxRecordsPerKind);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        auto record = std::make_unique<Kind>();
        // The common part must be read first, as the kind's part follows it directly. Several kind
        // parts return true without checking their reads; HasFailed catches those that ran past
        // the end.
        if (!readCommon(reader, *record) || !readPart(reader, *record, version) || reader.HasFailed())
        {
            LogRelease(kLogError, "%s: sector data record %u of kind %u is cut short or corrupt", source, i,
                       kind);
            return false;
        }
        // Added only when complete. When a later record fails, the ones before it stay in the
        // list.
        list.push_back(std::move(record));
    }
    return true;
}

// Normalises the name as it comes in, so a later save writes the normalised form, which may differ
// from the bytes read.
bool ReadNormalizedString(BinaryReader& reader, std::string& text)
{
    if (!reader.ReadString(text))
    {
        return false;
    }
    NormalizeFileName(text);
    return true;
}

} // namespace

// The minimum of 88 is four colours of 16 bytes, two floats and four integers: 64 + 8 + 16.
bool SectorDataManager::ReadFogData(BinaryReader& reader)
{
    return ReadBlock<FogSectorData>(
        reader, kSectorFog, mSource, BlockVersionRule::kAny, 88, mKinds[kSectorFog], &ReadSectorData,
        [](BinaryReader& r, FogSectorData& d, uint32_t)
        {
            for (Color* color : {&d.fogColor, &d.lightModifier, &d.skyModifier, &d.groundModifier})
            {
                ReadColor(r, *color);
            }
            d.depthFogDensity = r.ReadFloat();
            d.heightFogDensity = r.ReadFloat();
            d.depthFogStart = r.ReadInt32();
            d.depthFogEnd = r.ReadInt32();
            d.heightFog[0] = r.ReadInt32();
            d.heightFog[1] = r.ReadInt32();
            return true;
        });
}

// The minimum of 8 is an empty tag's length and one flag, all that version 1 has; the 12 bytes of
// version 2 would refuse old blocks. Without the last word the first-visit flag keeps its default,
// true.
bool SectorDataManager::ReadNameData(BinaryReader& reader)
{
    return ReadBlock<NameSectorData>(reader, kSectorName, mSource, BlockVersionRule::kAny, 8,
                                     mKinds[kSectorName], &ReadSectorData,
                                     [](BinaryReader& r, NameSectorData& d, uint32_t version)
                                     {
                                         if (!r.ReadString(d.nameTag))
                                         {
                                             return false;
                                         }
                                         d.announce = r.ReadBool();
                                         if (version >= 2)
                                         {
                                             d.firstVisitOnly = r.ReadBool();
                                         }
                                         return true;
                                     });
}

// The minimum of 8 is the lengths of two empty strings, the version 1 layout. Event music then
// stays empty.
bool SectorDataManager::ReadAmbientData(BinaryReader& reader)
{
    return ReadBlock<AmbientSectorData>(reader, kSectorAmbient, mSource, BlockVersionRule::kAny, 8,
                                        mKinds[kSectorAmbient], &ReadSectorData,
                                        [](BinaryReader& r, AmbientSectorData& d, uint32_t version)
                                        {
                                            return ReadNormalizedString(r, d.musicPlaylist) &&
                                                   ReadNormalizedString(r, d.ambientPlaylist) &&
                                                   (version < 2 || ReadNormalizedString(r, d.eventMusic));
                                        });
}

bool SectorDataManager::ReadBossData(BinaryReader& reader)
{
    return ReadBlock<BossSectorData>(reader, kSectorBoss, mSource, BlockVersionRule::kAny, 0,
                                     mKinds[kSectorBoss], &ReadSectorData,
                                     [](BinaryReader&, BossSectorData&, uint32_t) { return true; });
}

// The cycle's part is counted as 0 bytes, so the check on the count goes by the common 56 bytes
// alone.
bool SectorDataManager::ReadDayNightCycleData(BinaryReader& reader)
{
    return ReadBlock<DayNightCycleSectorData>(reader, kSectorDayNightCycle, mSource,
                                              BlockVersionRule::kOnlyOne, 0, mKinds[kSectorDayNightCycle],
                                              &ReadSectorData,
                                              [](BinaryReader& r, DayNightCycleSectorData& d, uint32_t)
                                              {
                                                  // A cycle that does not read keeps the record; the
                                                  // bytes after it are what decides.
                                                  (void)d.Read(r);
                                                  return true;
                                              });
}

bool SectorDataManager::ReadBloomData(BinaryReader& reader)
{
    return ReadBlock<BloomSectorData>(reader, kSectorBloom, mSource, BlockVersionRule::kOnlyOne, 32,
                                      mKinds[kSectorBloom], &ReadSectorData,
                                      [](BinaryReader& r, BloomSectorData& d, uint32_t)
                                      {
                                          for (float& value : d.values)
                                          {
                                              value = r.ReadFloat();
                                          }
                                          // Passes over the five reserved words, which keep their
                                          // initial zeroes. With the three floats that makes the
                                          // 32 bytes of the minimum.
                                          return r.Skip(20);
                                      });
}

bool SectorDataManager::ReadClimateData(BinaryReader& reader)
{
    return ReadBlock<ClimateSectorData>(reader, kSectorClimate, mSource, BlockVersionRule::kOnlyTwo, 4,
                                        mKinds[kSectorClimate], &ReadSectorData,
                                        [](BinaryReader& r, ClimateSectorData& d, uint32_t)
                                        { return ReadNormalizedString(r, d.text); });
}

// Reads the block, then has the object manager cache the file each new record names. The names are
// kept so that Unload can release them.
bool SectorDataManager::ReadDamageData(BinaryReader& reader)
{
    // Marks where this load's records begin. With three held and two added, the loop below covers
    // 3 and 4, and the earlier ones are not cached a second time.
    const size_t first = mKinds[kSectorDamage].size();
    const bool ok = ReadBlock<DamageSectorData>(reader, kSectorDamage, mSource, BlockVersionRule::kOnlyOne,
                                                12, mKinds[kSectorDamage], &ReadSectorData,
                                                [](BinaryReader& r, DamageSectorData& d, uint32_t)
                                                {
                                                    d.values[0] = r.ReadInt32();
                                                    d.values[1] = r.ReadInt32();
                                                    return r.ReadString(d.recordFile);
                                                });
    // The records read so far stay even when the block stops, so they are held either way.
    ObjectManager* objects =
        mHoldRecordFiles && ObjectManager::HasInstantiated() ? ObjectManager::Get() : nullptr;
    for (size_t i = first; objects != nullptr && i < mKinds[kSectorDamage].size(); ++i)
    {
        // The cast relies on this list holding damage records only, which both ways of adding to
        // it ensure.
        const std::string& file = static_cast<const DamageSectorData&>(*mKinds[kSectorDamage][i]).recordFile;
        if (!file.empty() && objects->CacheObjectEx(file, __FILE__, __LINE__) != nullptr)
        {
            // Noted once for each successful call, repeats included, so that releases match the
            // times a file was cached.
            mCachedRecordFiles.push_back(file);
        }
    }
    return ok;
}

bool SectorDataManager::ReadAdjustmentData(BinaryReader& reader)
{
    return ReadBlock<AdjustmentSectorData>(reader, kSectorAdjustment, mSource, BlockVersionRule::kOnlyOne, 24,
                                           mKinds[kSectorAdjustment], &ReadSectorData,
                                           [](BinaryReader& r, AdjustmentSectorData& d, uint32_t)
                                           {
                                               for (float& value : d.values)
                                               {
                                                   value = r.ReadFloat();
                                               }
                                               return true;
                                           });
}

// The minimum of 24 is three pairs of integers, the whole of version 1. The third values come in a
// second loop because the file keeps them after all the pairs.
bool SectorDataManager::ReadLevelLimitData(BinaryReader& reader)
{
    return ReadBlock<LevelLimitSectorData>(reader, kSectorLevelLimit, mSource, BlockVersionRule::kUpToTwo, 24,
                                           mKinds[kSectorLevelLimit], &ReadSectorData,
                                           [](BinaryReader& r, LevelLimitSectorData& d, uint32_t version)
                                           {
                                               for (LevelLimitSectorData::Limit& limit : d.limits)
                                               {
                                                   limit.values[0] = r.ReadInt32();
                                                   limit.values[1] = r.ReadInt32();
                                                   // Old blocks carry no third value.
                                                   limit.values[2] = 0;
                                               }
                                               for (LevelLimitSectorData::Limit& limit : d.limits)
                                               {
                                                   if (version >= 2)
                                                   {
                                                       limit.values[2] = r.ReadInt32();
                                                   }
                                               }
                                               return true;
                                           });
}

bool SectorDataManager::ReadRiftgateData(BinaryReader& reader)
{
    return ReadBlock<RiftgateSectorData>(reader, kSectorRiftgate, mSource, BlockVersionRule::kAny, 0,
                                         mKinds[kSectorRiftgate], &ReadSectorData,
                                         [](BinaryReader&, RiftgateSectorData&, uint32_t) { return true; });
}

bool SectorDataManager::ReadViewDistanceData(BinaryReader& reader)
{
    return ReadBlock<ViewDistanceSectorData>(reader, kSectorViewDistance, mSource, BlockVersionRule::kAny, 4,
                                             mKinds[kSectorViewDistance], &ReadSectorData,
                                             [](BinaryReader& r, ViewDistanceSectorData& d, uint32_t)
                                             {
                                                 d.viewDistance = r.ReadFloat();
                                                 return true;
                                             });
}

bool SectorDataManager::ReadPvpData(BinaryReader& reader)
{
    return ReadBlock<PvpSectorData>(reader, kSectorPvp, mSource, BlockVersionRule::kAny, 0,
                                    mKinds[kSectorPvp], &ReadSectorData,
                                    [](BinaryReader&, PvpSectorData&, uint32_t) { return true; });
}

bool SectorDataManager::ReadChallengeData(BinaryReader& reader)
{
    return ReadBlock<ChallengeSectorData>(reader, kSectorChallenge, mSource, BlockVersionRule::kAny, 4,
                                          mKinds[kSectorChallenge], &ReadSectorData,
                                          [](BinaryReader& r, ChallengeSectorData& d, uint32_t)
                                          { return ReadNormalizedString(r, d.text); });
}

// Adds the image's records to those already held; call Unload first to start afresh. Reading stops
// at the first block that fails, as nothing marks where the next would begin, and the records read
// until then are kept.
bool SectorDataManager::Load(BinaryReader& reader, const char* source)
{
    mBytesPastBlocks = 0;
    mSource = source != nullptr ? source : "sector data";
    if (reader.GetRemaining() < 8)
    {
        LogRelease(kLogError, "%s: too short for sector data", mSource);
        return false;
    }
    const uint32_t version = reader.ReadUInt32();
    if (version != 1 && version != 2)
    {
        LogRelease(kLogError, "%s: sector data of version %u cannot be read", mSource, version);
        return false;
    }
    const uint32_t blocks = reader.ReadUInt32();
    bool ok = true;
    // The file may have fewer or more blocks than there are kinds. With 11 blocks, kinds 0 to 10
    // are read and 11 to 13 gain nothing; with 20, reading stops after the fourteenth.
    for (uint32_t kind = 0; kind < blocks && kind < kNumSectorKinds && ok; ++kind)
    {
        switch (kind)
        {
        case kSectorFog:
            ok = ReadFogData(reader);
            break;
        case kSectorName:
            ok = ReadNameData(reader);
            break;
        case kSectorAmbient:
            ok = ReadAmbientData(reader);
            break;
        case kSectorBoss:
            ok = ReadBossData(reader);
            break;
        case kSectorDayNightCycle:
            ok = ReadDayNightCycleData(reader);
            break;
        case kSectorBloom:
            ok = ReadBloomData(reader);
            break;
        case kSectorClimate:
            ok = ReadClimateData(reader);
            break;
        case kSectorDamage:
            ok = ReadDamageData(reader);
            break;
        case kSectorAdjustment:
            ok = ReadAdjustmentData(reader);
            break;
        case kSectorLevelLimit:
            ok = ReadLevelLimitData(reader);
            break;
        case kSectorRiftgate:
            ok = ReadRiftgateData(reader);
            break;
        case kSectorViewDistance:
            ok = ReadViewDistanceData(reader);
            break;
        case kSectorPvp:
            ok = ReadPvpData(reader);
            break;
        case kSectorChallenge:
            ok = ReadChallengeData(reader);
            break;
        default:
            ok = false;
            break;
        }
    }
    // Blocks past the count or the fourteenth, or bytes after the last block, are nothing a save
    // writes.
    mBytesPastBlocks = ok ? reader.GetRemaining() : 0;
    // Reported, but the load still counts as a success. A caller that cares asks
    // GetBytesPastBlocks, as WouldLose does.
    if (mBytesPastBlocks > 0)
    {
        LogRelease(kLogError, "%s: %u bytes of sector data follow the last block read", mSource,
                   mBytesPastBlocks);
    }
    // The text belongs to the caller and is only needed for the messages of the block readers.
    mSource = "";
    return ok;
}

// Loads through the engine's file system, which may find the name in several sources, and then
// notes what a save to the matching write path must know: whether that file was read whole, in
// part or not at all.
bool SectorDataManager::Load(const char* path)
{
    mBytesPastBlocks = 0;
    FileSystem* files = gEngine != nullptr ? gEngine->GetFileSystem() : nullptr;
    if (path == nullptr || files == nullptr)
    {
        return false;
    }
    // Taken before the read: a write between the two leaves a stamp a save finds changed.
    std::string written;
    const bool writable = files->GetWritePath(path, written);
    FileStamp stamp = writable ? GetFileStamp(written) : FileStamp();
    File* file = files->OpenFile(path, kFileModeRead);
    if (file == nullptr)
    {
        return false;
    }
    const unsigned size = file->GetLength();
    // An empty file is not locked and ends up in the unreadable branch, so it counts as not
    // loaded.
    const void* data = size != 0 ? file->Lock() : nullptr;
    bool loaded = false;
    if (data != nullptr)
    {
        BinaryReader reader(data, size);
        loaded = Load(reader, path);
        // Adds the content to the stamp while the range is still locked, for HoldsAsReadOrWritten
        // to compare with later. The reader also works directly on that range, so both must come
        // before Unlock.
        NoteContent(stamp, data, size);
        file->Unlock();
    }
    else
    {
        LogRelease(kLogError, "%s: empty or unreadable sector data file", path);
    }
    // A source ahead of the one a save writes to (an archive) may serve the name: the file at
    // the write path is then another copy, not read, and weighed like one before it is replaced.
    std::string read;
    // Asked while the file is still open, as it concerns the open file and not just the name.
    const bool readFromSource = files->GetOpenFilePath(file, path, read);
    files->CloseFile(file);
    // What of the file was not read is held by no record: a save of these records over the
    // file would drop it. An empty file held nothing.
    if (writable)
    {
        // What was known of this path is dropped first, whatever came of the load, so that a file
        // is never listed twice or both as owned and as partly read.
        ForgetFile(mPartlyRead, written);
        ForgetOwnFile(mOwnFiles, written);
        const bool readWritten = readFromSource && IsSameFilePath(read, written);
        // A failed load, or one with bytes left over, makes the file partly read; a complete one
        // makes it the manager's own. An empty file, or one served from another source, is
        // neither, and the next save weighs whatever lies at the write path.
        if (readWritten && size != 0 && (!loaded || mBytesPastBlocks > 0))
        {
            mPartlyRead.push_back(written);
        }
        else if (readWritten && loaded)
        {
            // Both stamps are the same at this point; the first changes with a save, while the
            // second stays that of this load.
            mOwnFiles.push_back({written, stamp, stamp});
        }
    }
    return loaded;
}

// Returns the manager to its empty state: cached record files released, records destroyed,
// knowledge of files and the owner's token dropped. Pointers to records handed out before are dead
// afterwards.
void SectorDataManager::Unload()
{
    // Asked first, so that unloading does not call for an object manager when there is none.
    ObjectManager* objects = ObjectManager::HasInstantiated() ? ObjectManager::Get() : nullptr;
    for (const std::string& file : mCachedRecordFiles)
    {
        if (objects != nullptr)
        {
            objects->Release(file);
        }
    }
    mCachedRecordFiles.clear();
    for (RecordList& list : mKinds)
    {
        list.clear();
    }
    mPartlyRead.clear();
    // Its records are gone: a save now would replace a file it read or wrote with none of them.
    mOwnFiles.clear();
    // No claim has the number 0, so a token handed out earlier stops matching.
    mOwner = 0;
}

// Hands out a new token and makes its holder the owner. Tokens run 1, 2, 3 and so on, so after a
// second claim the first holder's number no longer equals mOwner.
uint64_t SectorDataManager::Claim()
{
    // Process-wide, so that no manager (one per engine) hands a world a token an earlier one did.
    static std::atomic<uint64_t> claims{0};
    mOwner = ++claims;
    return mOwner;
}

} // namespace GAME
