// Sector-data records and the sector data file: defaults, record access, the byte layout, the
// version rules, damaged files and writing a file safely.
#include "world/sectordatamanager.h"

#include "engine/core/event.h"
#include "engine/worldvec3.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/filesizelimit.h"
#include "fixtures/tempfolder.h"
#include "fx/daynightcyclesectordata.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/filesystem.h"
#include "lib/archivewriter.h"
#include "lib/databasewriter.h"
#include "lib/sectordatawriter.h"
#include "platform/messagebox.h"
#include "world/interjectedrename.h"
#include "world/level.h"
#include "world/region.h"
#include "world/sectorlayers.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

using namespace GAME;

namespace
{

// Returns the image the manager would write to a file, built in memory. The length is passed to
// the string on purpose: the bytes are full of zeros, and a string made from the pointer alone
// would end at the first of them. Tests compare this result with files on disk byte for byte.
std::string Saved(const SectorDataManager& manager)
{
    BinaryWriter writer(1024);
    manager.Save(writer);
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

// Feeds bytes straight to the reader overload of Load, past the file system. The source name
// serves the log lines alone, so a manager filled this way has not read a file by name; the later
// save tests depend on that difference. A false result can still leave the records of earlier
// blocks in the manager.
bool LoadBytes(SectorDataManager& manager, const std::string& bytes, const char* source = "test.sd")
{
    BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
    return manager.Load(reader, source);
}

// Gives the record as its own type so that a test can read or change its fields directly. An index
// outside the list and a record of another type both end in a null cast.
template <class Kind> Kind& SectorAt(SectorDataManager& manager, unsigned kind, unsigned index)
{
    auto* record = dynamic_cast<Kind*>(manager.GetSectorData(kind, index));
    EXPECT_NE(record, nullptr) << "kind " << kind << " index " << index;
    // Returned after a failed lookup so that the test goes on to its other checks instead of
    // dereferencing null. There is one such object for each Kind, shared by later failed calls, so
    // what a test writes into it stays there.
    static Kind missing;
    return record != nullptr ? *record : missing;
}

// --- Records and their access ---------------------------------------------------------------

TEST(SectorData, EveryKindStartsWithItsDefaults)
{
    struct Case
    {
        unsigned kind;
        // Receives the new record as its base type. The checks that read fields cast to a
        // reference, which throws std::bad_cast if the manager made a record of the wrong class;
        // the kinds with no field to compare cast a pointer and test just the class.
        std::function<bool(const SectorData&)> defaults;
    };
    const Case cases[] = {
        {kSectorFog,
         [](const SectorData& d)
         {
             const auto& f = dynamic_cast<const FogSectorData&>(d);
             return f.fogColor == Color(1, 1, 1, 1) && f.groundModifier == Color(1, 1, 1, 1) &&
                    f.depthFogDensity == 0.0f && f.heightFogDensity == 0.0f && f.depthFogStart == 10 &&
                    f.depthFogEnd == 50 && f.heightFog[0] == 10 && f.heightFog[1] == 0;
         }},
        {kSectorName,
         [](const SectorData& d)
         {
             const auto& n = dynamic_cast<const NameSectorData&>(d);
             return n.nameTag == "tagNothing" && n.firstVisitOnly && !n.announce;
         }},
        {kSectorAmbient,
         [](const SectorData& d)
         {
             const auto& a = dynamic_cast<const AmbientSectorData&>(d);
             return a.musicPlaylist.empty() && a.ambientPlaylist.empty() && a.eventMusic.empty();
         }},
        {kSectorBoss, [](const SectorData& d) { return dynamic_cast<const BossSectorData*>(&d) != nullptr; }},
        {kSectorDayNightCycle,
         [](const SectorData& d) {
             return dynamic_cast<const DayNightCycleSectorData&>(d).GetDayNightCycle().GetNumLightSetups() ==
                    7;
         }},
        {kSectorBloom,
         [](const SectorData& d)
         {
             const auto& b = dynamic_cast<const BloomSectorData&>(d);
             return b.values[0] == 0.25f && b.values[1] == 1.0f && b.values[2] == 0.5f && b.reserved[4] == 0;
         }},
        {kSectorClimate, [](const SectorData& d)
         { return dynamic_cast<const ClimateSectorData&>(d).GetClimateName().empty(); }},
        {kSectorDamage,
         [](const SectorData& d)
         {
             const auto& g = dynamic_cast<const DamageSectorData&>(d);
             return g.values[0] == 0 && g.values[1] == 0 && g.recordFile.empty();
         }},
        {kSectorAdjustment,
         [](const SectorData& d)
         {
             const auto& a = dynamic_cast<const AdjustmentSectorData&>(d);
             return a.values[2] == 0.0f && a.values[3] == 1.0f && a.values[5] == 1.0f;
         }},
        {kSectorLevelLimit,
         [](const SectorData& d)
         {
             const auto& l = dynamic_cast<const LevelLimitSectorData&>(d);
             return l.limits[2].values[0] == 1 && l.limits[2].values[1] == 200 && l.limits[2].values[2] == 0;
         }},
        {kSectorRiftgate,
         [](const SectorData& d) { return dynamic_cast<const RiftgateSectorData*>(&d) != nullptr; }},
        {kSectorViewDistance, [](const SectorData& d)
         { return dynamic_cast<const ViewDistanceSectorData&>(d).viewDistance == 250.0f; }},
        {kSectorPvp, [](const SectorData& d) { return dynamic_cast<const PvpSectorData*>(&d) != nullptr; }},
        {kSectorChallenge,
         [](const SectorData& d) { return dynamic_cast<const ChallengeSectorData&>(d).text.empty(); }},
    };
    // One manager serves the whole table, so the count taken before a record is made also shows
    // that making the earlier kinds' records put nothing into this kind's list.
    SectorDataManager manager;
    UniqueId previous;
    for (const Case& c : cases)
    {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        EXPECT_EQ(manager.GetNumSectorData(c.kind), 0) << "every list exists from construction";
        SectorData* data = manager.NewSectorData(c.kind);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(manager.GetSectorData(c.kind, 0u), data);
        EXPECT_TRUE(c.defaults(*data));
        EXPECT_EQ(data->name, "New Sector Style");
        EXPECT_FALSE(data->id.IsNull());
        // The id is compared with that of the record made just before it, not with the whole set.
        EXPECT_NE(data->id, previous) << "each record gets a fresh id";
        previous = data->id;
        // The red, green and blue channels have no fixed default, so only their range is checked:
        // 0 is allowed, 1 is not. Alpha is the same for both colours, and 0.5 has an exact float
        // value, so it can be compared directly.
        for (const Color& color : {data->alphaColor, data->omegaColor})
        {
            EXPECT_EQ(color.a, 0.5f);
            for (float channel : {color.r, color.g, color.b})
            {
                EXPECT_GE(channel, 0.0f);
                EXPECT_LT(channel, 1.0f);
            }
        }
    }
    // kNumSectorKinds is one past the last kind, the nearest number that has no list. Making a
    // record there gives null and counting gives 0.
    EXPECT_EQ(manager.NewSectorData(kNumSectorKinds), nullptr);
    EXPECT_EQ(manager.GetNumSectorData(kNumSectorKinds), 0);
}

TEST(SectorData, IndexAndIdAccessOutsideTheListsIsSafe)
{
    test::CapturingEngine log;
    SectorDataManager manager;
    // Before anything is loaded or saved.
    EXPECT_EQ(manager.GetSectorData(kSectorName, 0u), nullptr);
    manager.DeleteSectorData(kSectorName, 0);
    manager.SetSectorData(kSectorName, 0, nullptr);
    // The second argument chooses the lookup: an unsigned value is an index into the kind's list,
    // a UniqueId is searched for among that kind's records. An id that no record has gives null.
    EXPECT_EQ(manager.GetSectorData(kSectorClimate, UniqueId(1, 2, 3, 4)), nullptr);
    // The colour lookups return a value, so they have no null to give; a missing record or kind
    // shows as black with zero alpha. 99 is well past the fourteen kinds.
    EXPECT_EQ(manager.GetRenderColorAlpha(kSectorClimate, UniqueId(1, 2, 3, 4)), Color(0, 0, 0, 0));
    EXPECT_EQ(manager.GetRenderColorOmega(99, UniqueId()), Color(0, 0, 0, 0));
    EXPECT_FALSE(manager.IsValidSectorValue(99, UniqueId()));

    // Three records, so that one can be deleted from the middle with a neighbour left on both
    // sides.
    SectorData* first = manager.NewSectorData(kSectorBoss);
    SectorData* middle = manager.NewSectorData(kSectorBoss);
    SectorData* last = manager.NewSectorData(kSectorBoss);
    EXPECT_EQ(manager.GetSectorData(kSectorBoss, 3u), nullptr);
    EXPECT_EQ(manager.GetSectorData(kNumSectorKinds, 0u), nullptr);
    // Index 3 equals the number of records and is the first one out of range. The deletes here
    // must leave the count at 3.
    manager.DeleteSectorData(kSectorBoss, 3);
    manager.DeleteSectorData(kNumSectorKinds, 0);
    EXPECT_EQ(manager.GetNumSectorData(kSectorBoss), 3);
    EXPECT_EQ(manager.GetSectorData(kSectorBoss, middle->id), middle);
    EXPECT_TRUE(manager.IsValidSectorValue(kSectorBoss, middle->id));
    EXPECT_EQ(manager.GetRenderColorAlpha(kSectorBoss, last->id), last->alphaColor);
    EXPECT_EQ(manager.GetRenderColorOmega(kSectorBoss, last->id), last->omegaColor);
    // The id exists, but in the boss list, so asking for it among the PvP records finds nothing.
    EXPECT_FALSE(manager.IsValidSectorValue(kSectorPvp, middle->id)) << "ids are looked up per kind";

    // Deleting closes the gap and keeps the order: first stays at 0 and last moves from 2 to 1.
    // The pointer in middle must not be used from here on, while first and last still name live
    // records.
    manager.DeleteSectorData(kSectorBoss, 1);
    ASSERT_EQ(manager.GetNumSectorData(kSectorBoss), 2);
    EXPECT_EQ(manager.GetSectorData(kSectorBoss, 0u), first);
    EXPECT_EQ(manager.GetSectorData(kSectorBoss, 1u), last);

    manager.SetCurrentLayer(6);
    manager.Unload();
    EXPECT_EQ(manager.GetNumSectorData(kSectorBoss), 0);
    EXPECT_EQ(manager.GetCurrentLayer(), 6) << "the editor's layer survives";
}

TEST(SectorData, SetSectorDataCopiesEveryFieldOfItsKind)
{
    test::CapturingEngine log;
    SectorDataManager manager;
    // The target starts with the seven default light setups. The source is cleared and given one,
    // so a count of 1 afterwards can only come from the copied cycle, not from setups left over or
    // added to.
    manager.NewSectorData(kSectorDayNightCycle);
    DayNightCycleSectorData source;
    source.name = "Dusk";
    source.GetDayNightCycle().Clear();
    source.GetDayNightCycle().AddLightSetup(12.0f, Color(1, 0, 0, 1), Color(), Color());
    manager.SetSectorData(kSectorDayNightCycle, 0, &source);
    const auto& copy = SectorAt<DayNightCycleSectorData>(manager, kSectorDayNightCycle, 0);
    EXPECT_EQ(copy.name, "Dusk");
    EXPECT_EQ(copy.id, source.id) << "the id is copied too";
    EXPECT_EQ(copy.GetDayNightCycle().GetNumLightSetups(), 1u) << "the cycle is copied";

    manager.NewSectorData(kSectorName);
    NameSectorData name;
    name.nameTag = "tagRiver";
    name.announce = true;
    manager.SetSectorData(kSectorName, 0, &name);
    EXPECT_EQ(SectorAt<NameSectorData>(manager, kSectorName, 0).nameTag, "tagRiver");
    EXPECT_TRUE(SectorAt<NameSectorData>(manager, kSectorName, 0).announce);

    // A record of another kind is refused; the target keeps its fields.
    ChallengeSectorData challenge;
    // The kind argument and the target both say name, but the record passed in is a challenge. The
    // copy has to look at the record's own class; the refusal is logged and the tag set above
    // stays.
    manager.SetSectorData(kSectorName, 0, &challenge);
    EXPECT_EQ(SectorAt<NameSectorData>(manager, kSectorName, 0).nameTag, "tagRiver");
    EXPECT_TRUE(log.Logged("of another kind"));
    // Index 5 lies past the one record in the list. Setting neither grows the list nor fills the
    // gap up to that index.
    manager.SetSectorData(kSectorName, 5, &name);
    EXPECT_EQ(manager.GetNumSectorData(kSectorName), 1);
}

// --- The file's layout ----------------------------------------------------------------------

TEST(SectorDataFile, SavedBytesFollowTheLayout)
{
    SectorDataManager manager;
    auto* name = static_cast<NameSectorData*>(manager.NewSectorData(kSectorName));
    // NewSectorData gives fresh ids and colours, so they are replaced by fixed ones to make the
    // bytes predictable. The four colour values must be the ones SectorDataWriter's Record writes,
    // because Record is handed just a name and an id.
    name->name = "Harbour";
    name->id = UniqueId(1, 2, 3, 4);
    name->alphaColor = Color(0.1f, 0.2f, 0.3f, 0.5f);
    name->omegaColor = Color(0.4f, 0.5f, 0.6f, 0.5f);
    name->nameTag = "tagHarbour";
    name->announce = true;
    name->firstVisitOnly = false;
    auto* limit = static_cast<LevelLimitSectorData*>(manager.NewSectorData(kSectorLevelLimit));
    limit->name = "Gate";
    limit->id = UniqueId(5, 6, 7, 8);
    limit->alphaColor = name->alphaColor;
    limit->omegaColor = name->omegaColor;
    // Nine different values, so that a swapped index shows. The first two values of the three
    // limits are stored as pairs, 10 20, 11 21, 12 22, and the third values follow together as 30
    // 31 32, which is the order expected below.
    for (int i = 0; i < 3; ++i)
    {
        limit->limits[i].values[0] = 10 + i;
        limit->limits[i].values[1] = 20 + i;
        limit->limits[i].values[2] = 30 + i;
    }

    // The expected file is put together by a separate writer, not by the manager's own code. Block
    // takes the block's version and opens the next kind, so the calls must follow the order of the
    // kinds; kinds without records still have a block.
    SectorDataWriter expected;
    expected.Block(1).Block(2).Record("Harbour", {1, 2, 3, 4}).Str("tagHarbour").U32(1).U32(0);
    // The seven blocks of kinds 2 to 8, all empty. Only ambient (kind 2) and climate (kind 6) are
    // at version 2 here, so the position of the twos matters.
    expected.Block(2).Block(1).Block(1).Block(1).Block(2).Block(1).Block(1);
    expected.Block(2).Record("Gate", {5, 6, 7, 8}).U32(10).U32(20).U32(11).U32(21).U32(12).U32(22);
    expected.U32(30).U32(31).U32(32);
    expected.Block(1).Block(1).Block(1).Block(1);
    const std::string bytes = Saved(manager);
    EXPECT_EQ(bytes, expected.Build());
    // Typed out: the header and the id's words, word 3 first.
    ASSERT_GT(bytes.size(), 40u);
    // Two little-endian words: file version 2, then 14 blocks, one for each kind.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x02\0\0\0\x0e\0\0\0", 8));
    // Offset 32 is 8 bytes of file header, 8 of the empty fog block's version and count, 8 of the
    // name block's, 4 of the record's version and 4 of the name's length. Seven letters later, at
    // 39, the id begins with its words 3 and 2, which hold 4 and 3.
    EXPECT_EQ(bytes.substr(32, 7), "Harbour");
    EXPECT_EQ(bytes.substr(39, 8), std::string("\x04\0\0\0\x03\0\0\0", 8));
}

TEST(SectorDataFile, ReadsBackEveryFieldExceptTheBloomTailWithNamesNormalised)
{
    SectorDataManager source;
    for (unsigned kind = 0; kind < kNumSectorKinds; ++kind)
    {
        // Two records for each kind, so that a reader which takes one byte too many or too few in
        // the first record spoils the second or the next block, and so that order within a kind
        // can be checked.
        for (int copy = 0; copy < 2; ++copy)
        {
            source.NewSectorData(kind)->name = "Kind " + std::to_string(kind) + (copy ? "B" : "A");
        }
    }
    auto& fog = SectorAt<FogSectorData>(source, kSectorFog, 1);
    fog.skyModifier = Color(0.5f, 0.25f, 0.125f, 1.0f);
    fog.heightFogDensity = 0.75f;
    fog.heightFog[1] = -3;
    auto& name = SectorAt<NameSectorData>(source, kSectorName, 0);
    // Upper case and a backslash are put in the tag on purpose. Paths and the challenge text are
    // lowered and get forward slashes on reading, while a tag must come back exactly as it was.
    name.nameTag = "tagUpper\\Case";
    name.firstVisitOnly = false;
    auto& ambient = SectorAt<AmbientSectorData>(source, kSectorAmbient, 1);
    ambient.musicPlaylist = "Music\\Town.PL";
    ambient.ambientPlaylist = "Ambient\\Wind";
    ambient.eventMusic = "Events\\Boss.MP3";
    // Record 0 keeps no light setups and record 1 keeps its seven defaults. An empty cycle must
    // read back as empty, which means that reading has to replace the setups a newly made record
    // starts with.
    SectorAt<DayNightCycleSectorData>(source, kSectorDayNightCycle, 0).GetDayNightCycle().Clear();
    auto& bloom = SectorAt<BloomSectorData>(source, kSectorBloom, 0);
    bloom.values[1] = 2.5f;
    // Set to a value other than 0 so that the check after reading can tell a tail that is dropped
    // from one that is carried through the file.
    bloom.reserved[3] = 77;
    SectorAt<ClimateSectorData>(source, kSectorClimate, 0).text = "Records\\Climate\\RAIN.dbr";
    SectorAt<DamageSectorData>(source, kSectorDamage, 1).values[1] = 9;
    SectorAt<AdjustmentSectorData>(source, kSectorAdjustment, 0).values[4] = 0.5f;
    SectorAt<LevelLimitSectorData>(source, kSectorLevelLimit, 1).limits[1].values[2] = 44;
    SectorAt<ViewDistanceSectorData>(source, kSectorViewDistance, 0).viewDistance = 80.0f;
    SectorAt<ChallengeSectorData>(source, kSectorChallenge, 1).text = "Hard\\MODE";

    SectorDataManager read;
    ASSERT_TRUE(LoadBytes(read, Saved(source)));
    for (unsigned kind = 0; kind < kNumSectorKinds; ++kind)
    {
        ASSERT_EQ(read.GetNumSectorData(kind), 2) << "kind " << kind;
        for (unsigned i = 0; i < 2; ++i)
        {
            const SectorData* a = source.GetSectorData(kind, i);
            const SectorData* b = read.GetSectorData(kind, i);
            // Both pointers are dereferenced so that typeid gives the class of the record itself,
            // not SectorData. It would pass for two pointers of the same declared type whatever
            // they point to.
            EXPECT_EQ(typeid(*a), typeid(*b));
            EXPECT_EQ(a->name, b->name);
            EXPECT_EQ(a->id, b->id);
            EXPECT_EQ(a->alphaColor, b->alphaColor);
            EXPECT_EQ(a->omegaColor, b->omegaColor);
        }
    }
    const auto& fogRead = SectorAt<FogSectorData>(read, kSectorFog, 1);
    EXPECT_EQ(fogRead.skyModifier, fog.skyModifier);
    EXPECT_EQ(fogRead.heightFogDensity, 0.75f);
    EXPECT_EQ(fogRead.heightFog[1], -3);
    EXPECT_EQ(SectorAt<NameSectorData>(read, kSectorName, 0).nameTag, "tagUpper\\Case")
        << "name tags keep their case";
    EXPECT_FALSE(SectorAt<NameSectorData>(read, kSectorName, 0).firstVisitOnly);
    EXPECT_FALSE(SectorAt<NameSectorData>(read, kSectorName, 0).announce);
    EXPECT_EQ(SectorAt<AmbientSectorData>(read, kSectorAmbient, 1).musicPlaylist, "music/town.pl");
    EXPECT_EQ(SectorAt<AmbientSectorData>(read, kSectorAmbient, 1).ambientPlaylist, "ambient/wind");
    EXPECT_EQ(SectorAt<AmbientSectorData>(read, kSectorAmbient, 1).eventMusic, "events/boss.mp3");
    EXPECT_EQ(SectorAt<DayNightCycleSectorData>(read, kSectorDayNightCycle, 0)
                  .GetDayNightCycle()
                  .GetNumLightSetups(),
              0u);
    EXPECT_EQ(SectorAt<DayNightCycleSectorData>(read, kSectorDayNightCycle, 1)
                  .GetDayNightCycle()
                  .GetNumLightSetups(),
              7u);
    EXPECT_EQ(SectorAt<BloomSectorData>(read, kSectorBloom, 0).values[1], 2.5f);
    EXPECT_EQ(SectorAt<BloomSectorData>(read, kSectorBloom, 0).reserved[3], 0u)
        << "the bloom tail reads back as 0";
    EXPECT_EQ(SectorAt<ClimateSectorData>(read, kSectorClimate, 0).GetClimateName(),
              "records/climate/rain.dbr");
    EXPECT_EQ(SectorAt<DamageSectorData>(read, kSectorDamage, 1).values[1], 9);
    EXPECT_EQ(SectorAt<AdjustmentSectorData>(read, kSectorAdjustment, 0).values[4], 0.5f);
    EXPECT_EQ(SectorAt<LevelLimitSectorData>(read, kSectorLevelLimit, 1).limits[1].values[2], 44);
    EXPECT_EQ(SectorAt<ViewDistanceSectorData>(read, kSectorViewDistance, 0).viewDistance, 80.0f);
    EXPECT_EQ(SectorAt<ChallengeSectorData>(read, kSectorChallenge, 1).text, "hard/mode");

    // Load appends in every kind.
    ASSERT_TRUE(LoadBytes(read, Saved(source)));
    for (unsigned kind = 0; kind < kNumSectorKinds; ++kind)
    {
        EXPECT_EQ(read.GetNumSectorData(kind), 4) << "kind " << kind;
        EXPECT_EQ(read.GetSectorData(kind, 3u)->id, source.GetSectorData(kind, 1u)->id);
    }
}

// --- Versions -------------------------------------------------------------------------------

TEST(SectorDataFile, OlderAndForeignVersionsFollowTheVersionRules)
{
    // One record in the name (kind 1), ambient (2) and level-limit (9) blocks, laid out for the
    // block versions given; every other block empty in the version given for it.
    struct Versions
    {
        uint32_t file = 2;
        uint32_t name = 2;
        uint32_t ambient = 2;
        uint32_t dayNight = 1;
        uint32_t bloom = 1;
        uint32_t climate = 2;
        uint32_t levelLimit = 2;
        uint32_t blockCount = 14;
    };
    // Lays out a file by hand with the fields that belong to the block versions asked for. The
    // version number and the fields change together, so a case tests how a real layout is read and
    // not a number that disagrees with its data.
    const auto build = [](const Versions& v)
    {
        SectorDataWriter w(v.file);
        // Fog gets block version 7 and, further down, the boss block gets 9. The cases that must
        // load include these numbers, so the reader does not refuse an empty block of those kinds
        // for its version.
        w.Block(7);
        w.Block(v.name).Record("N", {1, 0, 0, 0}).Str("tagTown").U32(1);
        // Version 2 of a name record ends with the first-visit flag. It is written as 0, the
        // opposite of the default, so the value read tells whether the field came from the file.
        if (v.name >= 2)
        {
            w.U32(0);
        }
        w.Block(v.ambient).Record("A", {2, 0, 0, 0}).Str("Music").Str("Ambient");
        if (v.ambient >= 2)
        {
            w.Str("Event");
        }
        w.Block(9).Block(v.dayNight).Block(v.bloom).Block(v.climate).Block(1).Block(1);
        w.Block(v.levelLimit).Record("L", {3, 0, 0, 0});
        // Version 1 has three pairs, the values 1 to 6; version 2 adds the three third values, 7
        // to 9. So limit 0 reads as 1, 2, 7, limit 1 as 3, 4, 8 and limit 2 as 5, 6, 9.
        for (uint32_t value = 1; value <= (v.levelLimit >= 2 ? 9u : 6u); ++value)
        {
            w.U32(value);
        }
        w.EmptyBlocksUpTo(14, 5);
        // The count goes into the header apart from the blocks really written, so it can claim
        // fewer or more than the fourteen that are there.
        return w.Build(v.blockCount);
    };
    struct Case
    {
        const char* what;
        Versions versions;
        bool ok;
        // Records read into the name, ambient and level-limit lists.
        int read;
        const char* logged;
        // Bytes after the blocks read: blocks the count leaves out.
        bool bytesPast = false;
    };
    // Starts from the current versions and applies a single change, so a case that fails points at
    // the one number it altered.
    const auto with = [](auto change)
    {
        Versions v;
        change(v);
        return v;
    };
    // Blocks are read in the order of the kinds and those already read stay after a refusal. A bad
    // climate block therefore leaves the name and ambient records, 2 in all, and a bad file
    // version leaves 0. A count of 3 also reads 2 but succeeds, with a log line for the bytes
    // left; a count of 40 reads the fourteen blocks and ends there.
    const Case cases[] = {
        {"current", Versions{}, true, 3, nullptr},
        {"file version 1", with([](Versions& v) { v.file = 1; }), true, 3, nullptr},
        {"name block 1", with([](Versions& v) { v.name = 1; }), true, 3, nullptr},
        {"ambient block 1", with([](Versions& v) { v.ambient = 1; }), true, 3, nullptr},
        {"level limit block 1", with([](Versions& v) { v.levelLimit = 1; }), true, 3, nullptr},
        {"file version 3", with([](Versions& v) { v.file = 3; }), false, 0, "version 3 cannot be read"},
        {"file version 0", with([](Versions& v) { v.file = 0; }), false, 0, "version 0 cannot be read"},
        {"climate block 1", with([](Versions& v) { v.climate = 1; }), false, 2,
         "kind 6 in a block of version 1"},
        {"day-night block 2", with([](Versions& v) { v.dayNight = 2; }), false, 2,
         "kind 4 in a block of version 2"},
        {"bloom block 2", with([](Versions& v) { v.bloom = 2; }), false, 2, "kind 5 in a block of version 2"},
        {"level limit block 3", with([](Versions& v) { v.levelLimit = 3; }), false, 2,
         "kind 9 in a block of version 3"},
        {"three blocks", with([](Versions& v) { v.blockCount = 3; }), true, 2, "follow the last block read",
         true},
        {"more than fourteen blocks", with([](Versions& v) { v.blockCount = 40; }), true, 3, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so a line logged for an earlier file cannot satisfy this one's
        // check.
        test::CapturingEngine log;
        SectorDataManager manager;
        EXPECT_EQ(LoadBytes(manager, build(c.versions)), c.ok);
        EXPECT_EQ(manager.GetBytesPastBlocks() > 0, c.bytesPast);
        const int read = manager.GetNumSectorData(kSectorName) + manager.GetNumSectorData(kSectorAmbient) +
                         manager.GetNumSectorData(kSectorLevelLimit);
        EXPECT_EQ(read, c.read);
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(log.Logged(c.logged));
            EXPECT_TRUE(log.Logged("test.sd")) << "the refusal names the file";
        }
        // The refused files may leave this list empty, so the fields are checked only when the
        // record is there; the total above has already settled whether it should be.
        if (manager.GetNumSectorData(kSectorName) == 1)
        {
            const auto& name = SectorAt<NameSectorData>(manager, kSectorName, 0);
            EXPECT_EQ(name.nameTag, "tagTown");
            EXPECT_TRUE(name.announce);
            // The version 2 layout stores 0 and gives false. The version 1 layout has no such
            // field, so the record keeps true from its construction.
            EXPECT_EQ(name.firstVisitOnly, c.versions.name < 2) << "version 1 keeps the default";
        }
        if (manager.GetNumSectorData(kSectorAmbient) == 1)
        {
            const auto& ambient = SectorAt<AmbientSectorData>(manager, kSectorAmbient, 0);
            EXPECT_EQ(ambient.musicPlaylist, "music");
            EXPECT_EQ(ambient.eventMusic, c.versions.ambient >= 2 ? "event" : "");
        }
        if (manager.GetNumSectorData(kSectorLevelLimit) == 1)
        {
            const auto& limit = SectorAt<LevelLimitSectorData>(manager, kSectorLevelLimit, 0);
            EXPECT_EQ(limit.limits[0].values[0], 1);
            EXPECT_EQ(limit.limits[2].values[1], 6);
            // Value 8 is the second of the three values that version 2 appends. Without them the
            // field stays at its default of 0.
            EXPECT_EQ(limit.limits[1].values[2], c.versions.levelLimit >= 2 ? 8 : 0);
        }
    }
}

// --- Damaged files --------------------------------------------------------------------------

TEST(SectorDataFile, DamagedBytesAreRefusedWithALogLine)
{
    SectorDataManager source;
    // One record of each kind, so that the cuts below fall inside every record layout.
    for (unsigned kind = 0; kind < kNumSectorKinds; ++kind)
    {
        source.NewSectorData(kind);
    }
    const std::string whole = Saved(source);
    test::CapturingEngine log;
    // Every cut, inside every record of every kind.
    for (size_t length = 0; length < whole.size(); ++length)
    {
        SectorDataManager manager;
        EXPECT_FALSE(LoadBytes(manager, whole.substr(0, length))) << "cut at " << length;
        int records = 0;
        for (unsigned kind = 0; kind < kNumSectorKinds; ++kind)
        {
            records += manager.GetNumSectorData(kind);
        }
        EXPECT_LT(records, int(kNumSectorKinds));
    }

    struct Case
    {
        const char* what;
        std::string bytes;
        const char* logged;
    };
    SectorDataWriter longName;
    // A fog block holding one record. The 88 zero bytes stand for the fields that follow the
    // common part of a fog record, so the record is whole until its length word is changed.
    longName.Block(1).Record("x", {1, 0, 0, 0}).Raw(std::string(88, '\0'));
    std::string hugeName = longName.Build();
    // The name's length word, just after the header, block head and record version.
    hugeName[20] = '\xff';
    hugeName[23] = '\x7f';
    // The 16-byte cases end right after the fog block's record count. The first count, 65535, is
    // below the most a kind may hold, so it is refused for the missing bytes and not for the
    // bound. The last case has three bytes where the file header needs eight. Lengths are given
    // because the literals contain zeros.
    const Case cases[] = {
        {"a count beyond the bytes left", std::string("\x02\0\0\0\x01\0\0\0\x01\0\0\0\xff\xff\0\0", 16),
         "records of kind 0 run past the data"},
        {"a huge count", std::string("\x02\0\0\0\x01\0\0\0\x01\0\0\0\xff\xff\xff\xff", 16),
         "records of kind 0 run past the data"},
        {"a name longer than the file", hugeName, "record 0 of kind 0 is cut short"},
        {"a header alone", std::string("\x02\0\0", 3), "too short"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.Clear();
        SectorDataManager manager;
        EXPECT_FALSE(LoadBytes(manager, c.bytes));
        EXPECT_EQ(manager.GetNumSectorData(kSectorFog), 0);
        EXPECT_TRUE(log.Logged(c.logged));
        EXPECT_TRUE(log.Logged("test.sd"));
    }
}

// --- The most records of a kind -------------------------------------------------------------

TEST(SectorDataFile, AKindHoldsTheMostRecordsItsFileTakesAndNoMore)
{
    test::CapturingEngine log;
    // The bound is 65536 records, as the log lines checked below spell out.
    const unsigned most = SectorDataManager::kMaxRecordsPerKind;
    SectorDataManager source;
    // Every kind's records behind a full fog list, so that the blocks after it are seen to read.
    for (unsigned i = 0; i < most; ++i)
    {
        source.NewSectorData(kSectorFog);
    }
    // Marks the last fog record through a number of fixed size. Its name stays the default one, so
    // the record keeps the same length as the others, which the offset arithmetic further down
    // needs.
    SectorAt<FogSectorData>(source, kSectorFog, most - 1).depthFogEnd = 77;
    for (unsigned kind = kSectorFog + 1; kind < kNumSectorKinds; ++kind)
    {
        source.NewSectorData(kind)->name = "kind " + std::to_string(kind);
    }

    // One more is refused where it would be made, with a line; the other kinds still take theirs.
    log.Clear();
    // The refusal gives null, not an older record, so a caller that makes records has to test the
    // result before using it.
    EXPECT_EQ(source.NewSectorData(kSectorFog), nullptr);
    EXPECT_EQ(source.GetNumSectorData(kSectorFog), int(most));
    EXPECT_TRUE(log.Logged("kind 0 holds 65536 records"));
    ASSERT_NE(source.NewSectorData(kSectorBoss), nullptr);

    const std::string bytes = Saved(source);
    SectorDataManager read;
    ASSERT_TRUE(LoadBytes(read, bytes));
    // Both managers must agree kind by kind, boss included, which now has two records. The checks
    // in the inner loop are ASSERTs so that one shift in the data stops the test instead of
    // reporting tens of thousands of lines.
    for (unsigned kind = 0; kind < kNumSectorKinds; ++kind)
    {
        ASSERT_EQ(read.GetNumSectorData(kind), source.GetNumSectorData(kind)) << "kind " << kind;
        for (unsigned i = 0; i < unsigned(source.GetNumSectorData(kind)); ++i)
        {
            const SectorData* a = source.GetSectorData(kind, i);
            const SectorData* b = read.GetSectorData(kind, i);
            ASSERT_EQ(a->id, b->id) << "kind " << kind << " record " << i;
            ASSERT_EQ(a->name, b->name);
            ASSERT_EQ(a->alphaColor, b->alphaColor);
            ASSERT_EQ(a->omegaColor, b->omegaColor);
        }
    }
    EXPECT_EQ(SectorAt<FogSectorData>(read, kSectorFog, most - 1).depthFogEnd, 77);

    // A read that would take a kind past the most stops there with a line: first into a full list,
    // then a file holding one record more than the most (as saves before this bound could write).
    log.Clear();
    // The fog list is already full, so the first block is refused before it adds a record and the
    // count stays at the most.
    EXPECT_FALSE(LoadBytes(read, bytes));
    EXPECT_EQ(read.GetNumSectorData(kSectorFog), int(most));
    EXPECT_TRUE(log.Logged("test.sd: 65536 sector data records of kind 0, after 65536 held"));
    // Every fog record has the default name, so all have one size: its copy goes after the last.
    const size_t fogRecord = 4 + 4 + 16 + 16 + 32 + 88;
    std::string onePast = bytes;
    // The block's records end at 16 + 65536 * 160 = 10485776. The copy goes in there, so the
    // blocks that follow only move and stay well formed.
    onePast.insert(16 + size_t(most) * fogRecord, bytes.substr(16, fogRecord));
    // The count is the little-endian word at offset 12. 65536 is 00 00 01 00, so byte 14 is
    // already 1 and setting byte 12 makes it 65537.
    onePast[12] = 1;
    onePast[14] = 1;
    log.Clear();
    SectorDataManager past;
    EXPECT_FALSE(LoadBytes(past, onePast));
    // The count is weighed before the records are read: none of the block is kept, not even the
    // first 65536.
    EXPECT_EQ(past.GetNumSectorData(kSectorFog), 0);
    EXPECT_TRUE(log.Logged("65537 sector data records of kind 0"));
}

// --- Files ----------------------------------------------------------------------------------

const char* gBoxText = nullptr;
// Holds the text of the last box, as the caller's pointer need not outlive the call. gBoxText
// points into it and doubles as the sign that a box was shown: tests set it to null first and look
// for a change.
std::string gBoxTextCopy;

// Stands in for the message box, so that a failing save does not stop the test run to wait for a
// click. The answer is always OK.
int SectorRecordBox(const char*, const char* text, unsigned int)
{
    gBoxTextCopy = text;
    gBoxText = gBoxTextCopy.c_str();
    return kMessageBoxResultOk;
}

TEST(SectorDataFile, SavingReplacesTheFileWholeOrNotAtAll)
{
    test::CapturingEngine log;
    test::ScratchFolder folder("sectordata");
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    // Load takes a name and looks it up in the engine's file system, so the scratch folder must be
    // its source. Save takes a full path instead, which is why the two calls below name the same
    // file differently.
    log.SetFileSystem(&files);

    SectorDataManager manager;
    manager.NewSectorData(kSectorClimate)->name = "First";
    const std::string path = folder / "world.sd";
    ASSERT_TRUE(manager.Save(path.c_str()));
    const std::string first = test::ReadFile(path);
    EXPECT_EQ(first, Saved(manager));

    SectorDataManager read;
    EXPECT_TRUE(read.Load("world.sd"));
    ASSERT_EQ(read.GetNumSectorData(kSectorClimate), 1);
    EXPECT_EQ(read.GetSectorData(kSectorClimate, 0u)->name, "First");
    EXPECT_FALSE(read.Load("missing.sd"));
    EXPECT_EQ(read.GetNumSectorData(kSectorClimate), 1) << "a missing file changes nothing";

    // The temporary file cannot be written: the save fails, says so, and the old file stays.
    manager.NewSectorData(kSectorClimate);
    const MessageBoxHook previous = SetMessageBoxHook(SectorRecordBox);
    gBoxText = nullptr;
    {
        // In a scope of its own so that the limit covers the save and nothing after it.
        const test::FileSizeLimit full(0);
        EXPECT_FALSE(manager.Save(path.c_str()));
    }
    SetMessageBoxHook(previous);
    // Must be an ASSERT: the next line builds a string from this pointer, which is undefined for
    // null.
    ASSERT_NE(gBoxText, nullptr);
    EXPECT_EQ(std::string(gBoxText), "Could not write " + path);
    EXPECT_EQ(test::ReadFile(path), first);
    EXPECT_TRUE(log.Logged(path));

    // A disk that fills up half way through the new file (a file-size limit stands in for it).
    for (int i = 0; i < 40; ++i)
    {
        manager.NewSectorData(kSectorChallenge);
    }
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Going past the file-size limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored the write fails with an error instead, and that is the path to be tested.
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    SetMessageBoxHook(SectorRecordBox);
    const bool saved = manager.Save(path.c_str());
    SetMessageBoxHook(previous);
    // The limit holds for the whole process, so it is put back before the checks, whose own output
    // could otherwise be cut off. The result of the save is kept in a variable for the same
    // reason.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousSignal);
    EXPECT_FALSE(saved);
    EXPECT_EQ(test::ReadFile(path), first);
    log.SetFileSystem(nullptr);
}

TEST(SectorDataFile, APipeAtTheNameIsRefusedWithoutWaitingOnIt)
{
    test::CapturingEngine log;
    test::ScratchFolder folder("sectordata-pipe");
    const std::string path = folder / "pipe.sd";
    // Opening a pipe for reading normally waits until somebody opens the other end. Nobody does
    // here, so a save that simply opened the existing file to look at it would hang the test.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    SectorDataManager manager;
    manager.NewSectorData(kSectorClimate)->name = "First";
    const MessageBoxHook previous = SetMessageBoxHook(SectorRecordBox);
    EXPECT_FALSE(manager.Save(path.c_str()));
    SetMessageBoxHook(previous);
    EXPECT_TRUE(log.Logged("'" + path + "', which it did not read or write, cannot be read"));
    // The pipe itself is still at the name: the save has not replaced it with a regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(path));
}

// Two saves of one file at once: the second waits for the first's replacement, then weighs what
// it left. Neither loses a record the other wrote, and neither is refused for the other's save alone.
TEST(SectorDataFile, TwoSavesOfOneFileAtOnceLoseNoRecordTheOtherWrote)
{
    test::CapturingEngine log;
    test::ScratchFolder folder("sectordata-race");
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    log.SetFileSystem(&files);
    const MessageBoxHook previous = SetMessageBoxHook(SectorRecordBox);
    const std::string path = folder / "keep.sd";
    struct Case
    {
        const char* what;
        bool addedHeld;  // whether the save held at its rename is the one of the manager that added
        bool plainSaved; // what the save of the manager that added nothing returns
    };
    const Case cases[] = {
        // The plain manager's save waits, then finds the record it lacks.
        {"the manager that added saves first", true, false},
        // The adding manager's save waits, then finds nothing it lacks.
        {"the plain manager saves first", false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        {
            SectorDataManager made;
            // The starting file is written directly, not through Save, so that neither manager
            // below counts as its writer. Both then load it and hold the same single record.
            made.NewSectorData(kSectorClimate)->name = "held";
            std::ofstream(path, std::ios::binary | std::ios::trunc) << Saved(made);
        }
        SectorDataManager added;
        ASSERT_TRUE(added.Load("keep.sd"));
        added.NewSectorData(kSectorClimate)->name = "added";
        SectorDataManager plain;
        ASSERT_TRUE(plain.Load("keep.sd"));
        // References, so that the one body covers both orders: the manager bound to first is the
        // one stopped at its rename.
        SectorDataManager& first = c.addedHeld ? added : plain;
        SectorDataManager& second = c.addedHeld ? plain : added;
        // Plain bools are enough: each is written by one thread and read only after that thread
        // has been joined.
        bool firstSaved = false;
        bool secondSaved = false;
        {
            // Set up before the first thread starts, so that its save cannot get past the rename
            // unseen.
            test::HeldRename held(path);
            std::thread firstSave([&] { firstSaved = first.Save(path.c_str()); });
            // An EXPECT and not an ASSERT, as an ASSERT would return while the thread is still
            // joinable, and destroying a joinable std::thread ends the program.
            EXPECT_TRUE(held.WaitReached(60000)) << "the first save never reached its rename";
            Event secondDone;
            std::thread secondSave(
                [&]
                {
                    secondSaved = second.Save(path.c_str());
                    secondDone.SetSignaled();
                });
            // Time for a second save that does not wait to land inside the first; one that waits
            // goes on once the first is let go.
            secondDone.Wait(500);
            held.Let();
            firstSave.join();
            secondSave.join();
        }
        EXPECT_TRUE(c.addedHeld ? firstSaved : secondSaved) << "the save of the manager that added";
        EXPECT_EQ(c.addedHeld ? secondSaved : firstSaved, c.plainSaved) << "the save of the plain manager";
        SectorDataManager read;
        ASSERT_TRUE(read.Load("keep.sd"));
        // When the adding manager goes first, the plain one finds two records where it read one
        // and is refused. When the plain one goes first, it writes back the same single record,
        // and the adding manager then saves both. The file ends with two either way.
        EXPECT_EQ(read.GetNumSectorData(kSectorClimate), 2) << "a record one save wrote is gone";
    }
    SetMessageBoxHook(previous);
    log.SetFileSystem(nullptr);
}

TEST(SectorDataFile, ASaveOverAFileItNeitherReadNorWroteKeepsTheRecordsItLacks)
{
    test::CapturingEngine log;
    test::ScratchFolder folder("sectordata-weigh");
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    log.SetFileSystem(&files);
    const MessageBoxHook previous = SetMessageBoxHook(SectorRecordBox);

    // Thirteen records A to M, of kinds 0 to 12, and thirteen others of the same kinds.
    const auto records = [](const std::string& prefix)
    {
        // A new manager for each call gives the records new ids, so the two sets share none even
        // though kinds and letters match. Kind 13 is left out, which makes the letters run from A
        // to M.
        SectorDataManager made;
        for (unsigned i = 0; i < 13; ++i)
        {
            made.NewSectorData(i)->name = prefix + char('A' + i);
        }
        return Saved(made);
    };
    const std::string held = records("");
    const std::string other = records("other ");
    // An ASSERT returns from the function it stands in, here the lambda. The failure is recorded,
    // but the calling test goes on.
    const auto load = [](SectorDataManager& manager, const std::string& bytes)
    { ASSERT_TRUE(LoadBytes(manager, bytes)); };
    // Holds 26 records, with the plain set before the other one within each kind. That order is
    // why the refusals below name 'other A' of kind 0 as the first record that would be lost.
    SectorDataManager bothMade;
    load(bothMade, held);
    load(bothMade, other);
    const std::string both = Saved(bothMade);
    // Another writer's bytes put in place of the file the manager read or wrote.
    const auto rewrite = [&folder](const std::string& bytes)
    { std::ofstream(folder / "held.sd", std::ios::binary | std::ios::trunc) << bytes; };
    struct Case
    {
        const char* what;
        std::optional<std::string> file; // none: no file there
        // Brings the manager to the state the case describes. It runs after the files are in place
        // and may itself save, or change the file behind the manager's back.
        std::function<void(SectorDataManager&)> before;
        const char* refusal; // null: saved
    };
    // A refusal counts the records in the file and those whose ids the save lacks. Thirteen held
    // with M deleted gives 1 of 13, the first being M of kind 12. The renamed record is still
    // found, so names play no part. Deleting a record is accepted when the manager read or wrote
    // the file by name and it still holds those bytes.
    const Case cases[] = {
        {"a manager that read nothing", held, [](SectorDataManager&) {},
         "would lose what it holds (13 records, 13 of them not among the 0 saved, the first 'A' of kind 0)"},
        {"a manager that read another file", held,
         [&](SectorDataManager& manager) { ASSERT_TRUE(manager.Load("other.sd")); },
         "(13 records, 13 of them not among the 13 saved, the first 'A' of kind 0)"},
        // The name read is the file's, but an archive ahead of the folder served its own copy. An
        // archive serves its entries under its own base name: the folder above this one is the
        // folder source, so that the name is the same file's.
        {"a manager that read the file's name from an archive", held,
         [&](SectorDataManager& manager)
         {
             const std::filesystem::path here = folder.Path();
             const std::string base = here.filename().string();
             ArchiveWriter archive;
             archive.AddFile("held.sd", other);
             ASSERT_TRUE(archive.WriteFile(folder / (base + ".arc")));
             FileSystem shadowed;
             ASSERT_TRUE(shadowed.AddSourceArchive(FileSystem::kPartitionMain, folder / (base + ".arc"),
                                                   nullptr, false));
             ASSERT_TRUE(shadowed.AddSource(FileSystem::kPartitionMain, here.parent_path().string(), nullptr,
                                            false, false, false));
             log.SetFileSystem(&shadowed);
             // The result is kept and checked only after the usual file system is back in place.
             // An ASSERT on the call itself could return early and leave the engine pointing at
             // shadowed, which dies with this lambda.
             const bool loaded = manager.Load((base + "/held.sd").c_str());
             log.SetFileSystem(&files);
             ASSERT_TRUE(loaded);
             // Guards the case itself: if the folder's file had been read instead, the manager
             // would rightly own it and the save would test something else.
             ASSERT_EQ(Saved(manager), other) << "the archive's copy is the one read";
         },
         "(13 records, 13 of them not among the 13 saved, the first 'A' of kind 0)"},
        {"a manager that read the file and was unloaded", held,
         [](SectorDataManager& manager)
         {
             ASSERT_TRUE(manager.Load("held.sd"));
             manager.Unload();
         },
         "13 of them not among the 0 saved"},
        {"a manager that read all but one of its records", held,
         [&](SectorDataManager& manager)
         {
             load(manager, held);
             manager.DeleteSectorData(12, 0);
         },
         "(13 records, 1 of them not among the 12 saved, the first 'M' of kind 12)"},
        {"a file whose bytes do not read whole", held + "more",
         [&](SectorDataManager& manager) { load(manager, held); },
         "(13 records and bytes that do not read, 0 of them not among the 13 saved)"},
        {"a manager that read the file, which another wrote more records into since", held,
         [&](SectorDataManager& manager)
         {
             ASSERT_TRUE(manager.Load("held.sd"));
             rewrite(both);
         },
         "(26 records, 13 of them not among the 13 saved, the first 'other A' of kind 0)"},
        {"a manager that wrote the file, which another wrote more records into since", std::nullopt,
         [&](SectorDataManager& manager)
         {
             load(manager, held);
             ASSERT_TRUE(manager.Save((folder / "held.sd").c_str()));
             rewrite(both);
         },
         "(26 records, 13 of them not among the 13 saved, the first 'other A' of kind 0)"},
        {"a manager that wrote the file, which another's write replaced as the save renamed it", std::nullopt,
         [&](SectorDataManager& manager)
         {
             load(manager, held);
             // The other writer's bytes arrive during the save's rename. The save still reports
             // success, but the file no longer holds what this manager wrote, so the next save has
             // to be refused just as after a later change.
             const test::InterjectedRename another(folder / "held.sd", both);
             ASSERT_TRUE(manager.Save((folder / "held.sd").c_str()));
             ASSERT_TRUE(another.Landed());
         },
         "(26 records, 13 of them not among the 13 saved, the first 'other A' of kind 0)"},
        // What the save writes back, its own values of the same records included, loses nothing.
        {"a manager that read the file whole and deleted a record", held,
         [](SectorDataManager& manager)
         {
             ASSERT_TRUE(manager.Load("held.sd"));
             manager.DeleteSectorData(3, 0);
         },
         nullptr},
        {"a manager that last wrote the file and deleted a record", std::nullopt,
         [&](SectorDataManager& manager)
         {
             load(manager, held);
             ASSERT_TRUE(manager.Save((folder / "held.sd").c_str()));
             manager.DeleteSectorData(3, 0);
         },
         nullptr},
        {"the file's records with other values, not read by name", held,
         [&](SectorDataManager& manager)
         {
             load(manager, held);
             manager.GetSectorData(5, 0u)->name = "renamed";
         },
         nullptr},
        {"the file's records and more", held,
         [&](SectorDataManager& manager)
         {
             load(manager, held);
             load(manager, other);
         },
         nullptr},
        {"no file", std::nullopt, [&](SectorDataManager& manager) { load(manager, other); }, nullptr},
        {"an empty file", std::string(), [&](SectorDataManager& manager) { load(manager, other); }, nullptr},
    };
    // Saved whole, or built and written in two steps as a caller that checks every file first.
    for (const bool inTwoSteps : {false, true})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (inTwoSteps ? ", built and written" : ", saved"));
            const std::string path = folder / "held.sd";
            // Clears what the previous case left, since the cases with no file depend on the name
            // being free.
            std::remove(path.c_str());
            if (c.file)
            {
                std::ofstream(path, std::ios::binary) << *c.file;
            }
            std::ofstream(folder / "other.sd", std::ios::binary) << other;
            SectorDataManager manager;
            c.before(manager);
            // Read after the setup step, because that step may have changed the file. This is the
            // content a refused save has to leave alone.
            const std::string there = test::ReadFile(path);
            log.Clear();
            gBoxText = nullptr;
            bool written = false;
            if (inTwoSteps)
            {
                BinaryWriter image(1024);
                // Building must succeed in the refused cases too: the file on disk is weighed when
                // the image is written, not when it is built.
                ASSERT_TRUE(manager.BuildFile(image, path.c_str()));
                written = manager.WriteFile(image, path.c_str());
            }
            else
            {
                written = manager.Save(path.c_str());
            }
            EXPECT_EQ(written, c.refusal == nullptr);
            if (c.refusal != nullptr)
            {
                EXPECT_TRUE(log.Logged(c.refusal));
                const std::vector<test::CapturingEngine::Record> lines = log.Records();
                // Counts the refusal lines, as a message logged both by Save and by a step beneath
                // it would still pass the check above.
                EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                        [](const test::CapturingEngine::Record& line)
                                        { return line.mText.find("would lose") != std::string::npos; }),
                          1);
                EXPECT_NE(gBoxText, nullptr) << "the editor is told the file was not written";
                EXPECT_EQ(test::ReadFile(path), there);
            }
            else
            {
                EXPECT_EQ(test::ReadFile(path), Saved(manager));
            }
            manager.Unload();
        }
    }
    SetMessageBoxHook(previous);
    log.SetFileSystem(nullptr);
}

// A file the manager read or wrote that another changed since holds the other's values of the
// very records the manager holds: weighed by which records it holds, its save would put its own
// values back without a word. Only a file that still holds what was read or written is saved over.
TEST(SectorDataFile, AFileAnotherChangedSinceItWasReadOrWrittenIsNotSavedOver)
{
    test::CapturingEngine log;
    test::ScratchFolder folder("sectordata-changed");
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    log.SetFileSystem(&files);
    const MessageBoxHook previous = SetMessageBoxHook(SectorRecordBox);
    const std::string path = folder / "held.sd";

    SectorDataManager made;
    for (unsigned i = 0; i < 13; ++i)
    {
        made.NewSectorData(i)->name = std::string(1, char('A' + i));
    }
    SectorAt<NameSectorData>(made, kSectorName, 0).nameTag = "tagOriginal";
    const std::string held = Saved(made);
    // The same records, as another program changed them.
    const auto changed = [&held](const std::function<void(SectorDataManager&)>& change)
    {
        SectorDataManager tool;
        EXPECT_TRUE(LoadBytes(tool, held));
        change(tool);
        return Saved(tool);
    };
    const std::string retagged =
        changed([](SectorDataManager& tool)
                { SectorAt<NameSectorData>(tool, kSectorName, 0).nameTag = "tagEdited"; });
    const std::string renamed =
        changed([](SectorDataManager& tool) { tool.GetSectorData(5, 0u)->name = "F2"; });
    // Drops M, which the manager under test still holds. Its save would bring the record back, so
    // the removal counts as a change by another writer.
    const std::string fewer = changed([](SectorDataManager& tool) { tool.DeleteSectorData(12, 0); });
    const auto rewrite = [&path](const std::string& bytes)
    { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; };
    // Moves the file's time one hour past its own value without changing a byte. An hour is far
    // more than the resolution of file times, so a check that went by time alone would see a
    // change here.
    const auto touch = [&path] {
        std::filesystem::last_write_time(path,
                                         std::filesystem::last_write_time(path) + std::chrono::hours(1));
    };

    enum Owned
    {
        kRead,  // the manager loaded the file by name
        kWrote, // it saved the file, which it then holds
    };
    struct Case
    {
        const char* what;
        Owned owned;
        std::function<void(SectorDataManager&)> edit; // the manager's own change before its save
        std::function<void()> other;                  // what another does to the file meanwhile
        bool saved;
    };
    const auto none = [](SectorDataManager&) {};
    // Takes away the only record of kind 3, so the manager no longer equals the file. The
    // comparison must then be with the bytes read earlier, not with what the manager holds now.
    const auto dropFirst = [](SectorDataManager& manager) { manager.DeleteSectorData(3, 0); };
    // What decides is the file's content since the manager last read or wrote it. Other bytes
    // refuse the save even when the manager itself changed nothing; equal bytes allow it, whatever
    // the time stamp or the manager's own edits. An emptied file differs too, but has no record
    // left to lose.
    const Case cases[] = {
        // Another's change the save would undo
        {"a record's tag changed since the load", kRead, none, [&] { rewrite(retagged); }, false},
        {"a record's name changed since the load", kRead, none, [&] { rewrite(renamed); }, false},
        {"a record's tag changed since the manager's save", kWrote, none, [&] { rewrite(retagged); }, false},
        {"a record removed since the load", kRead, none, [&] { rewrite(fewer); }, false},
        {"a record's tag changed as the manager changed another", kRead,
         [](SectorDataManager& manager) { manager.GetSectorData(7, 0u)->name = "mine"; },
         [&] { rewrite(retagged); }, false},
        // Nothing of another's: the file holds what was read or written
        {"untouched", kRead, none, [] {}, true},
        {"the same bytes written again since the load", kRead, none, [&] { rewrite(held); }, true},
        {"touched since the load", kRead, none, touch, true},
        {"touched since the manager's save", kWrote, none, touch, true},
        {"touched after the manager deleted a record", kRead, dropFirst, touch, true},
        {"the same bytes written again after the manager deleted a record", kRead, dropFirst,
         [&] { rewrite(held); }, true},
        {"emptied", kRead, none, [&] { rewrite(std::string()); }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::remove(path.c_str());
        SectorDataManager manager;
        if (c.owned == kRead)
        {
            rewrite(held);
            ASSERT_TRUE(manager.Load("held.sd"));
        }
        else
        {
            // Bytes loaded this way do not make the manager a reader of the file, so in this
            // branch its claim to the file comes from the save alone.
            ASSERT_TRUE(LoadBytes(manager, held));
            ASSERT_TRUE(manager.Save(path.c_str()));
        }
        // The manager's edit comes first and the other's change second, both before the file is
        // read for the comparison below.
        c.edit(manager);
        c.other();
        const std::string there = test::ReadFile(path);
        log.Clear();
        gBoxText = nullptr;
        EXPECT_EQ(manager.Save(path.c_str()), c.saved);
        if (c.saved)
        {
            EXPECT_EQ(test::ReadFile(path), Saved(manager));
        }
        else
        {
            EXPECT_TRUE(
                log.Logged("'" + path + "' was changed by another writer since it was read or written"));
            EXPECT_NE(gBoxText, nullptr) << "the editor is told the file was not written";
            EXPECT_EQ(test::ReadFile(path), there) << "the other's file is left as it was";
        }
        manager.Unload();
    }
    SetMessageBoxHook(previous);
    log.SetFileSystem(nullptr);
}

// --- Lookups by position ---------------------------------------------------------------------

TEST(SectorData, TheRecordPaintedUnderAPositionIsFound)
{
    test::CapturingEngine engine;
    // The engine's own manager is used, and its records are dropped again at the end of the test.
    SectorDataManager& sectors = engine.GetSectorDataManager();
    SectorData* harbour = sectors.NewSectorData(kSectorName);
    SectorData* stale = sectors.NewSectorData(kSectorName);
    const UniqueId staleId = stale->id;
    // Centre 8 and half extent 8 make the box run from 0 to 16 in x and z, which fits the 16 by 16
    // cells set up below at one unit per cell.
    Region region(ABBox(Vec3(8, 0, 8), Vec3(8, 8, 8)));
    Level* level = region.GetLevel(true);
    ASSERT_NE(level, nullptr);
    SectorLayers& layers = level->GetSectorLayers();
    layers.Initialize(16, 16);
    // Chooses the kind and the id that the following Edit calls paint, so it has to be called
    // again before painting with another record.
    layers.PrimeForEdit(kSectorName, harbour->id);
    layers.Edit(3, 4, true);
    layers.PrimeForEdit(kSectorName, staleId);
    layers.Edit(5, 5, true);
    // The cell (5, 5) keeps the id of a record that is now gone. Looking it up must give null and
    // not fall back to another name record.
    sectors.DeleteSectorData(kSectorName, 1);

    struct Case
    {
        Vec3 position;
        unsigned kind;
        const SectorData* expected;
    };
    // The position is cut down to its cell: x 3.5 and z 4.99 fall in (3, 4), and the height of 9
    // plays no part. At x 4.0 the next cell begins, which is unpainted. The same cell asked for
    // another kind gives null, since painting is kept per kind.
    const Case cases[] = {
        {Vec3(3.5f, 9.0f, 4.99f), kSectorName, harbour},    {Vec3(4.0f, 0.0f, 4.5f), kSectorName, nullptr},
        {Vec3(5.5f, 0.0f, 5.5f), kSectorName, nullptr},     {Vec3(3.5f, 0.0f, 4.5f), kSectorAmbient, nullptr},
        {Vec3(3.5f, 0.0f, 4.5f), kNumSectorKinds, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.position.x) + ", " + std::to_string(c.position.z));
        EXPECT_EQ(sectors.GetSectorDataAt(c.kind, WorldVec3(&region, c.position)), c.expected);
    }
    // Without a region there is no level whose layers could be asked, so the answer is null even
    // for coordinates that match the painted cell.
    EXPECT_EQ(sectors.GetSectorDataAt(kSectorName, WorldVec3(nullptr, Vec3(3.5f, 0, 4.5f))), nullptr);
    sectors.Unload();
}

TEST(SectorData, DamageRecordFilesAreHeldWhileTheRecordsAreLoaded)
{
    test::CapturingEngine engine;
    DatabaseWriter records;
    records.AddTextRecord("records/hazard.dbr", "Class,ProbeEntity,");
    GAME::test::EntityWorld kit(records);

    SectorDataManager source;
    // Two records name the same file, so that the number of references shows whether each record
    // holds it or the file is held once.
    static_cast<DamageSectorData*>(source.NewSectorData(kSectorDamage))->recordFile = "records/hazard.dbr";
    static_cast<DamageSectorData*>(source.NewSectorData(kSectorDamage))->recordFile = "records/hazard.dbr";
    // A file that names no record is not held.
    static_cast<DamageSectorData*>(source.NewSectorData(kSectorDamage))->recordFile = "records/none.dbr";
    SectorDataManager manager;
    // Loading is what takes the references. The source names the same file in two records as well,
    // yet the log speaks of 2 and not 4, so setting the field by hand holds nothing.
    ASSERT_TRUE(LoadBytes(manager, Saved(source)));
    // Used as a probe: it logs the objects still referenced together with their counts, which
    // shows what the manager holds without access to its insides.
    kit.manager->LogLeakedObjects();
    EXPECT_TRUE(engine.LoggedAnywhere("\"records/hazard.dbr\", 2 references"));
    EXPECT_FALSE(engine.LoggedAnywhere("records/none.dbr\","));

    // The earlier listing names the same file, so it must be cleared before the check that the
    // file is gone from the new one.
    engine.Clear();
    manager.Unload();
    kit.manager->LogLeakedObjects();
    EXPECT_FALSE(engine.LoggedAnywhere("records/hazard.dbr"));
    kit.Flush();
}

} // namespace
