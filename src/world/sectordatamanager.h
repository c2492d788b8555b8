#pragma once
// Every sector-data record of the loaded world, one list per kind, and the sector data file that
// stores them (a ".sd" beside the world file, or chunk 24 of the map file).
#include "engine/core/containers.h"
#include "engine/math/color.h"
#include "io/filestamp.h"
#include "world/sectordata.h"

#include <cstdint>
#include <memory>

namespace GAME
{

class BinaryReader;
class BinaryWriter;
struct FileReplacement;
struct WorldVec3;

class SectorDataManager
{
public:
    // The most records of one kind a manager holds, makes, saves or reads: a level's layer maps
    // at most 255 of a kind, so this holds 257 levels' worth of distinct records, and every
    // lookup by id walks the kind's list.
    static constexpr uint32_t kMaxRecordsPerKind = 0x10000;

    SectorDataManager();
    // Deletes the records without giving back the damage records' cached objects: the object
    // manager may be gone by then, so owners call Unload first.
    ~SectorDataManager();
    SectorDataManager(const SectorDataManager&) = delete;
    SectorDataManager& operator=(const SectorDataManager&) = delete;

    // The layer the editor works on and the sector layers' overlay draws.
    int GetCurrentLayer() const { return mCurrentLayer; }
    void SetCurrentLayer(int layer) { mCurrentLayer = layer; }

    // 0 for a kind above 13.
    int GetNumSectorData(unsigned kind) const;
    // Appends a record with the kind's defaults and returns it; null (nothing added) for a kind
    // above 13 or one that holds kMaxRecordsPerKind already (with a log line).
    SectorData* NewSectorData(unsigned kind);
    // Gives the record at the index the fields of `data` (the id included); nothing for an
    // index outside the list or a record of another kind.
    void SetSectorData(unsigned kind, unsigned index, const SectorData* data);
    // Deletes the record at the index; later records move up. Nothing outside the list.
    void DeleteSectorData(unsigned kind, unsigned index);
    // Null outside the list.
    SectorData* GetSectorData(unsigned kind, unsigned index) const;
    // The first record of the kind with that id; null for none or a kind above 13.
    SectorData* GetSectorData(unsigned kind, const UniqueId& id) const;
    bool IsValidSectorValue(unsigned kind, const UniqueId& id) const;
    // The record's render colours; (0, 0, 0, 0) when there is none.
    Color GetRenderColorAlpha(unsigned kind, const UniqueId& id) const;
    Color GetRenderColorOmega(unsigned kind, const UniqueId& id) const;
    // The record of the kind painted under the position: its region's level's sector layer
    // `kind` at the position's cell. Null without a loaded level, a painted cell or a record.
    SectorData* GetSectorDataAt(unsigned kind, const WorldVec3& position) const;

    // Writes the file atomically: false, the previous file left whole, when any step fails
    // (and a "Could not write" message box), or, with a log line, when a kind holds more records
    // than the reader takes or WriteFile refuses the file. BuildFile and WriteFile are its two
    // halves, for a caller that checks what every file of its own will hold before it replaces any.
    bool Save(const char* path) const;
    void Save(BinaryWriter& writer) const;
    // The file's image; false, with a line naming `path`, when a kind holds more records than
    // the reader takes, and after a "Could not write" message box when a record cannot be
    // written as the reader would take it.
    bool BuildFile(BinaryWriter& writer, const char* path) const;
    // Replaces the file at `path` with the image atomically; false after a "Could not write"
    // message box, also (with a line) over a file that a Load by name read only in part (under
    // any spelling of the path), which the image would replace by the part. A file this manager
    // neither read whole nor wrote since its last Unload is replaced only when WouldLose finds
    // nothing of it lost (a line says what would be). One it read or wrote that another wrote
    // since is replaced only when it holds nothing, or what this manager last read or wrote there
    // (its times alone changed): saved over, another's change of a record's value would be undone.
    // With `first`, that file is replaced together with this one, before it: neither changes
    // unless both can (a message box only when this file's step failed). `written` receives the
    // stamp of the sector data file written (that of `first` goes where it says).
    bool WriteFile(const BinaryWriter& image, const char* path, const FileReplacement* first = nullptr,
                   FileStamp* written = nullptr) const;
    // Whether the file at the system path (under any spelling) is one a Load by name read only
    // in part, which WriteFile refuses to replace.
    bool WasReadInPart(const std::string& path) const;
    // Whether `data`, what the file at the system path holds now, is what this manager last read
    // whole from it or wrote to it (since its last Unload): a file merely touched since.
    bool HoldsAsReadOrWritten(const std::string& path, const void* data, size_t length) const;
    // The records of every kind.
    uint64_t GetNumRecords() const;
    // What writing these records over a sector data image would lose.
    struct Loss
    {
        // The records the image holds, as far as it reads.
        uint64_t held = 0;
        // Those of them that no record here of the same kind and id answers, each id as often
        // as the image holds it; the first of them is named by `first`.
        uint64_t notWritten = 0;
        std::string first;
        // False when the image does not read whole or holds bytes past its blocks.
        bool whole = true;
    };
    // Whether writing these records over the image would lose any of it: a record this manager
    // does not hold (its own changed values of one it does are what a save is for), or bytes
    // that do not read. `source` names the image in the reader's lines. No record file is held.
    bool WouldLose(BinaryReader& image, const char* source, Loss& loss) const;
    // Appends the file's records to the lists; false for a missing file. `source` names the
    // bytes in log lines. A file that is not empty and does not read whole (Load of a reader,
    // or bytes past its blocks) is remembered until Unload, or a later Load that reads it whole.
    // Only the file a save would replace counts as read: a copy another source (an archive)
    // served under the name leaves that file one the manager did not read.
    bool Load(const char* path);
    // False for a foreign file version, a block version its kind cannot read, bytes cut short,
    // or a block that would take its kind past kMaxRecordsPerKind; the records read before stay.
    bool Load(BinaryReader& reader, const char* source = "sector data");
    // The bytes the last Load that read its blocks left after the last block it read (blocks past
    // the count or the fourteenth among them): nothing of them is held or saved.
    uint32_t GetBytesPastBlocks() const { return mBytesPastBlocks; }
    // Gives back the damage records' cached objects and deletes every record; the files read or
    // written before are then weighed like any other by Save. The records are then no world's.
    void Unload();

    // One manager serves every world: a world that fills it (its load) or writes it as its own
    // (its first save) takes a token no other claim has had, and writes the records as its own
    // only while the manager still holds that claim. 0 after Unload or before any claim.
    uint64_t Claim();
    uint64_t GetOwner() const { return mOwner; }

private:
    using RecordList = mem::vector<std::unique_ptr<SectorData>>;

    // The common part of every record.
    static void WriteSectorData(BinaryWriter& writer, const SectorData& data);
    static bool ReadSectorData(BinaryReader& reader, SectorData& data);

    void WriteFogData(BinaryWriter& writer) const;
    void WriteNameData(BinaryWriter& writer) const;
    void WriteAmbientData(BinaryWriter& writer) const;
    void WriteBossData(BinaryWriter& writer) const;
    void WriteDayNightCycleData(BinaryWriter& writer) const;
    void WriteBloomData(BinaryWriter& writer) const;
    void WriteClimateData(BinaryWriter& writer) const;
    void WriteDamageData(BinaryWriter& writer) const;
    void WriteAdjustmentData(BinaryWriter& writer) const;
    void WriteLevelLimitData(BinaryWriter& writer) const;
    void WriteRiftgateData(BinaryWriter& writer) const;
    void WriteViewDistanceData(BinaryWriter& writer) const;
    void WritePvpData(BinaryWriter& writer) const;
    void WriteChallengeData(BinaryWriter& writer) const;

    // Each reads one block; false ends the load (a block version its kind cannot read, or
    // bytes cut short).
    bool ReadFogData(BinaryReader& reader);
    bool ReadNameData(BinaryReader& reader);
    bool ReadAmbientData(BinaryReader& reader);
    bool ReadBossData(BinaryReader& reader);
    bool ReadDayNightCycleData(BinaryReader& reader);
    bool ReadBloomData(BinaryReader& reader);
    bool ReadClimateData(BinaryReader& reader);
    bool ReadDamageData(BinaryReader& reader);
    bool ReadAdjustmentData(BinaryReader& reader);
    bool ReadLevelLimitData(BinaryReader& reader);
    bool ReadRiftgateData(BinaryReader& reader);
    bool ReadViewDistanceData(BinaryReader& reader);
    bool ReadPvpData(BinaryReader& reader);
    bool ReadChallengeData(BinaryReader& reader);

    int mCurrentLayer = 0;
    RecordList mKinds[kNumSectorKinds];
    // The damage records' files taken from the object manager by Load, given back by Unload.
    mem::vector<std::string> mCachedRecordFiles;
    // The name of the bytes being read, for log lines.
    const char* mSource = "";
    // Whether Load holds the damage records' files; not for the image WouldLose weighs.
    bool mHoldRecordFiles = true;
    uint32_t mBytesPastBlocks = 0;
    // The system paths of the files Load read only in part, where a save would replace them.
    mem::vector<std::string> mPartlyRead;
    // The system paths of the files Load read whole or a write replaced, each stamped as it was
    // then: one written since by another is no longer this manager's. A write is a const
    // operation on the records; what it leaves on disk is remembered beside them.
    struct OwnFile
    {
        std::string path;
        FileStamp stamp;
        // The content Load read there, kept across the writes since: a file another puts back
        // as it was read undoes nothing of theirs when it is saved over.
        FileStamp read;
    };
    mutable mem::vector<OwnFile> mOwnFiles;
    uint64_t mOwner = 0;
};

} // namespace GAME
