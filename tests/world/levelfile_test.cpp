// Level files: the exact bytes of a saved level, what a saved level gives back, and how images
// that are old, cut short or damaged read.
#include "world/level.h"

#include "engine/core/event.h"
#include "engine/math/intvec3.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/tempfolder.h"
#include "fx/billboard.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/filesystem.h"
#include "lib/archivewriter.h"
#include "lib/mapwriter.h"
#include "objects/uniqueid.h"
#include "terrain/terrain.h"
#include "terrain/water.h"
#include "world/gridregion.h"
#include "world/instancegroupmanager.h"
#include "world/interjectedrename.h"
#include "world/region.h"
#include "world/world.h"
#include "world/worldtestbytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace GAME;
using GAME::test::EntityWorld;
using GAME::test::ProbeEntity;

namespace
{

// Keeps a note in the level's extra data and says whether it is static.
class NoteEntity : public ProbeEntity
{
    GAME_RTTI_DECLARE(NoteEntity)

public:
    // Writes the note's raw bytes with no length in front of them, so where the text ends is known
    // only from the length the entity data record gives. An empty note puts out nothing at all.
    void Write(BinaryWriter& writer) const override
    {
        if (!note.empty())
        {
            writer.WriteBytes(note.data(), int(note.size()));
        }
    }
    // Takes whatever is left in the reader as the note. The caller therefore has to hand over a
    // reader that ends where this entity's data ends; one that ran on to the chunk's end would
    // pull the next record's bytes into the note.
    void Read(BinaryReader& reader) override
    {
        // The count is passed along with the pointer, so zero bytes inside the data survive, and
        // the string owns its copy once the image the reader runs over is gone.
        note.assign(reinterpret_cast<const char*>(reader.GetCursor()), reader.GetRemaining());
    }
    // Tests set the flag after the entity has been placed, so a save has to ask for it anew. The
    // boxes of entities that answer true are what the level's stored box is made from.
    bool IsStatic() const override { return isStatic; }
    // An entity answering false is left out of a saved level. A level whose file held one may not
    // be saved back over that file, since the save would drop it.
    bool IsSavedByEditor() const override { return savedByEditor; }
    // The "saved" record stands for entities whose state the saved game keeps.
    bool ShouldSaveState() const override { return std::string(GetObjectName()) == "records/saved.dbr"; }

    // Public, like the two flags below, so that a test can set an entity up between placing and
    // saving it and can look at what a load gave back.
    std::string note;
    bool isStatic = false;
    bool savedByEditor = true;
};

// The text records added in LevelFileRecords give this name in their Class field, so the two have
// to agree letter for letter; the same goes for the two classes derived from this one.
GAME_RTTI_DEFINE(NoteEntity, ProbeEntity)

// Reads and writes a note of four bytes: what another tool wrote after them is not its own.
class TerseNoteEntity : public NoteEntity
{
    GAME_RTTI_DECLARE(TerseNoteEntity)

public:
    // Only Read is overridden: Write comes from NoteEntity and puts out the note it holds. After
    // reading "notethe rest" the note is "note", the 8 bytes "the rest" stay unread, and the level
    // has to keep them if a save is to lose nothing.
    void Read(BinaryReader& reader) override
    {
        // The minimum keeps the read inside the data: a record of 2 bytes gives a note of 2. The
        // resize has to come first, because ReadBytes fills the string's own storage.
        note.resize(std::min(4u, reader.GetRemaining()));
        reader.ReadBytes(note.data(), uint32_t(note.size()));
    }
};

GAME_RTTI_DEFINE(TerseNoteEntity, NoteEntity)

// An entity the editor does not save, as the ambience's sounds are.
class UnsavedNoteEntity : public NoteEntity
{
    GAME_RTTI_DECLARE(UnsavedNoteEntity)

public:
    // The flag is set at construction because a loader makes these entities itself, which leaves a
    // test no moment to set it before the level weighs what it could not save.
    UnsavedNoteEntity() { savedByEditor = false; }
};

GAME_RTTI_DEFINE(UnsavedNoteEntity, NoteEntity)

DatabaseWriter& LevelFileRecords(DatabaseWriter& writer)
{
    // Five records over three classes. The note, other and saved records share one class, so tests
    // can tell entities apart by record name, and NoteEntity can answer ShouldSaveState by name
    // without a class of its own for it.
    writer.AddTextRecord("records/terse.dbr", "Class,TerseNoteEntity,");
    writer.AddTextRecord("records/unsaved.dbr", "Class,UnsavedNoteEntity,");
    writer.AddTextRecord("records/note.dbr", "Class,NoteEntity,");
    writer.AddTextRecord("records/other.dbr", "Class,NoteEntity,");
    writer.AddTextRecord("records/saved.dbr", "Class,NoteEntity,");
    // Handing the writer back lets the fixture fill it inside its initializer list, in the same
    // expression that passes it to the entity world.
    return writer;
}

// A level image built by hand, chunk by chunk, independent of the level's writer.
class LevelImage
{
public:
    // Starts the image with its header. Versions below 15 have no stored box, so they get none
    // whatever the second argument says; passing false at version 15 leaves the box off so that a
    // test can append one of its own or cut it short.
    explicit LevelImage(int version = 15, bool box = true)
    {
        // Three tag bytes and one version byte make 4, and the box of six floats adds 24. A
        // version 15 image therefore has its first chunk at byte 28, which ChunkPayload and
        // several tests count on.
        Bytes("LVL", 3);
        bytes.push_back(char(version));
        if (box && version >= 15)
        {
            // The centre is (1, 2, 3) and the half extents are (10, 20, 30). The 10 is what a test
            // sees as half extent x when the header's box was taken, where 128 shows the level's
            // own default.
            const float values[6] = {1, 2, 3, 10, 20, 30};
            Bytes(values, sizeof values);
        }
    }
    // Copies the value's bytes as the host holds them. The expected layout has the low byte first,
    // as in 5, 0, 0, 0 for the word 5, so the images come out right on a little-endian machine.
    LevelImage& U32(uint32_t value) { return Bytes(&value, 4); }
    LevelImage& F32(float value) { return Bytes(&value, 4); }
    // Appends exactly the given number of bytes, zeros included, and returns the image, so that
    // calls chain and the finished bytes can be taken at the end of one expression.
    LevelImage& Bytes(const void* data, size_t size)
    {
        bytes.append(static_cast<const char*>(data), size);
        return *this;
    }
    // Gives the chunk its true length; the overload with a length of its own is the one that makes
    // damaged images.
    LevelImage& Chunk(uint32_t id, const std::string& payload)
    {
        return Chunk(id, payload, int32_t(payload.size()));
    }
    // The length word is written as given and the payload whole, without comparing them. That is
    // how a test claims 400 bytes over the 4 of "PTHD", gives a length of -4, or ends a chunk's
    // length before its block does.
    LevelImage& Chunk(uint32_t id, const std::string& payload, int32_t length)
    {
        U32(id).U32(uint32_t(length));
        return Bytes(payload.data(), payload.size());
    }

    // Public so that a test can take the image, cut it with substr or append more chunks to it as
    // plain text.
    std::string bytes;
};

// One record without an id: name index and the twelve coordinate values.
std::string CoordsRecord(int32_t name, const std::array<float, 12>& coords)
{
    // Four bytes of name index, 48 of coordinates and a zero word saying that no id follows: 56
    // bytes, the same as a NameIndexRecord without an id. The test that derives a record count
    // from the text's length needs the two to match.
    std::string out = test::Words({uint32_t(name)});
    out.append(reinterpret_cast<const char*>(coords.data()), sizeof(float) * coords.size());
    return out + test::Words({0u});
}

// One record: name index, identity axes at (x, 0, 0), optional id.
std::string NameIndexRecord(int32_t name, float x, const uint32_t* id = nullptr)
{
    // The record is 56 bytes without an id and 72 with one, since the flag word is there either
    // way and the four id words follow only when it is 1.
    std::string out = test::Words({uint32_t(name)});
    // Three unit axes come first and the position last, so x is the tenth value. Tests use x both
    // to place an entity and to tell entities apart after a load.
    const float coords[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, 0, 0};
    out.append(reinterpret_cast<const char*>(coords), sizeof coords);
    out += test::Words({id != nullptr ? 1u : 0u});
    if (id != nullptr)
    {
        out += test::Words({id[0], id[1], id[2], id[3]});
    }
    return out;
}

// The entities chunk: names "records/note.dbr", "records/other.dbr", then the records.
std::string EntityChunk(int32_t count, const std::string& records)
{
    // The name table is a count of 2, then each name behind its length: "records/note.dbr" has 16
    // characters and "records/other.dbr" 17. With the record count the chunk takes 8 + 16 + 4 + 17
    // + 4 = 49 bytes before its first record.
    std::string out = test::Words({2, 16}) + "records/note.dbr" + test::Words({17}) + "records/other.dbr";
    // The count is the caller's word and is not checked against the records, so a test can claim 3
    // records over the bytes of two, or -1.
    return out + test::Words({uint32_t(count)}) + records;
}

// The payload of the first chunk of that id in a level image of version 15; empty for none.
std::string ChunkPayload(const std::string& image, uint32_t id)
{
    // The walk starts behind the 28 bytes of a version 15 header and does not look at the version
    // byte, so an image of version 14, which has no box, would be read from the wrong place.
    for (size_t at = 4 + 24; at + 8 <= image.size();)
    {
        uint32_t chunk = 0;
        uint32_t length = 0;
        std::memcpy(&chunk, image.data() + at, 4);
        std::memcpy(&length, image.data() + at + 4, 4);
        if (chunk == id)
        {
            // substr stops at the image's end, so a chunk whose length runs past it gives the
            // bytes that are there. A chunk with an empty payload gives the same empty string as
            // no chunk at all.
            return image.substr(at + 8, length);
        }
        // Steps by the length the chunk states. For an image whose block runs beyond or short of
        // that length, the walk does not follow the level's reader, which goes on where the block
        // ended.
        at += 8 + size_t(length);
    }
    return std::string();
}

// The ground that the tests share: an engine that captures the log, a database with the five
// records, an entity world and one region. Levels made through NewLevel belong to the fixture, and
// LoadImage leaves its result in loaded, so a test checks that flag before it trusts the level it
// got.
class LevelFileTest : public ::testing::Test
{
protected:
    // kit is built from writer, which LevelFileRecords fills first; that works because writer is
    // declared, and so constructed, before kit.
    LevelFileTest() : kit(LevelFileRecords(writer))
    {
        // The region lies at the origin with half extents of 64. It is the first one added to this
        // world, hence index 0 on the next line.
        world.AddRegion("file", IntVec3(), ABBox(Vec3(), Vec3(64.0f, 64.0f, 64.0f)), RegionId());
        region = world.GetRegion(0);
    }
    // Takes down every level the test made, whether or not the test unloaded it already, so Unload
    // has to bear a second call. The flush comes after the last level is gone and while the world
    // and the log still exist.
    ~LevelFileTest() override
    {
        for (Level* level : levels)
        {
            level->Unload(false);
            delete level;
        }
        kit.Flush();
    }

    // The fixture owns the level and deletes it, so a test must not. Each call gives a separate
    // level on the same region, which lets a test keep the saved level beside the reloaded one.
    Level* NewLevel()
    {
        levels.push_back(new Level(region));
        return levels.back();
    }
    // Makes an entity from its record and adds it to the level unturned at the given position. The
    // entity is returned so that the test can set its note and flags, which have to be in place
    // before the save.
    NoteEntity* Place(Level* level, const char* record, const Vec3& at)
    {
        // The cast is not checked at run time, so the record has to name NoteEntity or a class
        // derived from it.
        auto* entity = static_cast<NoteEntity*>(kit.manager->CreateObjectFromFile<NoteEntity>(record));
        level->AddEntity(entity, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), at));
        return entity;
    }
    // The level's entities by x position.
    static std::vector<NoteEntity*> Entities(Level* level)
    {
        // Gathers every entity and casts each to NoteEntity without a check. A level that holds
        // some other class, such as the billboard the editor keeps for a missing record, must be
        // looked at through GetEntities instead.
        mem::vector<Entity*> all;
        level->GetEntities(all, kEntityListAll);
        std::vector<NoteEntity*> out;
        for (Entity* entity : all)
        {
            out.push_back(static_cast<NoteEntity*>(entity));
        }
        // Sorted so that tests can index entities without relying on the order of the gather.
        // std::sort does not keep the order of equal keys, so entities a test tells apart by index
        // need different x values.
        std::sort(out.begin(), out.end(),
                  [](NoteEntity* a, NoteEntity* b)
                  { return a->GetCoords().origin.position.x < b->GetCoords().origin.position.x; });
        return out;
    }
    // Returns the level even when the load failed, because tests look at what a failed load leaves
    // behind; the result is in loaded. The bytes are often a temporary that dies with the calling
    // expression, so a level has to copy whatever it keeps of them, navigation data included.
    Level* LoadImage(const std::string& bytes, bool skipSavedState = false, bool ignoreIds = false)
    {
        Level* level = NewLevel();
        loaded = level->Load(bytes.data(), int(bytes.size()), skipSavedState, ignoreIds);
        return level;
    }

    // Declared first and so destroyed last: the levels and worlds below report through it until
    // they are gone. It is also where tests set the file system and the editor mode.
    test::CapturingEngine log;
    // Has to stay above kit, whose constructor argument it is.
    DatabaseWriter writer;
    EntityWorld kit;
    World world;
    Region* region = nullptr;
    std::vector<Level*> levels;
    // Holds the result of the latest LoadImage only; a test that loads twice has to check it after
    // each load.
    bool loaded = false;
    test::ScratchFolder folder{"level-file"};
};

} // namespace

// Pins the layout byte by byte: 4 of tag and version, 24 of box, 16 for the entities chunk, 8 each
// for the two empty chunks and 80 for the sector layers, 140 in all. A change in chunk order or in
// the width of a field shows here first.
TEST_F(LevelFileTest, AnEmptySpaceSavesToTheExactLayout)
{
    Level* level = NewLevel();
    level->NewSpace(Vec2(100.0f, 100.0f));
    const std::string path = folder / "space.lvl";
    ASSERT_TRUE(level->Save(path.c_str(), false));

    // The bytes 0x00, 0x00, 0xDA, 0x42 are the float 109 with its low byte first. The sector
    // chunk's length of 72 is a version word, a table count, 14 counts of zero and two cell sizes:
    // 18 words of 4 bytes.
    const unsigned char expected[] = {
        'L', 'V', 'L', 0x0F,
        // stored box: the tree root's, centre (0, 0, 0), half extents (109, 0, 109)
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0xDA, 0x42, 0, 0, 0, 0, 0x00, 0x00, 0xDA, 0x42,
        // entities: no names, no records
        5, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        // extra data, ground: empty
        20, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0,
        // sector layers: version 1, 14 empty tables, 0 x 0 cells
        23, 0, 0, 0, 72, 0, 0, 0, 1, 0, 0, 0, 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The string is built with an explicit size because the layout is full of zero bytes, at the
    // first of which a C string would end.
    EXPECT_EQ(test::ReadFile(path), std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

// One level goes through the whole round: made, saved, unloaded, read from bytes, then read again
// by name. Each of its four entities covers one rule of the save: a static box, an id a group
// holds, an id no group holds, and an entity the editor does not save.
TEST_F(LevelFileTest, ASavedLevelLoadsBackWithItsEntitiesDataAndIds)
{
    Level* level = NewLevel();
    level->NewSpace(Vec2(64.0f, 64.0f));
    NoteEntity* first = Place(level, "records/note.dbr", Vec3(1, 2, 3));
    first->note = "first's note";
    first->isStatic = true;
    // Half extents of 200 around x = 1 reach from -199 to 201, wider than the space itself, so the
    // checks below can tell that the stored box came from this entity.
    first->bounds = Vec3(200.0f, 1.0f, 1.0f);
    // The box has to be worked out again by hand, because the bounds were changed after the entity
    // was placed.
    first->UpdateBoundingBox();
    NoteEntity* grouped = Place(level, "records/other.dbr", Vec3(2, 0, 0));
    NoteEntity* ungrouped = Place(level, "records/note.dbr", Vec3(3, 0, 0));
    NoteEntity* unsaved = Place(level, "records/other.dbr", Vec3(4, 0, 0));
    // This is why the reloaded level is expected to hold three entities when four were placed.
    unsaved->savedByEditor = false;
    InstanceGroupManager* groups = InstanceGroupManager::Get();
    groups->AddGroupAffiliation("Entities", &Entity::classInfo);
    groups->CreateNewGroup();
    groups->GetGroup(0)->AddEntity(grouped);
    const UniqueId groupedId = grouped->GetUniqueID();
    // The result is dropped on purpose: asking for the id is what gives the entity one. No group
    // holds it, so the save below takes it away again.
    ungrouped->GetUniqueID();
    const uint8_t navigation[] = {'P', 'T', 'H', 'D', 7, 8, 9};
    level->SetNavigationData(navigation, sizeof navigation);

    const std::string path = folder / "level.lvl";
    ASSERT_TRUE(level->Save(path.c_str(), false));
    // The save changes the level in memory as well as the file: the id goes from the live entity
    // too.
    EXPECT_FALSE(ungrouped->HasUniqueID()) << "an ungrouped entity loses its id on save";
    EXPECT_TRUE(grouped->HasUniqueID());
    // The stored box holds the static entity's box, x from -199 to 201.
    EXPECT_FLOAT_EQ(level->GetStaticBoundingBox().center.x, 1.0f);
    // The half width is (201 + 199) / 2 = 200 around the centre 1. The level keeps this box after
    // its unload, which is what the reloaded level is compared with further down.
    EXPECT_FLOAT_EQ(level->GetStaticBoundingBox().halfExtents.x, 200.0f);

    // Ids must be free again for the reloaded level to take them.
    const std::string bytes = test::ReadFile(path);
    level->Unload(false);
    kit.Flush();
    Level* reloaded = LoadImage(bytes);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(reloaded->IsLoaded());
    const std::vector<NoteEntity*> entities = Entities(reloaded);
    ASSERT_EQ(entities.size(), 3u);
    EXPECT_STREQ(entities[0]->GetObjectName(), "records/note.dbr");
    EXPECT_EQ(entities[0]->GetCoords().origin.position, Vec3(1, 2, 3));
    EXPECT_EQ(entities[0]->GetRegion(), region);
    EXPECT_EQ(entities[0]->note, "first's note");
    EXPECT_STREQ(entities[1]->GetObjectName(), "records/other.dbr");
    ASSERT_TRUE(entities[1]->HasUniqueID());
    EXPECT_EQ(entities[1]->GetUniqueID(), groupedId);
    // The id map has to lead to the new entity and not to the one that was unloaded.
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(groupedId), entities[1]);
    EXPECT_FALSE(entities[2]->HasUniqueID());
    EXPECT_TRUE(entities[2]->note.empty());
    EXPECT_EQ(reloaded->GetNumEntities(), 3);
    ASSERT_EQ(reloaded->GetNavigationDataSize(), sizeof navigation);
    EXPECT_EQ(std::memcmp(reloaded->GetNavigationData(), navigation, sizeof navigation), 0);
    EXPECT_EQ(reloaded->GetStaticBoundingBox().center, level->GetStaticBoundingBox().center);
    EXPECT_EQ(reloaded->GetStaticBoundingBox().halfExtents, level->GetStaticBoundingBox().halfExtents);
    // Read entities wait for the post-load to be told they joined.
    EXPECT_TRUE(entities[0]->journal.empty());

    // The by-name form reads the same file through the engine's file system.
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    // The by-name load takes its file system from the engine, so this has to be set before the
    // first load by name and taken back before files goes out of scope.
    log.SetFileSystem(&files);
    reloaded->Unload(false);
    kit.Flush();
    Level* byName = NewLevel();
    // The last argument asks the load to leave ids unapplied, which the loop below checks on every
    // entity.
    EXPECT_TRUE(byName->Load("level.lvl", false, true));
    EXPECT_EQ(Entities(byName).size(), 3u);
    for (NoteEntity* entity : Entities(byName))
    {
        EXPECT_FALSE(entity->HasUniqueID()) << "ids left unapplied on request";
    }
    EXPECT_FALSE(NewLevel()->Load("missing.lvl", false, false));
    byName->Unload(false);
    // files is local to this test while the log lives on in the fixture, so the pointer has to be
    // cleared before the test ends. The other tests that set a file system end the same way.
    log.SetFileSystem(nullptr);
}

// A save drops the id of an entity that no group holds, but only when the level can be certain of
// that. The cases differ in what is known about the groups, and the saved entities chunk shows
// whether B's id was kept.
TEST_F(LevelFileTest, IdsAreKeptWhileTheGroupsThatMayHoldThemWereNotAllRead)
{
    // Two entities with ids, A in the first group and B in the second of a group block.
    const uint32_t a[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    const uint32_t b[4] = {0xB1, 0xB2, 0xB3, 0xB4};
    const std::string image =
        LevelImage().Chunk(5, EntityChunk(2, NameIndexRecord(0, 1, a) + NameIndexRecord(0, 2, b))).bytes;
    // Writes one group record holding a single member. The record ends with an id whose last word
    // is the first letter of the name, so "first" and "second" do not share it.
    const auto group = [](const char* name, const uint32_t* member)
    {
        BinaryWriter out;
        out.WriteInt32(3);
        out.WriteString(name);
        out.WriteString("Any");
        out.WriteInt32(1);
        out.WriteUniqueId(UniqueId(member[0], member[1], member[2], member[3]));
        out.WriteString("records/note.dbr");
        RegionId().Write(out);
        out.WriteVec3(Vec3());
        out.WriteUniqueId(UniqueId(7, 7, 7, uint32_t(name[0])));
        out.WriteInt32(0);
        return test::WriterBytes(out);
    };
    // The count is given apart from the records, which lets one case claim 1000 groups over the
    // bytes of two.
    const auto block = [](int32_t count, const std::string& records) {
        return test::Words({0, uint32_t(count)}) + records;
    };
    const std::string both = group("first", a) + group("second", b);
    struct Case
    {
        const char* what;
        std::string groups;
        bool keepsB; // A is always grouped
        // The block was read by another world's load: the groups are that world's, not the level's.
        bool anotherWorlds = false;
    };
    const Case cases[] = {
        {"both groups read", block(2, both), true},
        {"B in no group", block(1, group("first", a)), false},
        {"the block cut inside the second group", block(2, both.substr(0, both.size() - 3)), true},
        {"a group count past the bytes", block(1000, both), true},
        // A level opened without its world: no group is known, so none can be ruled out.
        {"no group block read", std::string(), true},
        {"B in no group of another world's", block(1, group("first", a)), true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The groups live in one manager that outlasts a level, so each case starts by destroying
        // it; otherwise a case would see the groups of the one before.
        InstanceGroupManager::Destroy();
        if (!c.groups.empty())
        {
            BinaryReader reader(c.groups.data(), uint32_t(c.groups.size()));
            InstanceGroupManager::Get()->Load(reader, false, "groups.wrl");
        }
        if (c.anotherWorlds)
        {
            // Marks the groups just read as another world's. B is in none of them, yet its id must
            // stay, because the groups that belong to this level are then unknown.
            InstanceGroupManager::Get()->Claim();
        }
        Level* level = LoadImage(image);
        ASSERT_TRUE(loaded);
        const std::vector<NoteEntity*> entities = Entities(level);
        ASSERT_EQ(entities.size(), 2u);
        // B has its id after the load in every case. Whether it goes is decided by the save, so
        // the check is made once before it and once after.
        ASSERT_TRUE(entities[1]->HasUniqueID());
        BinaryWriter saved(1024);
        ASSERT_TRUE(level->Save(saved, false));
        EXPECT_TRUE(entities[0]->HasUniqueID());
        EXPECT_EQ(entities[1]->HasUniqueID(), c.keepsB);
        // The one name, two records of 56 bytes, and four words for each id kept.
        EXPECT_EQ(ChunkPayload(test::WriterBytes(saved), 5).size(),
                  24u + 4u + 2u * 56u + 16u + (c.keepsB ? 16u : 0u));
        level->Unload(false);
        kit.Flush();
    }
    // Leaves no groups behind for the tests that run after this one.
    InstanceGroupManager::Destroy();
}

// A grid block as the editor wrote one before grids were held to today's sizes: version 3, a
// lattice chunk (system name, size, every lattice value, every cell's feature and variation).
std::string OldGridBlock(int32_t w, int32_t h, int32_t d)
{
    // The name's 37 characters and its length word fill bytes 12 to 52 of the block, after the
    // version, chunk identifier and chunk length; the three size words follow up to byte 65.
    const std::string system = "records/default/defaultgridsystem.dbr";
    const size_t cells = size_t(w) * size_t(h) * size_t(d);
    std::string lattice = test::Words({uint32_t(system.size())}) + system +
                          test::Words({uint32_t(w), uint32_t(h), uint32_t(d)});
    // The lattice has a value on both sides of each cell as well as in it, hence 2w + 1 by 2d + 1
    // on each floor, one byte each. A 2 x 1 x 2 grid has 5 x 1 x 5 = 25 of them.
    lattice += std::string(size_t(2 * w + 1) * size_t(h) * size_t(2 * d + 1), '\0');
    // Two bytes for each cell's feature and turn, then four for its variation.
    lattice += std::string(cells * 2, '\0') + std::string(cells * 4, '\0');
    return test::Words({3, 1, uint32_t(lattice.size())}) + lattice;
}

// A grid that does not read costs the level its ground but not its entities, and from then on the
// level must not replace the file that still holds the grid. The lattice cut to 60 bytes ends
// inside the three size words, 7 bytes into their 12.
TEST_F(LevelFileTest, AGridBlockThatDoesNotReadIsLeftOutAndTheLevelIsNotSavedOverIt)
{
    struct Case
    {
        const char* what;
        std::string block;
    };
    const Case cases[] = {
        {"a 1,025 x 1 x 256 grid the earlier editor saved", OldGridBlock(1025, 1, 256)},
        {"a block of a version no reader knows", test::Words({0, 1, 2, 3})},
        {"a lattice cut short", OldGridBlock(4, 1, 4).substr(0, 60)},
    };
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    log.SetFileSystem(&files);
    const std::string path = folder / "old.lvl";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string image = LevelImage()
                                      .Chunk(5, EntityChunk(1, NameIndexRecord(0, 1)))
                                      .Chunk(6, test::Words({1}) + c.block)
                                      .Chunk(23, "")
                                      .bytes;
        // The stream is a temporary, closed at the end of this statement, so the whole image is on
        // disk before the load below opens the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << image;
        log.Clear();
        Level* level = NewLevel();
        // The rest of the level opens, and the log names the grid it left out.
        ASSERT_TRUE(level->Load("old.lvl", false, false));
        EXPECT_EQ(Entities(level).size(), 1u);
        EXPECT_EQ(level->GetGrid(), nullptr);
        EXPECT_TRUE(log.Logged("left out its grid ground, whose block did not read"));

        // Its file held the grid: a save over it, by any name the file system takes to it, is
        // refused and leaves it as it was.
        for (const std::string& name : {path, std::string("old.lvl"), std::string("OLD.LVL"),
                                        std::string("./Old.lvl"), std::string(".\\old.lvl")})
        {
            // Cleared for each spelling, so that the line looked for below comes from this refusal
            // and not from the one before it.
            log.Clear();
            EXPECT_FALSE(level->Save(name.c_str(), false)) << name;
            EXPECT_TRUE(log.Logged("would lose what its load left out (its grid ground")) << name;
            EXPECT_EQ(test::ReadFile(path), image) << name;
        }
        // Under another name the level saves, and reads back whole.
        const std::string copy = folder / "copy.lvl";
        // The new file never held the grid, so writing the level without it loses nothing there.
        // Read back, that copy has left nothing out, and it may be saved over itself.
        EXPECT_TRUE(level->Save(copy.c_str(), false));
        level->Unload(false);
        kit.Flush();
        Level* again = NewLevel();
        ASSERT_TRUE(again->Load("copy.lvl", false, false));
        EXPECT_EQ(Entities(again).size(), 1u);
        EXPECT_TRUE(again->Save(copy.c_str(), false)) << "a level read whole saves over its own file";
        again->Unload(false);
        kit.Flush();
    }
    log.SetFileSystem(nullptr);
}

// Saves a plain and a random grid and reads each back. Both must come back as a GridRegion, so the
// kind is told by IsRandom and not by the class.
TEST_F(LevelFileTest, GridGroundsLoadBackAsTheKindTheyWereSavedAs)
{
    for (GridType type : {kGridTypeRegion, kGridTypeRandom})
    {
        SCOPED_TRACE(int(type));
        Level* level = NewLevel();
        level->NewGrid(3, 2, 2, type);
        auto* grid = static_cast<GridRegion*>(level->GetGrid());
        // A 3 x 2 x 2 grid has lattice values from 0 to 6 in x and 0 to 4 in z on floors 0 and 1,
        // so this one lies inside it, on the upper floor.
        grid->SetLatticeValue(2, 1, 3, 1);
        grid->SetCellFloor(2, 0, 1, 4);
        const std::string path = folder / "grid.lvl";
        ASSERT_TRUE(level->Save(path.c_str(), false));
        level->Unload(false);

        Level* reloaded = LoadImage(test::ReadFile(path));
        ASSERT_TRUE(loaded);
        auto* copy = DynamicCast<GridRegion>(reloaded->GetGrid());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->IsRandom(), type == kGridTypeRandom);
        EXPECT_EQ(copy->GetRegion(), region);
        EXPECT_TRUE(reloaded->IsUnderground());
        EXPECT_EQ(copy->GetHeightInCells(), 2);
        // Single values are compared for the plain grid only. The block of a random grid is its
        // system name and its size, with no lattice in it.
        if (type == kGridTypeRegion)
        {
            EXPECT_EQ(copy->GetLatticeValue(2, 1, 3), 1);
            EXPECT_EQ(copy->GetCellFloor(2, 0, 1), 4);
        }
    }
}

// Runs grids at, just inside and just past the size bounds. A size that can be made must also come
// back from a file; one that cannot must leave the level as it was, and must do so for each way of
// asking.
TEST_F(LevelFileTest, GridsLoadBackWholeAtEverySizeTheyCanBeMadeAt)
{
    // Turns a grid into its saved bytes, so that two grids can be compared value for value in one
    // step.
    const auto block = [](const GridBase* grid)
    {
        BinaryWriter writer;
        grid->Save(writer);
        return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
    };
    // The bound on one side comes from the class. The bound on the cell count shows in the cases:
    // 512 x 1 x 512 = 262,144 cells are made, while 513 x 1 x 512 = 262,656 and 100 x 30 x 100 =
    // 300,000 are refused.
    const int side = GridRegion::kMaxCellsPerAxis;
    struct Case
    {
        const char* what;
        int w, h, d;
        bool made;
    };
    const Case cases[] = {
        {"a long hall", 1025, 1, 4, true},
        // at the bounds
        {"the widest", side, 1, 4, true},
        {"the highest", 4, side, 1, true},
        {"the deepest", 1, 1, side, true},
        {"the most cells", 512, 1, 512, true},
        // past them
        {"one wider", side + 1, 1, 4, false},
        {"one deeper", 1, 1, side + 1, false},
        {"one cell more", 513, 1, 512, false},
        {"more floors", 100, 30, 100, false},
    };
    const std::string path = folder / "grid.lvl";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Level* level = NewLevel();
        // The small grid and its entity are what a refused call has to leave untouched.
        level->NewGrid(3, 2, 2, kGridTypeRegion);
        Place(level, "records/note.dbr", Vec3(1, 0, 1));
        GridBase* before = level->GetGrid();
        // Has to come right before the call under test, since the refused cases count the log's
        // lines and expect exactly three.
        log.Clear();
        level->NewGrid(c.w, c.h, c.d, kGridTypeRegion);
        if (!c.made)
        {
            // Refused by the level, by a resize through the level and by the grid itself, each
            // with a line; the level keeps its grid and its entities.
            ASSERT_EQ(level->GetGrid(), before);
            level->ResizeGrid(c.w, c.h, c.d);
            before->Resize(c.w, c.h, c.d);
            EXPECT_EQ(Entities(level).size(), 1u);
            EXPECT_EQ(before->GetWidthInCells(), 3);
            EXPECT_EQ(before->GetDepthInCells(), 2);
            const auto records = log.Records();
            ASSERT_EQ(records.size(), 3u);
            for (const auto& record : records)
            {
                EXPECT_NE(record.mText.find("is refused"), std::string::npos) << record.mText;
            }
            // A refused size leaves nothing to save, so the round trip below is skipped.
            continue;
        }
        auto* grid = static_cast<GridRegion*>(level->GetGrid());
        ASSERT_EQ(grid->GetWidthInCells(), c.w);
        ASSERT_EQ(grid->GetHeightInCells(), c.h);
        ASSERT_EQ(grid->GetDepthInCells(), c.d);
        EXPECT_FALSE(log.Logged("is refused"));
        // The far corners of the lattice and of the cells.
        grid->SetLatticeValue(0, 0, 0, 1);
        // Indices run from 0 to 2w and 2d, so these are the last valid ones. For the hall of 1025
        // x 1 x 4 cells this is the value at (2050, 0, 8).
        grid->SetLatticeValue(2 * c.w, c.h - 1, 2 * c.d, 2);
        grid->SetCellFloor(c.w - 1, c.h - 1, c.d - 1, 3);
        grid->SetCellFeature(c.w - 1, 0, 0, 2, 1);
        grid->SetCellVariation(0, c.h - 1, c.d - 1, 5);
        // Taken after the edits and before the level is unloaded, as the grid goes with the level.
        const std::string saved = block(grid);
        ASSERT_TRUE(level->Save(path.c_str(), false));
        level->Unload(false);

        Level* reloaded = LoadImage(test::ReadFile(path));
        ASSERT_TRUE(loaded);
        const auto* copy = DynamicCast<GridRegion>(reloaded->GetGrid());
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->GetWidthInCells(), c.w);
        ASSERT_EQ(copy->GetHeightInCells(), c.h);
        ASSERT_EQ(copy->GetDepthInCells(), c.d);
        EXPECT_EQ(copy->GetLatticeValue(0, 0, 0), 1);
        EXPECT_EQ(copy->GetLatticeValue(2 * c.w, c.h - 1, 2 * c.d), 2);
        EXPECT_EQ(copy->GetCellFloor(c.w - 1, c.h - 1, c.d - 1), 3);
        EXPECT_EQ(copy->GetCellFeature(c.w - 1, 0, 0).feature, 2);
        EXPECT_EQ(copy->GetCellFeature(c.w - 1, 0, 0).rotation, 1);
        EXPECT_EQ(copy->GetCellVariation(0, c.h - 1, c.d - 1), 5);
        // Compared as a bool so that a mismatch does not print both blocks: at 512 x 1 x 512 cells
        // the lattice alone has 1025 x 1025 = 1,050,625 bytes, with six more for each cell.
        EXPECT_TRUE(block(copy) == saved) << "every lattice value, feature and variation came back";
        reloaded->Unload(false);
    }
}

// Saves the same heights in both stored forms. The second argument of Save picks the form, the
// first word of the ground chunk names it, and only the editor form comes back as a terrain that
// can be edited.
TEST_F(LevelFileTest, TerrainGroundsLoadBackInTheFormTheyWereSavedIn)
{
    struct Case
    {
        const char* what;
        bool runTimeForm;
        uint32_t kind;
    };
    const Case cases[] = {
        {"the editor form", false, 0},
        {"the run-time form", true, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Level* level = NewLevel();
        level->NewTerrain(16, 8);
        Terrain* terrain = level->GetEditableTerrain();
        ASSERT_NE(terrain, nullptr);
        for (unsigned z = 0; z < terrain->GetNumYSamples(); ++z)
        {
            for (unsigned x = 0; x < terrain->GetNumXSamples(); ++x)
            {
                // Multiples of a quarter are exact in a float, so the heights can be compared for
                // equality later. At x = 5, z = 3 the height is (15 + 3) * 0.25 = 4.5.
                terrain->SetHeight(x, z, float(x * 3 + z) * 0.25f);
            }
        }
        const std::string path = folder / "terrain.lvl";
        ASSERT_TRUE(level->Save(path.c_str(), c.runTimeForm));
        const std::string bytes = test::ReadFile(path);
        // The ground chunk follows the entities and extra-data chunks and starts with its kind.
        const size_t ground = bytes.find(test::Words({6}), 4 + 24 + 16 + 8);
        ASSERT_NE(ground, std::string::npos);
        uint32_t length = 0;
        // Set to a value that no case expects, so that the check below depends on the bytes copied
        // in.
        uint32_t kind = 0xFFFFFFFFu;
        std::memcpy(&length, bytes.data() + ground + 4, 4);
        std::memcpy(&kind, bytes.data() + ground + 8, 4);
        // A length of 4 would be the kind word with no terrain behind it.
        EXPECT_GT(length, 4u);
        EXPECT_EQ(kind, c.kind);

        Level* reloaded = LoadImage(bytes);
        ASSERT_TRUE(loaded);
        const TerrainBase* copy = reloaded->GetTerrain();
        ASSERT_NE(copy, nullptr);
        // The run-time form has no editable terrain, so its samples are read through the base
        // class that both forms share.
        EXPECT_EQ(reloaded->GetEditableTerrain() != nullptr, !c.runTimeForm);
        ASSERT_EQ(copy->GetNumXSamples(), terrain->GetNumXSamples());
        ASSERT_EQ(copy->GetNumYSamples(), terrain->GetNumYSamples());
        for (unsigned z = 0; z < copy->GetNumYSamples(); ++z)
        {
            for (unsigned x = 0; x < copy->GetNumXSamples(); ++x)
            {
                ASSERT_EQ(copy->GetHeight(x, z), terrain->GetHeight(x, z)) << x << ", " << z;
            }
        }
        // Unloaded only now, because the loop above compares against this level's own terrain.
        level->Unload(false);

        // A level whose ground is a run-time terrain writes the form it was read from back, and
        // goes on doing so.
        if (c.runTimeForm)
        {
            // Asks for the editor form, yet the ground must come out as the run-time form it was
            // read in, since the editor's data are not there to be written.
            ASSERT_TRUE(reloaded->Save(path.c_str(), false));
            const std::string again = test::ReadFile(path);
            // The entity and data chunks before the ground are the same in both files, so the
            // ground starts at the same offset in each.
            EXPECT_EQ(again.substr(ground, bytes.size() - ground), bytes.substr(ground));
            Level* third = LoadImage(again);
            ASSERT_TRUE(loaded);
            ASSERT_NE(third->GetTerrain(), nullptr);
            EXPECT_EQ(third->GetTerrain()->GetHeight(5, 3), copy->GetHeight(5, 3));
            ASSERT_TRUE(third->Save(path.c_str(), false));
            // A further round has to give the same file, which shows that nothing changes from one
            // save to the next.
            EXPECT_EQ(test::ReadFile(path), again);
        }
    }
}

TEST_F(LevelFileTest, AGroundItsFormsCannotReadBackIsNotSavedOverTheLevel)
{
    // A new ground takes any cell count, but both stored forms hold only sides of 1 or 2^n + 1
    // samples: a level saved with another would not load again.
    const std::string path = folder / "ground.lvl";
    Level* first = NewLevel();
    // 16 x 16 cells have 17 x 17 samples, and 17 = 2^4 + 1, so both forms can hold this ground. It
    // is the file that the refused saves must leave alone.
    first->NewTerrain(16, 16);
    ASSERT_TRUE(first->Save(path.c_str(), false));
    const std::string before = test::ReadFile(path);
    first->Unload(false);
    for (const bool runTimeForm : {false, true})
    {
        SCOPED_TRACE(runTimeForm ? "the run-time form" : "the editor form");
        log.Clear();
        Level* level = NewLevel();
        // 48 x 40 cells make 49 x 41 samples. The sides of the form 2^n + 1 around them are 33 and
        // 65, so neither of these fits.
        level->NewTerrain(48, 40);
        EXPECT_FALSE(level->Save(path.c_str(), runTimeForm));
        EXPECT_TRUE(log.LoggedAnywhere("49 x 41 samples")) << "the refusal names the ground's size";
        EXPECT_EQ(test::ReadFile(path), before) << "the level saved before is kept";
        level->Unload(false);
    }
}

// Each case puts one or two records between two good ones. Records with a value that is not finite
// or lies beyond the world's bound are dropped one by one, and the rest of the level loads as if
// they were not there.
TEST_F(LevelFileTest, EntitiesAtCoordinatesOutsideTheWorldAreLeftOut)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float bound = Region::kMaxCoordinate;
    const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    std::array<float, 12> stretched;
    std::copy(std::begin(identity), std::end(identity), stretched.begin());
    // The position stays at the origin and only an axis is stretched, so this record is turned
    // away by the check on the axes.
    stretched[0] = 1e38f;
    // Records placed between two good ones at x = 1 and x = 2.
    struct Case
    {
        const char* what;
        std::string between;
        size_t kept;
    };
    const Case cases[] = {
        {"not a number", NameIndexRecord(1, nan), 2},
        {"an infinity", NameIndexRecord(0, -inf), 2},
        {"both ways near the float range", NameIndexRecord(1, 3e38f) + NameIndexRecord(0, -3e38f), 2},
        {"just past the world's bound", NameIndexRecord(1, bound * 1.01f), 2},
        {"an axis near the float range", CoordsRecord(0, stretched), 2},
        {"on the world's bound", NameIndexRecord(1, bound) + NameIndexRecord(0, -bound), 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.Clear();
        // Every record here is 56 bytes, so the text's length gives the count: the two-record case
        // has 112 / 56 = 2 between the good ones and claims 4. A wrong count would make the image
        // read as truncated instead.
        const int32_t count = int32_t(2 + (c.between.size() / NameIndexRecord(0, 0).size()));
        Level* level = LoadImage(
            LevelImage()
                .Chunk(5, EntityChunk(count, NameIndexRecord(0, 1) + c.between + NameIndexRecord(1, 2)))
                .bytes);
        ASSERT_TRUE(loaded);
        // The log line is expected exactly where something was dropped. The case on the bound
        // itself keeps all four records and must log nothing of the kind.
        EXPECT_EQ(log.LoggedAnywhere("coordinates that are not finite or lie beyond 40960"), c.kept == 2);
        EXPECT_EQ(Entities(level).size(), c.kept);
        EXPECT_EQ(level->GetNumEntities(), int(c.kept));
        // A box gather still finds the two good ones, and the level's box stays in the world.
        mem::vector<Entity*> found;
        // The box reaches from -2.5 to 5.5 in x. It holds the entities at 1 and 2 but not the two
        // at the world's bound, so the answer is 2 in every case.
        level->GetEntitiesInBox(found, ABBox(Vec3(1.5f, 0.0f, 0.0f), Vec3(4.0f, 4.0f, 4.0f)), false,
                                kEntityListAll);
        EXPECT_EQ(found.size(), 2u);
        EXPECT_TRUE(level->GetBoundingBox().IsFinite());
        level->Unload(false);
        kit.Flush();
    }
}

// Places entities across a region that lies far from the origin, and one at the corner of the
// world, and expects each back at its exact position with nothing reported as left out.
TEST_F(LevelFileTest, EntitiesAnywhereInAWideRegionSaveAndLoadBackWhole)
{
    // A region far along x, as wide as a ground may be: its box reaches from 22,000 to 38,000.
    const float bound = Region::kMaxCoordinate;
    const int wide =
        world.AddRegion("wide", IntVec3(), ABBox(Vec3(30000, 0, 0), Vec3(8000, 64, 64)), RegionId());
    Region* far = world.GetRegion(wide);
    const std::string path = folder / "wide.lvl";
    // Kept in ascending x because Entities sorts by x, so the two lists can be compared index by
    // index. The values 32768 and 32769 lie at 2^15 and just past it.
    const std::vector<Vec3> places = {
        Vec3(1, 0, 0),
        Vec3(30000, 0, 0),
        Vec3(32768, 0, 0),
        Vec3(32769, 0, 0),
        Vec3(33000, 0, 0),
        Vec3(36000, 0, 0),          // inside the region
        Vec3(38000, 64, -64),       // on its far corner
        Vec3(bound, -bound, bound), // on the world's bound
    };
    // NewLevel would tie the level to the fixture's own region, so it is made here and put on the
    // fixture's list by hand for the destructor to delete.
    auto* level = new Level(far);
    levels.push_back(level);
    level->NewSpace(Vec2(8000, 64));
    for (const Vec3& at : places)
    {
        Place(level, "records/note.dbr", at);
    }
    ASSERT_TRUE(level->Save(path.c_str(), false));
    level->Unload(false);
    kit.Flush();

    const std::string bytes = test::ReadFile(path);
    auto* reloaded = new Level(far);
    levels.push_back(reloaded);
    ASSERT_TRUE(reloaded->Load(bytes.data(), int(bytes.size()), false, false));
    const std::vector<NoteEntity*> entities = Entities(reloaded);
    ASSERT_EQ(entities.size(), places.size());
    for (size_t i = 0; i < places.size(); ++i)
    {
        EXPECT_EQ(entities[i]->GetCoords().origin.position, places[i]) << i;
    }
    EXPECT_FALSE(log.LoggedAnywhere("left out"));
}

// A loader drops an entity past the bound, so saving one there would lose it without a word at the
// next load. The save refuses as a whole instead, and goes through again once the entity is back
// on the bound.
TEST_F(LevelFileTest, AnEntityPastTheWorldsBoundKeepsTheLevelFromBeingSavedWithoutIt)
{
    const float bound = Region::kMaxCoordinate;
    const std::string path = folder / "bound.lvl";
    Level* level = NewLevel();
    level->NewSpace(Vec2(64, 64));
    Place(level, "records/note.dbr", Vec3(bound, 0, 0))->note = "at the bound";
    NoteEntity* stray = Place(level, "records/other.dbr", Vec3(1, 0, 0));
    stray->note = "stray";
    Place(level, "records/note.dbr", Vec3(2, 0, 0))->note = "near";
    ASSERT_TRUE(level->Save(path.c_str(), false));
    const std::string saved = test::ReadFile(path);
    // Moves the entity by setting its own coordinates, which goes past the check the level makes
    // when an entity is added. The axes stay as they were and x becomes 0.
    const auto at = [&](float z)
    {
        stray->SetCoords(
            WorldCoords(region, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, 0, z))));
    };

    // Placements past the bound are refused; one that got there around the level would be left
    // out by the reader, so a save would lose it: the file keeps the level as it was saved.
    for (const char* other : {"bound.lvl", "new.lvl"})
    {
        SCOPED_TRACE(other);
        log.Clear();
        // With the bound at 40960 this is about -41001, which is why the log line looked for
        // starts with -41.
        at(-bound * 1.001f);
        EXPECT_FALSE(level->Save((folder / other).c_str(), false));
        EXPECT_TRUE(log.Logged("entity 'records/other.dbr' at (0, 0, -41"));
        EXPECT_TRUE(log.Logged("the level is not saved"));
    }
    EXPECT_EQ(test::ReadFile(path), saved);
    // The refusal has to come before the file is opened for writing, or an empty new.lvl would be
    // left in the folder.
    EXPECT_FALSE(std::filesystem::exists(folder / "new.lvl"));

    // Moved back onto the bound, it is saved with the rest.
    at(-bound);
    ASSERT_TRUE(level->Save(path.c_str(), false));
    level->Unload(false);
    kit.Flush();
    Level* reloaded = LoadImage(test::ReadFile(path));
    ASSERT_TRUE(loaded);
    const std::vector<NoteEntity*> entities = Entities(reloaded);
    ASSERT_EQ(entities.size(), 3u);
    std::vector<std::string> notes;
    for (const NoteEntity* entity : entities)
    {
        notes.push_back(entity->note);
    }
    // The stray entity moved from x = 1 to x = 0, so the notes are sorted by text and the check
    // does not depend on the entities' order.
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (std::vector<std::string>{"at the bound", "near", "stray"}))
        << "each entity keeps its own data";
    EXPECT_FALSE(log.LoggedAnywhere("left out"));
}

// The stored box must be one that the loader accepts. With static entities at both ends of the
// world the union of their boxes is too wide, so the save has to hold it to the bound.
TEST_F(LevelFileTest, TheSavedBoxOfEntitiesAtTheWorldsBoundLoadsBack)
{
    // Static entities at both ends of the bound reach past it with their boxes.
    const float bound = Region::kMaxCoordinate;
    Level* level = NewLevel();
    level->NewSpace(Vec2(64, 64));
    for (const float x : {-bound, bound})
    {
        Place(level, "records/note.dbr", Vec3(x, 0, 0))->isStatic = true;
    }
    // This local hides the fixture's member of the same name, which writes database records;
    // several tests below do the same with other writers.
    BinaryWriter writer(1024);
    ASSERT_TRUE(level->Save(writer, false));
    const ABBox saved = level->GetStaticBoundingBox();
    EXPECT_TRUE(Region::IsValidBox(saved));
    // Exactly the bound: the box was cut back to the world and neither thrown away nor replaced by
    // the default.
    EXPECT_EQ(saved.halfExtents.x, bound);
    Level* reloaded =
        LoadImage(std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength()));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(reloaded->GetStaticBoundingBox().center, saved.center);
    EXPECT_EQ(reloaded->GetStaticBoundingBox().halfExtents, saved.halfExtents);
    EXPECT_FALSE(log.LoggedAnywhere("Level file has the stored box"));
}

// Loading a level can widen the region the map gave it, and the region grid has to follow. The
// point (200, 0, 200) lies outside the 16 units from the map, so it is found only when the grid
// knows the new box.
TEST_F(LevelFileTest, AMapRegionIsFoundThroughTheGridInTheBoxItTookFromItsLevel)
{
    // A level without ground spans its tree, from the origin to about 209 in x and z, while the
    // map gave its region 16 units around the origin. With a second region far away the grid
    // already covers the new box; alone, the region reaches past the grid.
    for (const bool alone : {false, true})
    {
        SCOPED_TRACE(alone ? "past the grid" : "inside the grid");
        MapWriter writer(8);
        MapWriter::Region entry;
        entry.name = "levels/near.lvl";
        entry.halfExtents = {16, 16, 16};
        // Version 14 has no stored box, so the level works its box out itself; with a version 15
        // header the region would be given the box from there.
        entry.level = LevelImage(14).Chunk(5, EntityChunk(1, NameIndexRecord(0, 1))).bytes;
        writer.AddRegion(entry);
        if (!alone)
        {
            entry.name = "levels/far.lvl";
            // The same entry is used again with a new name and offset. The second region holds the
            // same level 1000 units away along x and z.
            entry.offset = {1000, 0, 1000};
            writer.AddRegion(entry);
        }
        ASSERT_TRUE(writer.WriteFiles(folder.Path(), "grid.map"));
        FileSystem files;
        ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
        log.SetFileSystem(&files);
        {
            World map;
            // The second argument asks for the region grid, which the next assertion makes sure
            // of.
            ASSERT_TRUE(map.Load("grid.map", true, true));
            ASSERT_NE(map.GetRegionGrid(), nullptr);
            Region* near = map.GetRegion(0);
            // The region takes its level's box when the level is loaded, so this has to come
            // before the box is read.
            ASSERT_NE(map.GuaranteedGetRegionLevel(0), nullptr);
            const ABBox box = near->GetBoundingBox();
            ASSERT_GT(box.center.x + box.halfExtents.x, 200.0f) << "the region took its level's box";
            EXPECT_EQ(map.GetRegionContainingPoint(near, Vec3(200, 0, 200)), near);
            EXPECT_EQ(map.GetRegionContainingPoint(near, Vec3(1, 0, 1)), near);
            if (!alone)
            {
                Region* other = map.GetRegion(1);
                // The point is given in the second region's own space. Its offset keeps it far
                // from the first region, though both are asked about the same numbers.
                EXPECT_EQ(map.GetRegionContainingPoint(other, Vec3(1, 0, 1)), other);
            }
            // The map goes, inside its own scope, before the file system is taken away from the
            // engine below.
            map.Unload();
        }
        kit.Flush();
        log.SetFileSystem(nullptr);
    }
}

// Of the four records two sit near the float range in opposite directions. A box over both would
// be 6e38 wide, more than a float can hold, and the region, its lookup and its fog would then be
// built on an infinity.
TEST_F(LevelFileTest, AMapRegionKeepsItsBoxAndFogWhenItsLevelNamesPlacesNearTheFloatRange)
{
    // A level without ground, inside a map: its box is its entities', and the region takes it.
    MapWriter writer(8);
    MapWriter::Region entry;
    entry.name = "levels/far.lvl";
    entry.halfExtents = {16, 16, 16};
    entry.level = LevelImage(14)
                      .Chunk(5, EntityChunk(4, NameIndexRecord(0, 1) + NameIndexRecord(1, 3e38f) +
                                                   NameIndexRecord(0, -3e38f) + NameIndexRecord(1, 2)))
                      .bytes;
    writer.AddRegion(entry);
    ASSERT_TRUE(writer.WriteFiles(folder.Path(), "far.map"));
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    log.SetFileSystem(&files);
    {
        // Without a region grid, which is laid out for the boxes the map gives.
        World map;
        ASSERT_TRUE(map.Load("far.map", false, true));
        ASSERT_EQ(map.GetNumRegions(), 1);
        Level* level = map.GuaranteedGetRegionLevel(0);
        ASSERT_NE(level, nullptr);
        // The two far records are dropped, so the box comes from the entities at x = 1 and x = 2.
        EXPECT_EQ(level->GetNumEntities(), 2);
        Region* far = map.GetRegion(0);
        const ABBox box = far->GetBoundingBox();
        EXPECT_TRUE(Region::IsValidBox(box));
        EXPECT_EQ(map.GetRegionContainingPoint(far, box.center), far);
        EXPECT_NE(far->GetFogOfWar(false), nullptr);
        map.Unload();
    }
    kit.Flush();
    log.SetFileSystem(nullptr);
}

// The box in a version 15 header is taken only if it is finite, not negative in extent and within
// the world. Otherwise the level still loads, keeps its default half extents of 128 and logs the
// box it passed over.
TEST_F(LevelFileTest, AStoredBoxOutsideTheWorldIsNotTaken)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        float box[6];
        bool taken;
    };
    const Case cases[] = {
        {"an ordinary box", {1, 2, 3, 10, 20, 30}, true},
        {"half extents past a region's, as static entities make", {0, 0, 0, 9000, 10, 9000}, true},
        {"a centre not a number", {nan, 0, 0, 10, 10, 10}, false},
        {"a centre near the float range", {3e38f, 0, 0, 10, 10, 10}, false},
        {"an infinite half extent", {0, 0, 0, 10, inf, 10}, false},
        {"a negative half extent", {0, 0, 0, 10, -1, 10}, false},
        {"half extents past any world", {0, 0, 0, 3e38f, 10, 3e38f}, false},
        {"half extents at the world's bound", {0, 0, 0, Region::kMaxCoordinate, 10, 10}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.Clear();
        // Built without the usual box so that the case's six floats take its place in the header.
        // No chunk follows, and the image still loads.
        LevelImage image(15, false);
        image.Bytes(c.box, sizeof c.box);
        Level* level = LoadImage(image.bytes);
        ASSERT_TRUE(loaded);
        const ABBox& stored = level->GetStaticBoundingBox();
        const ABBox expected =
            c.taken ? ABBox(Vec3(c.box[0], c.box[1], c.box[2]), Vec3(c.box[3], c.box[4], c.box[5]))
                    : ABBox(Vec3(), Vec3(128, 128, 128));
        EXPECT_EQ(stored.center, expected.center);
        EXPECT_EQ(stored.halfExtents, expected.halfExtents);
        EXPECT_EQ(log.LoggedAnywhere("Level file has the stored box"), !c.taken);
    }
}

// One bad static box must not spoil the stored box for the rest. In the second case the centre
// 3e38 plus the half extent 1e38 passes the largest float, about 3.4e38, so the box's far side is
// infinite.
TEST_F(LevelFileTest, TheSavedBoxLeavesOutStaticBoxesThatAreNotFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Vec3 bad : {Vec3(nan, 0, 0), Vec3(3e38f, 0, 0)})
    {
        Level* level = NewLevel();
        level->NewSpace(Vec2(8.0f, 8.0f));
        for (const float x : {-100.0f, 100.0f})
        {
            NoteEntity* wall = Place(level, "records/note.dbr", Vec3(x, 0, 0));
            wall->isStatic = true;
        }
        // A static entity whose box went bad after it was placed.
        NoteEntity* broken = Place(level, "records/note.dbr", Vec3(0, 0, 0));
        broken->isStatic = true;
        // Sets the box directly after the entity was placed, which is a way past the check on the
        // coordinates.
        broken->SetRegionBoundingBox(ABBox(bad, Vec3(1e38f, 1, 1)), false);
        BinaryWriter writer(1024);
        ASSERT_TRUE(level->Save(writer, false));
        // The stored box still spans both walls in x.
        const ABBox& stored = level->GetStaticBoundingBox();
        EXPECT_TRUE(stored.IsFinite());
        // The walls stand at -100 and 100, and their own boxes add at least half a unit on each
        // side.
        EXPECT_LE(stored.GetMin().x, -100.5f);
        EXPECT_GE(stored.GetMax().x, 100.5f);
        level->Unload(false);
        kit.Flush();
    }
}

TEST_F(LevelFileTest, SavingReportsAFileThatCannotBeWritten)
{
    Level* level = NewLevel();
    level->NewSpace(Vec2(8.0f, 8.0f));
    const std::string path = folder / "no-such-folder/level.lvl";
    EXPECT_FALSE(level->Save(path.c_str(), false));
    EXPECT_TRUE(log.LoggedAnywhere("no-such-folder/level.lvl"));
}

// Loading and saving by name must agree on one file, even when the name's case or slashes differ
// and the process runs in another folder. Each round adds an entity, so a save that landed
// elsewhere would show as a wrong count in the next.
TEST_F(LevelFileTest, ALevelLoadedByNameIsSavedWhereItWasRead)
{
    // The data folder is not the working folder: a save by name must still reach the file the
    // load read.
    std::filesystem::create_directories(folder / "data/Levels");
    std::filesystem::create_directories(folder / "work");
    const std::filesystem::path workingFolder = std::filesystem::current_path();
    std::filesystem::current_path(folder / "work");
    // Puts the working folder back when the test ends, also when an ASSERT returns early.
    // Otherwise later tests would run inside a scratch folder that is about to be removed.
    struct Back
    {
        std::filesystem::path to;
        ~Back() { std::filesystem::current_path(to); }
    } back{workingFolder};
    FileSystem files;
    // Only the data folder is a source, so the names below start at levels/ and not at data/.
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder / "data", nullptr, false, false, false));
    log.SetFileSystem(&files);
    const std::string path = folder / "data/Levels/Lv.lvl";
    Level* first = NewLevel();
    first->NewSpace(Vec2(32.0f, 32.0f));
    Place(first, "records/note.dbr", Vec3(1, 0, 0));
    ASSERT_TRUE(first->Save(path.c_str(), false));
    first->Unload(false);
    kit.Flush();

    // Each spelling the file system takes to that file is saved there, one entity more each time.
    const char* spellings[] = {"levels/lv.lvl", "Levels/Lv.lvl", "./LEVELS/LV.LVL", ".\\levels\\lv.lvl"};
    size_t entities = 1;
    for (const char* name : spellings)
    {
        SCOPED_TRACE(name);
        Level* level = NewLevel();
        ASSERT_TRUE(level->Load(name, false, false));
        ASSERT_EQ(Entities(level).size(), entities);
        // The counter is raised before it is used, so the new entity's x is also the count the
        // next round expects: four spellings take it from 1 to 5.
        Place(level, "records/note.dbr", Vec3(float(++entities), 0, 0));
        const std::string before = test::ReadFile(path);
        EXPECT_TRUE(level->Save(name, false));
        EXPECT_NE(test::ReadFile(path), before);
        level->Unload(false);
        kit.Flush();
    }
    Level* last = NewLevel();
    ASSERT_TRUE(last->Load("levels/lv.lvl", false, false));
    EXPECT_EQ(Entities(last).size(), entities);
    // A name taken relative to the working folder would have left a file here.
    EXPECT_TRUE(std::filesystem::is_empty(folder / "work")) << "nothing was written in the working folder";
    log.SetFileSystem(nullptr);
}

// A table of the things a load may be unable to make or may be told to skip. Either the level can
// write them back, and then it may replace its file, or it refuses with a line naming what would
// be lost and leaves the file byte for byte as it was.
TEST_F(LevelFileTest, WhatALevelsLoadCouldNotMakeIsWrittenBackOrNotSavedOver)
{
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    log.SetFileSystem(&files);
    // A ground of the run-time form, as the level tools ship it.
    Level* shipped = NewLevel();
    // Made as an editable terrain and saved with true below, which gives the run-time image its
    // ground without a file of its own.
    shipped->NewTerrain(16, 8);
    shipped->GetEditableTerrain()->SetHeight(5, 3, 7.25f);
    Place(shipped, "records/note.dbr", Vec3(2, 0, 2))->note = "kept";
    BinaryWriter runTime(1024);
    ASSERT_TRUE(shipped->Save(runTime, true));
    const std::string runTimeImage = test::WriterBytes(runTime);
    const std::string runTimeGround = ChunkPayload(runTimeImage, 6);
    // The first word of the ground payload is its kind. The cases that carry this image rest on it
    // being 2, so the test stops here if it is not.
    ASSERT_EQ(runTimeGround.substr(0, 4), test::Words({2})) << "the run-time form";
    shipped->Unload(false);
    kit.Flush();
    // Records the database does not hold, with extra data of a class this build does not know.
    const std::string names =
        test::Words({2, 19}) + "records/missing.dbr" + test::Words({16}) + "records/note.dbr";
    const std::string extra = "the data of a class this build does not know";
    const std::string missing =
        LevelImage()
            .Chunk(5, names + test::Words({2}) + NameIndexRecord(0, 4) + NameIndexRecord(1, 6))
            .Chunk(20, test::Words({0, uint32_t(extra.size())}) + extra + test::Words({1, 4}) + "note")
            .bytes;
    // The first record asks for name 7 of a table of two, so there is not even a record name to
    // keep, and the editor has to refuse this one as well.
    const std::string unnamed =
        LevelImage().Chunk(5, names + test::Words({2}) + NameIndexRecord(7, 4) + NameIndexRecord(1, 6)).bytes;
    const std::string one = EntityChunk(1, NameIndexRecord(0, 4));
    // An editable ground of 2 x 2 samples whose second layer names the first's record again,
    // painted over its one cell.
    const std::string layer = test::Words({21}) + "records/terrain/a.dbr";
    // The leading 0 is the kind word of the editor form. The record's name is 21 characters long
    // and is written twice, each time behind its length.
    const std::string twoLayersOfOneRecord =
        test::Words({0, 2, 2, 2}) + layer + layer + "\x80" + std::string(4 * 8 + 4 * 12 + 4, '\0');
    // Names whose second's length word runs past the chunk: its record takes the first's name.
    const std::string lostName = test::Words({2, 16}) + "records/note.dbr" + test::Words({0x7FFFFFFF});

    // The two flags at the end are passed to Load as they stand. A case sets one of them when the
    // loss comes from what the caller asked for and not from the image.
    struct Case
    {
        const char* what;
        std::string image;
        bool editor;
        bool savesOver;
        const char* kept; // bytes the saved file holds; null: refused with this line
        const char* refusal;
        bool skipSavedState = false;
        bool ignoreIds = false;
    };
    const std::string saved =
        LevelImage()
            .Chunk(5, test::Words({2, 16}) + "records/note.dbr" + test::Words({17}) + "records/saved.dbr" +
                          test::Words({2}) + NameIndexRecord(0, 4) + NameIndexRecord(1, 6))
            .bytes;
    const uint32_t id[4] = {1, 2, 3, 4};
    const std::string withId = LevelImage().Chunk(5, EntityChunk(1, NameIndexRecord(0, 4, id))).bytes;
    const Case cases[] = {
        {"a run-time ground, in a game", runTimeImage, false, true, nullptr, nullptr},
        {"a run-time ground, in the editor", runTimeImage, true, true, nullptr, nullptr},
        {"a record the database lacks, in a game", missing, false, false, nullptr,
         "(its entities whose records could not be made)"},
        {"a record the database lacks, in the editor", missing, true, true, "records/missing.dbr", nullptr},
        {"a record that names no name, in a game", unnamed, false, false, nullptr,
         "(its entity records that name no record of its name table)"},
        {"a record that names no name, in the editor", unnamed, true, false, nullptr,
         "(its entity records that name no record of its name table)"},
        // A second chunk of a kind the reader takes once replaces what the first gave.
        {"a second entities chunk",
         LevelImage().Chunk(5, one).Chunk(5, EntityChunk(1, NameIndexRecord(1, 6))).bytes, false, false,
         nullptr, "(the entities of an earlier entities chunk, which a later one replaces)"},
        {"a second entity data chunk",
         LevelImage()
             .Chunk(5, one)
             .Chunk(20, test::Words({0, 5}) + "first")
             .Chunk(20, test::Words({0, 6}) + "second")
             .bytes,
         false, false, nullptr,
         "(the entity data of an earlier entity data chunk, which a later one replaces)"},
        {"a second ground chunk",
         LevelImage()
             .Chunk(5, one)
             .Chunk(6, test::Words({7}) + "first")
             .Chunk(6, test::Words({7}) + "second")
             .bytes,
         false, false, nullptr, "(the ground of an earlier ground chunk, which a later one replaces)"},
        {"a second sector layer chunk",
         LevelImage()
             .Chunk(5, one)
             .Chunk(23, test::Words({1, 1, 1}) + "\x07" + test::Words({1, 2, 3, 4, 1, 1}) + "\x07")
             .Chunk(23, test::Words({1, 0, 0, 0}))
             .bytes,
         false, false, nullptr,
         "(the sector layers of an earlier sector layer chunk, which a later one replaces)"},
        {"sector layers past the fourteenth",
         LevelImage()
             .Chunk(5, one)
             .Chunk(23, test::Words({1, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}) +
                            std::string(15, '\x01'))
             .bytes,
         false, false, nullptr, "(its sector layers past the fourteenth)"},
        {"an entity of a class the editor does not save",
         LevelImage()
             .Chunk(5,
                    test::Words({1, 19}) + "records/unsaved.dbr" + test::Words({1}) + NameIndexRecord(0, 4))
             .bytes,
         false, false, nullptr, "(its entities of classes the editor does not save)"},
        {"a ground layer naming the record of an earlier one",
         LevelImage().Chunk(5, one).Chunk(6, twoLayersOfOneRecord).bytes, false, false, nullptr,
         "(its ground layers naming a record an earlier layer has, with their paint)"},
        // What the entity chunks hold that no record or entity takes.
        {"bytes past the entity records", LevelImage().Chunk(5, one + "more").bytes, false, false, nullptr,
         "(the bytes of its entities chunk past its records)"},
        {"an entities chunk of names alone",
         LevelImage().Chunk(5, test::Words({1, 16}) + "records/note.dbr").bytes, false, false, nullptr,
         "(the entity records past the end of their chunk)"},
        {"a name that does not read",
         LevelImage()
             .Chunk(5, lostName + test::Words({2}) + NameIndexRecord(0, 4) + NameIndexRecord(1, 6))
             .bytes,
         false, false, nullptr, "(its entity names that did not read)"},
        {"entity data naming no record",
         LevelImage().Chunk(5, one).Chunk(20, test::Words({3, 4}) + "data").bytes, false, false, nullptr,
         "(its entity data naming no entity record)"},
        // What the load was asked to leave out is still the file's.
        {"entities the saved game keeps, left out on request", saved, false, false, nullptr,
         "(its entities whose state the saved game keeps)", true},
        {"ids left unapplied on request", withId, false, false, nullptr,
         "(its entities' unique ids, which the load left unapplied)", false, true},
        {"two data records of one entity",
         LevelImage()
             .Chunk(5, one)
             .Chunk(20, test::Words({0, 5}) + "first" + test::Words({0, 6}) + "second")
             .bytes,
         false, false, nullptr, "(its entity data records after the first of one entity)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Written again for each case, since a case that saves leaves its own output under this
        // name.
        std::ofstream(folder / "lv.lvl", std::ios::binary | std::ios::trunc) << c.image;
        log.Clear();
        // The mode decides between dropping a missing record and keeping it, so it has to be set
        // before the load and stay set for the save and for the second round below.
        log.SetEditorMode(c.editor);
        Level* level = NewLevel();
        ASSERT_TRUE(level->Load("lv.lvl", c.skipSavedState, c.ignoreIds));
        EXPECT_EQ(level->Save("lv.lvl", false), c.savesOver);
        const std::string saved = test::ReadFile(folder / "lv.lvl");
        if (!c.savesOver)
        {
            EXPECT_TRUE(log.Logged(std::string("would lose what its load left out ") + c.refusal));
            EXPECT_EQ(saved, c.image);
        }
        else if (c.image == runTimeImage)
        {
            // The ground goes back as it came, and loads again.
            EXPECT_EQ(ChunkPayload(saved, 6), runTimeGround);
        }
        else
        {
            // The stand-in keeps the record's name and its data as the file held them.
            EXPECT_NE(ChunkPayload(saved, 5).find(c.kept), std::string::npos);
            // The data chunk matches in full: the unknown class's bytes for record 0 and the note
            // of record 1, each still under its own index.
            EXPECT_EQ(ChunkPayload(saved, 20), ChunkPayload(c.image, 20));
        }
        level->Unload(false);
        kit.Flush();
        if (c.savesOver)
        {
            // Saved again from what it reads back, the file stays as it is.
            Level* again = NewLevel();
            ASSERT_TRUE(again->Load("lv.lvl", false, false));
            EXPECT_EQ(again->GetTerrain() != nullptr, c.image == runTimeImage);
            // The run-time image holds one entity. The only other image that saves is the one with
            // the missing record in the editor, where the kept entity and the note make two.
            EXPECT_EQ(again->GetNumEntities(), c.image == runTimeImage ? 1 : 2);
            ASSERT_TRUE(again->Save("lv.lvl", false));
            EXPECT_EQ(test::ReadFile(folder / "lv.lvl"), saved);
            again->Unload(false);
            kit.Flush();
        }
        // Put back before the next case, which may be one that runs as a game.
        log.SetEditorMode(false);
    }
    log.SetFileSystem(nullptr);
}

// An impassable block of a grid of width x depth cells (none when `cells` is empty), with a
// token buffer and a collision buffer of its own.
std::string ImpassableBlock(uint32_t width, uint32_t depth, const std::string& cells,
                            const std::string& tokens = "tok", const std::string& collision = "coll")
{
    // With the default tokens and buffer and no cells the block is 63 bytes: 20 of head, 12 and 3
    // for the tokens, 16 and 4 for the collision buffer, and 8 for the last two words. The cell
    // count comes from the text and is not compared with width times depth.
    return test::Words({116, width, 0, depth, uint32_t(cells.size())}) + cells +
           test::Words({0, 7, uint32_t(tokens.size())}) + tokens +
           test::Words({0, 0, 0, uint32_t(collision.size())}) + collision + test::Words({0, 0});
}

// Here the level came out of a map, so the file it is about to replace was never read. The save
// compares the two images: anything in the file that the level's own bytes do not account for
// stops the save, while moved entities, changed data or a different order do not.
TEST_F(LevelFileTest, ALevelSavedOverAFileItDidNotReadKeepsWhatTheFileHolds)
{
    // A map's region saved under its own name writes the level file beside the map, which the
    // level was not read from: what that file holds beyond the map's copy must not be lost.
    const std::string copy = LevelImage().Chunk(5, EntityChunk(1, NameIndexRecord(0, 4))).bytes;
    const std::string two = EntityChunk(2, NameIndexRecord(0, 4) + NameIndexRecord(1, 6));
    // Copies of two entities with ids, and the ids of two others.
    const uint32_t a[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    const uint32_t b[4] = {0xB1, 0xB2, 0xB3, 0xB4};
    const uint32_t x[4] = {0xC1, 0xC2, 0xC3, 0xC4};
    const uint32_t y[4] = {0xD1, 0xD2, 0xD3, 0xD4};
    // The same two places as in the plain copy, but with ids. With an id an entity can be
    // recognised after a move; without one it is known by its record and position.
    const std::string pair = EntityChunk(2, NameIndexRecord(0, 4, a) + NameIndexRecord(1, 6, b));
    const std::string pairCopy = LevelImage().Chunk(5, pair).Chunk(20, test::Words({0, 3}) + "new").bytes;
    const std::string plainCopy =
        LevelImage().Chunk(5, EntityChunk(2, NameIndexRecord(0, 4) + NameIndexRecord(1, 6))).bytes;
    // A chunk is appended as two words and its bytes, which is all the framing there is, so an
    // image can be extended as text.
    const std::string navCopy = plainCopy + test::Words({28, 4}) + "blob";
    std::string terrainCopy;
    {
        // The terrain image comes from a real save, because a terrain block is too large to write
        // by hand. The entities sit at x = 4 and x = 6 as in the plain copy, so the two images
        // differ in their grounds and not in their entities.
        Level* level = NewLevel();
        level->NewTerrain(16, 16);
        Place(level, "records/note.dbr", Vec3(4, 0, 0));
        Place(level, "records/other.dbr", Vec3(6, 0, 0));
        BinaryWriter image(1024);
        ASSERT_TRUE(level->Save(image, false));
        terrainCopy = test::WriterBytes(image);
        level->Unload(false);
        kit.Flush();
    }
    // Impassable data carried as it came, and under a terrain with the ground's flags in its cells.
    const auto withImpassable = [](const std::string& image, const std::string& block) {
        return image + test::Words({3, uint32_t(block.size())}) + block;
    };
    const std::string impassableCopy = withImpassable(plainCopy, ImpassableBlock(0, 0, ""));
    std::string cells(16 * 16, '\0');
    // In rows of 16, index 0 is cell (0, 0) and index 17 is cell (1, 1), so the diagonal pattern
    // does not depend on which axis runs first.
    cells[0] = cells[17] = 1;
    const std::string otherCells(16 * 16, '\0');
    const std::string groundImpassableCopy = withImpassable(terrainCopy, ImpassableBlock(16, 16, cells));
    // The 12 added to the length are the two words and the four bytes of the chunk "more". The
    // stated length covers both, while the impassable reader stops at the end of its own block.
    const std::string impassableRunningOn =
        plainCopy + test::Words({3, uint32_t(ImpassableBlock(0, 0, "").size() + 12)}) +
        ImpassableBlock(0, 0, "") + test::Words({99, 4}) + "more";
    // The block ends in two empty buffers' lengths: cut by its chunk's length before them, its
    // reader still takes them.
    const std::string impassableCutShort = plainCopy +
                                           test::Words({3, uint32_t(ImpassableBlock(0, 0, "").size() - 8)}) +
                                           ImpassableBlock(0, 0, "");
    // Sector layers (one layer over one cell) and the map's terrain, each framed as its reader
    // frames it: running on into a chunk, or read on past the length their chunk gives.
    const std::string carried = test::Words({99, 4}) + "more";
    const std::string sectorBlock =
        test::Words({1, 1, 1}) + "\x07" + test::Words({1, 2, 3, 4, 1, 1}) + "\x07";
    const std::string plainEntities = ChunkPayload(plainCopy, 5);
    const std::string sectorCopy = LevelImage().Chunk(5, plainEntities).Chunk(23, sectorBlock).bytes;
    const std::string sectorRunningOn =
        LevelImage().Chunk(5, plainEntities).Chunk(23, sectorBlock + carried).bytes;
    // States one byte less than the block has, so the block's last byte lies beyond the chunk's
    // stated end.
    const std::string sectorReadOn =
        LevelImage().Chunk(5, plainEntities).Chunk(23, sectorBlock, int32_t(sectorBlock.size() - 1)).bytes;
    const std::string terrainEntities = ChunkPayload(terrainCopy, 5);
    const std::string ground = ChunkPayload(terrainCopy, 6);
    const std::string groundCopy = LevelImage().Chunk(5, terrainEntities).Chunk(6, ground).bytes;
    const std::string groundRunningOn =
        LevelImage().Chunk(5, terrainEntities).Chunk(6, ground + carried).bytes;
    const std::string groundReadOn =
        LevelImage().Chunk(5, terrainEntities).Chunk(6, ground, int32_t(ground.size() - 4)).bytes;
    // refusal doubles as the expected result: null means that the save goes through, otherwise it
    // is the reason in the log line. Cases leave the later fields out when the one-entity copy and
    // unread groups will do.
    struct Case
    {
        const char* what;
        const char* beside; // null: no file
        std::string image;
        const char* refusal;              // null: saved
        std::string copy = std::string(); // the map's copy of two entities; empty: `copy`
        bool groupsRead = false;          // ids no group holds are then not saved
    };
    const Case cases[] = {
        {"no file", nullptr, "", nullptr},
        {"an empty file", "", "", nullptr},
        {"the map's own copy", "", copy, nullptr},
        {"fewer entities", "", LevelImage().Chunk(5, EntityChunk(0, "")).bytes, nullptr},
        {"more entities", "", LevelImage().Chunk(5, two).bytes, "(2 entities, where the level has 1)"},
        {"a chunk the map's copy lacks", "",
         LevelImage().Chunk(5, EntityChunk(1, NameIndexRecord(0, 4))).Chunk(99, "carried").bytes,
         "(chunks the level does not hold)"},
        {"a navigation blob the map's copy lacks", "",
         LevelImage().Chunk(5, EntityChunk(1, NameIndexRecord(0, 4))).Chunk(28, "blob").bytes,
         "(chunks the level does not hold)"},
        {"bytes that do not read", "", "not a level file", "(bytes that do not read)"},
        {"a cut chunk", "", copy + test::Words({28, 100}) + "cut", "(bytes that do not read)"},
        // Which entities, not how many.
        {"another entity in the place of the map's", "",
         LevelImage().Chunk(5, EntityChunk(1, NameIndexRecord(1, 4))).bytes,
         "(its entity records/other.dbr at (4, 0, 0), which the level does not hold)"},
        {"the map's entity elsewhere, without an id to tell it by", "",
         LevelImage().Chunk(5, EntityChunk(1, NameIndexRecord(0, 9))).bytes,
         "(its entity records/note.dbr at (9, 0, 0), which the level does not hold)"},
        {"two entities of other ids in the places of the map's", "",
         LevelImage().Chunk(5, EntityChunk(2, NameIndexRecord(0, 4, x) + NameIndexRecord(1, 6, y))).bytes,
         "(its entity records/note.dbr at (4, 0, 0), which the level does not hold)", pairCopy},
        {"one of the map's two and another", "",
         LevelImage().Chunk(5, EntityChunk(2, NameIndexRecord(0, 4) + NameIndexRecord(0, 6))).bytes,
         "(its entity records/note.dbr at (6, 0, 0), which the level does not hold)", plainCopy},
        {"the map's entities where they were before a move, with other data", "",
         LevelImage()
             .Chunk(5, EntityChunk(2, NameIndexRecord(1, 12, b) + NameIndexRecord(0, 9, a)))
             .Chunk(20, test::Words({1, 3}) + "old")
             .bytes,
         nullptr, pairCopy},
        {"the map's entities in another order", "",
         LevelImage().Chunk(5, EntityChunk(2, NameIndexRecord(1, 6) + NameIndexRecord(0, 4))).bytes, nullptr,
         plainCopy},
        // The first navigation blob is the level's own; a reader carries later ones as they came.
        {"a second navigation blob the map's copy lacks", "", navCopy + test::Words({28, 4}) + "more",
         "(chunks the level does not hold)", navCopy},
        {"a second navigation blob the map's copy carries", "", navCopy + test::Words({28, 4}) + "more",
         nullptr, navCopy + test::Words({28, 4}) + "more"},
        {"another navigation blob in the place of the map's", "",
         LevelImage().Chunk(5, ChunkPayload(plainCopy, 5)).Chunk(28, "older blob").bytes, nullptr, navCopy},
        // A ground of a kind this reader does not know is another tool's, carried as it came.
        {"another tool's ground where the map's copy has a terrain", "",
         LevelImage().Chunk(5, ChunkPayload(plainCopy, 5)).Chunk(6, test::Words({7}) + "ground").bytes,
         "(chunks the level does not hold)", terrainCopy},
        {"another tool's ground the map's copy carries", "",
         LevelImage().Chunk(5, ChunkPayload(plainCopy, 5)).Chunk(6, test::Words({7}) + "ground").bytes,
         nullptr,
         LevelImage().Chunk(5, ChunkPayload(plainCopy, 5)).Chunk(6, test::Words({7}) + "ground").bytes},
        // Each chunk the level writes keeps one of the file's at most.
        {"a chunk the file holds twice and the map's copy once", "",
         plainCopy + test::Words({99, 7}) + "carried" + test::Words({99, 7}) + "carried",
         "(chunks the level does not hold)", plainCopy + test::Words({99, 7}) + "carried"},
        {"a chunk the file holds once and the map's copy carries", "",
         plainCopy + test::Words({99, 7}) + "carried", nullptr, plainCopy + test::Words({99, 7}) + "carried"},
        // Without a render device the water goes back as it came: only the same block keeps the
        // file's.
        {"other water where the map's copy carries its own", "",
         plainCopy + test::Words({9, 11}) + "other water", "(chunks the level does not hold)",
         plainCopy + test::Words({9, 9}) + "its water"},
        {"the water the map's copy carries", "", plainCopy + test::Words({9, 9}) + "its water", nullptr,
         plainCopy + test::Words({9, 9}) + "its water"},
        {"a grid where the map's copy has a terrain", "",
         LevelImage().Chunk(5, ChunkPayload(plainCopy, 5)).Chunk(6, test::Words({1}) + "grid").bytes, nullptr,
         terrainCopy},
        // Impassable data goes back as it came, but for the cells its ground's flags fill in.
        {"the map's impassable data", "", impassableCopy, nullptr, impassableCopy},
        {"impassable data the map's copy lacks", "", impassableCopy,
         "(impassable data the level does not write back)", plainCopy},
        {"impassable data of other tokens than the map's", "",
         withImpassable(plainCopy, ImpassableBlock(0, 0, "", "other tokens")),
         "(impassable data the level does not write back)", impassableCopy},
        {"impassable data of other collision buffers than the map's", "",
         withImpassable(plainCopy, ImpassableBlock(0, 0, "", "tok", "other collision")),
         "(impassable data the level does not write back)", impassableCopy},
        {"the map's impassable data with other cells under its terrain", "",
         withImpassable(terrainCopy, ImpassableBlock(16, 16, otherCells)), nullptr, groundImpassableCopy},
        {"other tokens under the map's terrain, in the cells of its ground", "",
         withImpassable(terrainCopy, ImpassableBlock(16, 16, cells, "other tokens")),
         "(impassable data the level does not write back)", groundImpassableCopy},
        {"other cells and tokens under the map's terrain", "",
         withImpassable(terrainCopy, ImpassableBlock(16, 16, otherCells, "other tokens")),
         "(impassable data the level does not write back)", groundImpassableCopy},
        // The next chunk starts where the impassable reader stops, whatever length its chunk
        // gives: bytes it leaves that read as a chunk are that chunk, which the level carries;
        // bytes it leaves that read as none are lost to a save; a block it reads on past its
        // length is the block the level writes back.
        {"impassable data whose chunk runs on into a chunk the map's copy carries", "", impassableRunningOn,
         nullptr, impassableRunningOn},
        {"impassable data whose chunk runs on by bytes no chunk holds", "",
         plainCopy + test::Words({3, uint32_t(ImpassableBlock(0, 0, "").size() + 3)}) +
             ImpassableBlock(0, 0, "") + "end",
         "(bytes that do not read)", impassableCopy},
        {"impassable data read on past its chunk's length", "", impassableCutShort, nullptr,
         impassableCutShort},
        // So do the sector layers' and a terrain's: the bytes their readers leave are the next
        // chunk, which the file may hold where the map's copy holds none.
        {"sector layers whose chunk runs on into a chunk the map's copy carries", "", sectorRunningOn,
         nullptr, sectorRunningOn},
        {"sector layers whose chunk runs on into a chunk the map's copy lacks", "", sectorRunningOn,
         "(chunks the level does not hold)", sectorCopy},
        {"sector layers read on past their chunk's length", "", sectorReadOn, nullptr, sectorReadOn},
        {"a terrain whose chunk runs on into a chunk the map's copy carries", "", groundRunningOn, nullptr,
         groundRunningOn},
        {"a terrain whose chunk runs on into a chunk the map's copy lacks", "", groundRunningOn,
         "(chunks the level does not hold)", groundCopy},
        {"a terrain read on past its chunk's length", "", groundReadOn, nullptr, groundReadOn},
        // A terrain that does not read fails the file's load: nothing of it is the level's.
        {"a terrain that does not read", "",
         LevelImage().Chunk(5, terrainEntities).Chunk(6, test::Words({0, 3})).bytes,
         "(bytes that do not read)", groundCopy},
        // Written while the ids were all kept; this save drops the ones no group holds.
        {"the map's entities with the ids the save drops", "", LevelImage().Chunk(5, pair).bytes, nullptr,
         pairCopy, true},
    };
    const std::string name = "levels/near.lvl";
    std::filesystem::create_directories(folder / "levels");
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    log.SetFileSystem(&files);
    const std::filesystem::path path = folder / name;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path);
        const std::string before = c.beside != nullptr ? c.image : std::string();
        if (c.beside != nullptr)
        {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << c.image;
        }
        // Groups read by an earlier case would decide which ids this case's save drops.
        InstanceGroupManager::Destroy();
        if (c.groupsRead)
        {
            // A block of no groups, read to its end. All groups are then known and none holds an
            // id, so the save drops every id; with no block read at all it would keep them.
            const std::string none = test::Words({0, 0});
            BinaryReader reader(none.data(), uint32_t(none.size()));
            InstanceGroupManager::Get()->Load(reader, false, "groups.wrl");
        }
        MapWriter map(8);
        MapWriter::Region entry;
        entry.name = name;
        entry.level = c.copy.empty() ? copy : c.copy;
        map.AddRegion(entry);
        ASSERT_TRUE(map.WriteFiles(folder.Path(), "near.map"));
        log.Clear();
        {
            // Hides the fixture's world, which has no map behind it. It is unloaded at the end of
            // the scope, before the file system changes.
            World world;
            ASSERT_TRUE(world.Load("near.map", false, true));
            // Asking for the level makes the map load its own copy; the file in the levels folder
            // is first looked at when the save weighs it.
            Level* level = world.GuaranteedGetRegionLevel(0);
            ASSERT_NE(level, nullptr);
            ASSERT_EQ(level->GetNumEntities(), c.copy.empty() ? 1 : 2);
            EXPECT_EQ(level->Save(name.c_str(), false), c.refusal == nullptr);
            const std::string after = test::ReadFile(path);
            if (c.refusal != nullptr)
            {
                EXPECT_TRUE(
                    log.Logged(std::string("which it did not read, would lose what it holds ") + c.refusal));
                // Compared as a bool with only the sizes printed, since these images are binary
                // and the terrain ones are long.
                EXPECT_TRUE(after == before) << after.size() << " bytes, where it held " << before.size();
            }
            else
            {
                // What the level wrote, which it may write over again.
                BinaryWriter own(1024);
                // Saving into memory has no file to weigh, so it gives the level's plain output to
                // compare the file with.
                ASSERT_TRUE(level->Save(own, false));
                EXPECT_TRUE(after == test::WriterBytes(own));
                if (c.groupsRead)
                {
                    EXPECT_EQ(ChunkPayload(after, 5), ChunkPayload(plainCopy, 5)) << "the ids kept";
                }
                // After the first save the file is the level's own, so a change in the level must
                // not make the next save weigh it as a stranger's.
                Place(level, "records/note.dbr", Vec3(8, 0, 0));
                EXPECT_TRUE(level->Save(name.c_str(), false));
            }
            world.Unload();
        }
        kit.Flush();
    }
    InstanceGroupManager::Destroy();
    log.SetFileSystem(nullptr);
}

TEST_F(LevelFileTest, WaterARenderDeviceReadsIsWeighedAsItsReaderFramesIt)
{
    // With a render device the water's reader takes its block and the next chunk starts where it
    // stops; without one the level carries the chunk as its length gives it.
    const std::string base = LevelImage().Chunk(5, EntityChunk(1, NameIndexRecord(0, 4))).bytes;
    // Six words, 24 bytes. With the 12 of the carried chunk behind it, the chunk that runs on
    // states a length of 36.
    const std::string water = test::Words({0xFEEDCBA9, 2, 0, 0, 0, 0});
    const std::string carried = test::Words({99, 4}) + "more";
    const std::string withWater = base + test::Words({9, uint32_t(water.size())}) + water;
    const std::string runningOn =
        base + test::Words({9, uint32_t(water.size() + carried.size())}) + water + carried;
    struct Case
    {
        const char* what;
        std::string held;
        std::string image;
        bool waterCarried;
        const char* lost; // null: nothing
    };
    const Case cases[] = {
        {"a chunk running on into one the image carries", runningOn, withWater + carried, false, nullptr},
        {"a chunk running on into one the image lacks", runningOn, withWater, false,
         "chunks the level does not hold"},
        {"a block read on past its chunk's length",
         base + test::Words({9, uint32_t(water.size() - 4)}) + water, withWater, false, nullptr},
        {"a carried chunk running on, carried as it came", runningOn, runningOn, true, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string lost;
        // Called without a level: it compares the bytes of a file with the bytes that would
        // replace it. The last argument says how to frame water, true for going by the chunk's
        // length and false for stopping where the water's reader does.
        EXPECT_EQ(Level::WouldLoseHeld(c.held.data(), c.held.size(), c.image.data(), c.image.size(), lost,
                                       nullptr, c.waterCarried),
                  c.lost != nullptr);
        // The reason has to stay empty when nothing is lost, not merely when the case expects no
        // refusal.
        EXPECT_EQ(lost, c.lost != nullptr ? c.lost : "");
    }
}

// Tries every length from nothing to the whole file. The header is 28 bytes and the entities chunk
// 8 + 49 + 112 = 169, so a cut at 197 reads cleanly but still holds two entities against the
// level's one; the uncut file is 212 bytes long.
TEST_F(LevelFileTest, AFileCutAnywhereHoldsWhatASaveOverItWouldLose)
{
    // Only a file of nothing, or of a header alone, holds nothing the level would not write back;
    // every other cut of a file of two entities does not read or holds more than the level's one.
    const std::string own =
        LevelImage().Chunk(5, EntityChunk(1, NameIndexRecord(0, 4))).Chunk(99, "carried").bytes;
    const std::string held = LevelImage()
                                 .Chunk(5, EntityChunk(2, NameIndexRecord(0, 4) + NameIndexRecord(1, 6)))
                                 .Chunk(99, "carried")
                                 .bytes;
    const size_t header = 4 + 24;
    for (size_t size = 0; size <= held.size(); ++size)
    {
        SCOPED_TRACE(size);
        std::string lost;
        EXPECT_EQ(Level::WouldLoseHeld(held.data(), size, own.data(), own.size(), lost),
                  size != 0 && size != header);
        EXPECT_EQ(lost.empty(), size == 0 || size == header) << lost;
    }
    // The comparison also has to let an image replace itself, or no level could ever be saved
    // twice.
    std::string lost;
    EXPECT_FALSE(Level::WouldLoseHeld(own.data(), own.size(), own.data(), own.size(), lost)) << lost;
}

// Entity data may be longer than its class understands. The level notes the bytes the class would
// not write itself and puts them behind what it does write, but not when the class took the whole
// and then changed it.
TEST_F(LevelFileTest, EntityDataItsClassDoesNotWriteGoesBackAfterWhatItWrites)
{
    struct Case
    {
        const char* what;
        const char* record;
        const char* note; // null: as read
        const char* saved;
    };
    const Case cases[] = {
        {"a class that reads the head, unchanged", "records/terse.dbr", nullptr, "notethe rest"},
        {"a class that reads the head, changed", "records/terse.dbr", "NOTE", "NOTEthe rest"},
        {"a class that takes it all, unchanged", "records/note.dbr", nullptr, "notethe rest"},
        {"a class that takes it all, changed", "records/note.dbr", "another", "another"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Used both as the record name and for the length word in front of it, so the single-name
        // table fits either record.
        const std::string name = c.record;
        const std::string image = LevelImage()
                                      .Chunk(5, test::Words({1, uint32_t(name.size())}) + name +
                                                    test::Words({1}) + NameIndexRecord(0, 1))
                                      .Chunk(20, test::Words({0, 12}) + "notethe rest")
                                      .bytes;
        Level* level = LoadImage(image);
        ASSERT_TRUE(loaded);
        ASSERT_EQ(Entities(level).size(), 1u);
        // A null note leaves the entity as the load made it, which tests the path where nothing
        // changed between load and save.
        if (c.note != nullptr)
        {
            Entities(level)[0]->note = c.note;
        }
        BinaryWriter saved(1024);
        ASSERT_TRUE(level->Save(saved, false));
        const std::string expected = c.saved;
        // One data record for entity 0, its length and its bytes. "NOTEthe rest" is still 12 long,
        // while "another" is 7, since nothing was left over to add.
        EXPECT_EQ(ChunkPayload(test::WriterBytes(saved), 20),
                  test::Words({0, uint32_t(expected.size())}) + expected);
        level->Unload(false);
        kit.Flush();
    }
}

// After an unload or a failed load the level is empty or incomplete, and saving it over the file
// it came from would wipe that file. It may still be saved under another name.
TEST_F(LevelFileTest, ALevelThatNoLongerHoldsItsFileIsNotSavedOverIt)
{
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    log.SetFileSystem(&files);
    const std::string whole =
        LevelImage().Chunk(5, EntityChunk(2, NameIndexRecord(0, 4) + NameIndexRecord(1, 6))).bytes;
    // Entities, then an editable ground whose block does not read: the load fails at the ground.
    const std::string failing =
        LevelImage().Chunk(5, EntityChunk(1, NameIndexRecord(0, 4))).Chunk(6, test::Words({0, 5})).bytes;
    enum Action
    {
        kUnloaded,
        kUnloading,
        kLoadFailed,
        kUnloadedAfterItsSave, // saved under another name first: that file is its own too
    };
    struct Case
    {
        const char* what;
        std::string image;
        Action action;
        const char* refusal;
    };
    const Case cases[] = {
        {"an unloaded level", whole, kUnloaded, "no longer holds it (it has been unloaded)"},
        {"a level part way through an unload", whole, kUnloading,
         "no longer holds it (it has been unloaded)"},
        {"a level whose load failed", failing, kLoadFailed,
         "would lose what its load left out (all of it, which did not load)"},
        {"an unloaded level over the file it last wrote", whole, kUnloadedAfterItsSave,
         "no longer holds it (it has been unloaded)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::ofstream(folder / "lv.lvl", std::ios::binary | std::ios::trunc) << c.image;
        log.Clear();
        Level* level = NewLevel();
        EXPECT_EQ(level->Load("lv.lvl", false, false), c.action != kLoadFailed);
        // Spelled in capitals so that the refusal has to recognise the file itself and not just
        // the name the load was given.
        const char* target = "LV.LVL";
        if (c.action == kUnloadedAfterItsSave)
        {
            // The level must create this file itself, so that the file counts as the one it wrote
            // and not as one it would have to weigh.
            std::filesystem::remove(folder / "written.lvl");
            ASSERT_TRUE(level->Save("written.lvl", false));
            target = "WRITTEN.LVL";
        }
        const std::string before =
            test::ReadFile(folder / (c.action == kUnloadedAfterItsSave ? "written.lvl" : "lv.lvl"));
        if (c.action == kUnloaded || c.action == kUnloadedAfterItsSave)
        {
            level->Unload(false);
        }
        else if (c.action == kUnloading)
        {
            // Passing true unloads in stages, and false as the answer means that there is more to
            // do. The level already has no entities at this point, so it must count as unloaded.
            EXPECT_FALSE(level->Unload(true)) << "the first stage takes the entities";
            EXPECT_EQ(level->GetNumEntities(), 0);
        }
        EXPECT_FALSE(level->Save(target, false));
        EXPECT_TRUE(log.Logged(c.refusal));
        EXPECT_EQ(test::ReadFile(folder / "lv.lvl"), c.image);
        EXPECT_EQ(test::ReadFile(folder / (c.action == kUnloadedAfterItsSave ? "written.lvl" : "lv.lvl")),
                  before);
        // Under another name what it holds is saved.
        EXPECT_TRUE(level->Save("other.lvl", false));
        level->Unload(false);
        kit.Flush();
    }
    log.SetFileSystem(nullptr);
}

// Each case has a part that the level does not use or understand. It must come back out of a save
// unchanged, and saving the result once more must give the same file.
TEST_F(LevelFileTest, ChunksTheReaderPassesOverAreWrittenBackAsTheyCame)
{
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    log.SetFileSystem(&files);
    const std::string entities = EntityChunk(1, NameIndexRecord(0, 1));
    // A grid of a system the data lack, so that no cell gets a portal: its portal record, and a
    // chunk of a kind the grid's reader does not know.
    const std::string portal = test::Words({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1, 0, 1});
    const std::string portalGrid = test::Words({1}) + OldGridBlock(2, 1, 2) + test::Words({2, 64, 1}) +
                                   portal + test::Words({9, 17}) + "a newer grid part";
    struct Case
    {
        const char* what;
        std::string image;
        uint32_t chunk;         // the chunk the save keeps
        std::string payload;    // as the file held it
        const char* navigation; // the blob the level uses; null: none
    };
    const Case cases[] = {
        {"a chunk of an identifier no reader knows",
         LevelImage().Chunk(5, entities).Chunk(99, "another tool's bytes").bytes, 99, "another tool's bytes",
         nullptr},
        {"a second navigation chunk",
         LevelImage().Chunk(5, entities).Chunk(28, "first").Chunk(28, "second").bytes, 28, "first", "first"},
        {"a ground of a kind no reader knows",
         LevelImage().Chunk(5, entities).Chunk(6, test::Words({7}) + "a newer ground").bytes, 6,
         test::Words({7}) + "a newer ground", nullptr},
        {"a ground too short for its kind", LevelImage().Chunk(5, entities).Chunk(6, "abc").bytes, 6, "abc",
         nullptr},
        {"a grid's portal records and chunks its reader passes over",
         LevelImage().Chunk(5, entities).Chunk(6, portalGrid).bytes, 6, portalGrid, nullptr},
        {"entity data its class reads only part of",
         LevelImage()
             .Chunk(5, test::Words({1, 17}) + "records/terse.dbr" + test::Words({1}) + NameIndexRecord(0, 1))
             .Chunk(20, test::Words({0, 24}) + "notea newer class's data")
             .bytes,
         20, test::Words({0, 24}) + "notea newer class's data", nullptr},
        {"water, where there is no render device to hold it",
         LevelImage().Chunk(5, entities).Chunk(9, "the water of the level").bytes, 9,
         "the water of the level", nullptr},
        {"the impassable data of an old file",
         LevelImage()
             .Chunk(5, entities)
             .Chunk(3, ImpassableBlock(2, 2, std::string("\x01\0\0\x01", 4)))
             .bytes,
         3, ImpassableBlock(2, 2, std::string("\x01\0\0\x01", 4)), nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::ofstream(folder / "kept.lvl", std::ios::binary | std::ios::trunc) << c.image;
        Level* level = NewLevel();
        ASSERT_TRUE(level->Load("kept.lvl", false, false));
        if (c.navigation != nullptr)
        {
            // The length is checked with an ASSERT first, because the comparison after it reads
            // that many bytes.
            ASSERT_EQ(level->GetNavigationDataSize(), std::strlen(c.navigation));
            EXPECT_EQ(std::memcmp(level->GetNavigationData(), c.navigation, std::strlen(c.navigation)), 0);
        }
        ASSERT_TRUE(level->Save("kept.lvl", false));
        const std::string saved = test::ReadFile(folder / "kept.lvl");
        // For the navigation case this looks at the first of the two chunks, as ChunkPayload stops
        // at the first match; the second is looked for on its own below.
        EXPECT_EQ(ChunkPayload(saved, c.chunk), c.payload);
        if (c.chunk == 28)
        {
            // The second goes back behind the first, which its reader takes.
            const std::string second = test::Words({28, 6}) + "second";
            // Searches for the whole framed chunk and not for its text, and the order matters: a
            // reader uses the first blob, so swapping them would change the level.
            EXPECT_GT(saved.find(second), saved.find(test::Words({28, 5}) + "first"));
            EXPECT_NE(saved.find(second), std::string::npos);
        }
        level->Unload(false);
        kit.Flush();
        Level* again = NewLevel();
        ASSERT_TRUE(again->Load("kept.lvl", false, false));
        EXPECT_EQ(Entities(again).size(), 1u);
        ASSERT_TRUE(again->Save("kept.lvl", false));
        // Compared with the first save and not with the image, since a save may add chunks that
        // the hand-made image did not have.
        EXPECT_EQ(test::ReadFile(folder / "kept.lvl"), saved);
        again->Unload(false);
        kit.Flush();
    }
    log.SetFileSystem(nullptr);
}

// Goes through grid blocks by what a save would do to them: the same bytes, the same values in
// today's form, or a loss. All of them load with a grid, so the difference shows only when the
// level is saved.
TEST_F(LevelFileTest, AGridIsSavedOverItsFileOnlyWhenItWritesBackAllItsBlockHeld)
{
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    log.SetFileSystem(&files);
    // Frames a part inside the grid's block, which uses the same identifier and length words as
    // the level's own chunks.
    const auto chunk = [](uint32_t id, const std::string& payload) {
        return test::Words({id, uint32_t(payload.size())}) + payload;
    };
    // A 2 x 1 x 2 grid: its system's name and size, 5 x 1 x 5 lattice values, each cell's
    // feature and turn, then (from version 3) each cell's variation.
    const std::string system = "records/default/defaultgridsystem.dbr";
    std::string lattice(25, '\0');
    // In rows of 5, index 6 is (1, 1) and index 12 is (2, 2), so the two marks land in the same
    // places whichever axis runs first.
    lattice[6] = 1;
    lattice[12] = 2;
    // Four cells with two bytes each. The first cell has feature 2 with turn 1, and the rest are
    // empty.
    const std::string oldBody = test::Words({uint32_t(system.size())}) + system + test::Words({2, 1, 2}) +
                                lattice + std::string("\x02\x01\0\0\0\0\0\0", 8);
    // One word for each cell, with 1 in the first and 3 in the last, so a variation lost or
    // shifted by the save would change the block.
    const std::string body = oldBody + test::Words({1, 0, 0, 3});
    // A portal record: portal id, connected portal id, connected region id, cell.
    const auto record = [](uint32_t x, uint32_t y, uint32_t z) {
        return test::Words({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, x, y, z});
    };
    // A random grid's block has no inner chunks: a version word, the name behind its length and
    // the size 3 x 2 x 2.
    const std::string random = test::Words({1, uint32_t(system.size())}) + system + test::Words({3, 2, 2});
    enum Expect
    {
        kSameBytes, // saved over, the ground chunk as it was
        kSaved,     // saved over in today's form, every value kept
        kRefused,   // not saved over: the file as it was
    };
    struct Case
    {
        const char* what;
        uint32_t kind; // 1 grid, 3 random grid
        std::string block;
        Expect expect;
    };
    const Case cases[] = {
        // What the engine wrote, and blocks it writes back whole
        {"a grid as the engine writes it", 1, test::Words({3}) + chunk(1, body), kSameBytes},
        {"a grid of the first version", 1, test::Words({1}) + oldBody, kSaved},
        {"a grid of the second version", 1, test::Words({2}) + chunk(1, oldBody), kSaved},
        {"a chunk of a kind the reader does not know", 1,
         test::Words({3}) + chunk(1, body) + chunk(9, "a newer grid part"), kSameBytes},
        {"portal records of cells without a portal", 1,
         test::Words({3}) + chunk(1, body) + chunk(2, test::Words({2}) + record(1, 0, 1) + record(1, 0, 1)),
         kSameBytes},
        {"a portal record of a cell outside the grid", 1,
         test::Words({3}) + chunk(1, body) + chunk(2, test::Words({2}) + record(0, 0, 0) + record(5, 0, 0)),
         kSameBytes},
        {"a random grid as the engine writes it", 3, random, kSameBytes},
        // Bytes the reader passes over that a save would not write back
        {"bytes past the lattice in its chunk", 1, test::Words({3}) + chunk(1, body + "more"), kRefused},
        {"bytes past the portal records in their chunk", 1,
         test::Words({3}) + chunk(1, body) + chunk(2, test::Words({1}) + record(1, 0, 1) + "more"), kRefused},
        {"bytes past the lattice of the first version", 1, test::Words({1}) + oldBody + "more", kRefused},
        {"a grid of a later version", 1, test::Words({4}) + chunk(1, body), kRefused},
        {"a lattice a later lattice chunk replaces", 1, test::Words({3}) + chunk(1, body) + chunk(1, body),
         kRefused},
        {"portal records a later portal chunk replaces", 1,
         test::Words({3}) + chunk(1, body) + chunk(2, test::Words({1}) + record(1, 0, 1)) +
             chunk(2, test::Words({1}) + record(0, 0, 0)),
         kRefused},
        {"a system name longer than its chunk", 1,
         test::Words({3}) + chunk(1, test::Words({0x7FFFFFFF, 0, 0, 0})), kRefused},
        {"bytes past a random grid's size", 3, random + "more", kRefused},
        {"a random grid's name longer than its block", 3, test::Words({1, 0x7FFFFFFF, 3, 2, 2}), kRefused},
    };
    // Reads the grid's values by saving it, which puts an old form and today's on the same footing
    // for the comparison at the end.
    const auto gridBlock = [](const Level* level)
    {
        BinaryWriter writer;
        level->GetGrid()->Save(writer);
        return test::WriterBytes(writer);
    };
    const std::string path = folder / "grid.lvl";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string image = LevelImage()
                                      .Chunk(5, EntityChunk(1, NameIndexRecord(0, 1)))
                                      .Chunk(6, test::Words({c.kind}) + c.block)
                                      .bytes;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << image;
        Level* level = NewLevel();
        ASSERT_TRUE(level->Load("grid.lvl", false, false));
        ASSERT_NE(level->GetGrid(), nullptr) << "the grid reads, as it did";
        // Taken before the level is saved and unloaded, so it shows the grid as the load made it.
        const std::string held = gridBlock(level);
        log.Clear();
        const bool saved = level->Save("grid.lvl", false);
        const std::string after = test::ReadFile(path);
        level->Unload(false);
        kit.Flush();
        if (c.expect == kRefused)
        {
            EXPECT_FALSE(saved);
            EXPECT_TRUE(log.Logged("would lose what its load left out (")) << "a line names the refusal";
            EXPECT_EQ(after, image) << "the file is left as it was";
            // The level is already unloaded here, so the next case can start at once.
            continue;
        }
        ASSERT_TRUE(saved);
        if (c.expect == kSameBytes)
        {
            EXPECT_EQ(ChunkPayload(after, 6), ChunkPayload(image, 6)) << "the ground as the file held it";
        }
        Level* again = NewLevel();
        ASSERT_TRUE(again->Load("grid.lvl", false, false));
        ASSERT_NE(again->GetGrid(), nullptr);
        // For the old forms this is the real check: the ground chunk's bytes change with the save,
        // but the values read from it must not.
        EXPECT_EQ(gridBlock(again), held) << "the grid came back as it was read";
        again->Unload(false);
        kit.Flush();
    }
    log.SetFileSystem(nullptr);
}

// The file that is read and the file that is written differ when an archive comes before the
// folder. The save has to weigh the folder's file as one it did not read, and must still remember
// what the load from the archive left out.
TEST_F(LevelFileTest, ALevelReadFromAnArchiveWeighsTheFolderFileItsSaveWouldReplace)
{
    // The archive comes first: its copy of levels/a.lvl is the one read, the folder's the one a
    // save writes.
    const std::filesystem::path archive = std::filesystem::path(folder.Path()) / "levels.arc";
    const std::filesystem::path inFolder = std::filesystem::path(folder.Path()) / "levels" / "a.lvl";
    std::filesystem::create_directories(inFolder.parent_path());
    const std::string one = LevelImage().Chunk(5, EntityChunk(1, NameIndexRecord(0, 1))).bytes;
    const std::string two =
        LevelImage().Chunk(5, EntityChunk(2, NameIndexRecord(0, 1) + NameIndexRecord(1, 2))).bytes;
    const std::string oneAndAChunk =
        LevelImage().Chunk(5, EntityChunk(1, NameIndexRecord(0, 1))).Chunk(99, "another tool's bytes").bytes;
    const std::string cutShort = one + "abc";
    struct Case
    {
        const char* what;
        std::string read;   // the archive's copy
        std::string folder; // the folder's; empty: none
        bool saves;
        const char* logged; // the refusal's line
    };
    const Case cases[] = {
        // A save that replaces nothing the world would miss
        {"nothing in the folder", one, "", true, nullptr},
        {"the archive's level in the folder", one, one, true, nullptr},
        {"fewer entities in the folder", two, one, true, nullptr},
        // A folder file the load never read
        {"more entities in the folder", one, two, false, "which it did not read, would lose what it holds"},
        {"a chunk in the folder the archive's copy lacks", one, oneAndAChunk, false,
         "which it did not read, would lose what it holds"},
        // A load from the archive that left something out
        {"an archive copy cut short, nothing in the folder", cutShort, "", false,
         "would lose what its load left out"},
        {"an archive copy cut short, the whole level in the folder", cutShort, one, false,
         "would lose what its load left out"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ArchiveWriter writer;
        // The archive is levels.arc and the file in it a.lvl, which together make the name
        // levels/a.lvl that the load asks for.
        writer.AddFile("a.lvl", c.read);
        ASSERT_TRUE(writer.WriteFile(archive.string()));
        std::filesystem::remove(inFolder);
        if (!c.folder.empty())
        {
            std::ofstream(inFolder, std::ios::binary) << c.folder;
        }
        // Made anew for every case, because the archive has just been written again and the
        // folder's file may have come or gone.
        FileSystem files;
        // Sources are searched in the order they are added, so this has to stay ahead of the
        // folder for its copy to be the one read.
        ASSERT_TRUE(files.AddSourceArchive(FileSystem::kPartitionMain, archive.string(), nullptr, false));
        ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
        log.SetFileSystem(&files);
        Level* level = NewLevel();
        ASSERT_TRUE(level->Load("levels/a.lvl", false, false));
        log.Clear();
        EXPECT_EQ(level->Save("levels/a.lvl", false), c.saves);
        if (c.saves)
        {
            EXPECT_TRUE(std::filesystem::exists(inFolder));
        }
        else
        {
            EXPECT_TRUE(log.Logged(c.logged));
            if (c.folder.empty())
            {
                EXPECT_FALSE(std::filesystem::exists(inFolder));
            }
            else
            {
                EXPECT_EQ(test::ReadFile(inFolder), c.folder) << "the folder's file is left as it was";
            }
        }
        level->Unload(false);
        kit.Flush();
        log.SetFileSystem(nullptr);
    }
}
// A level remembers what its file was when it last read or wrote it. If the file differs at the
// next save, the level weighs it as a stranger's, and refuses even a change that costs no chunk or
// entity, because the save would undo another writer's work.
TEST_F(LevelFileTest, ALevelFileAnotherWroteSinceTheLoadOrTheSaveIsWeighedBeforeItIsReplaced)
{
    const std::filesystem::path file = std::filesystem::path(folder.Path()) / "held.lvl";
    const std::string one = LevelImage().Chunk(5, EntityChunk(1, NameIndexRecord(0, 1))).bytes;
    const std::string two =
        LevelImage().Chunk(5, EntityChunk(2, NameIndexRecord(0, 1) + NameIndexRecord(1, 2))).bytes;
    const std::string oneAndAChunk =
        LevelImage().Chunk(5, EntityChunk(1, NameIndexRecord(0, 1))).Chunk(99, "another tool's bytes").bytes;
    // The level's sector layers, as read and as another tool painted them.
    const std::string painted =
        LevelImage()
            .Chunk(5, EntityChunk(1, NameIndexRecord(0, 1)))
            .Chunk(23, test::Words({1, 1, 1}) + "\x07" + test::Words({1, 2, 3, 4, 1, 1}) + "\x07")
            .bytes;
    const std::string repainted =
        LevelImage()
            .Chunk(5, EntityChunk(1, NameIndexRecord(0, 1)))
            .Chunk(23, test::Words({1, 1, 1}) + "\x07" + test::Words({1, 2, 3, 4, 1, 1}) + "\x05")
            .bytes;
    // Cases use this pointer itself as their refusal, and the loop below tells this kind of
    // refusal from the others by comparing pointers. A copy of the text in a case would not be
    // recognised.
    const char* const changed = "was changed by another writer since this level read or wrote it";
    enum When
    {
        kSinceTheLoad,     // written over between the load and the first save
        kAfterOwnSave,     // after the level's own save
        kAtOwnSavesRename, // the instant after that save's rename, before it returns
    };
    struct Case
    {
        const char* what;
        std::string read; // the file the load reads
        When when;
        std::optional<std::string> other; // what another writer puts there; none: untouched
        const char* refusal;              // null: saved
    };
    const Case cases[] = {
        // Another tool's write holds what the level does not
        {"more entities since the load", one, kSinceTheLoad, two, "(2 entities, where the level has 1)"},
        {"more entities since the level's own save", one, kAfterOwnSave, two,
         "(2 entities, where the level has 1)"},
        {"a chunk since the load", one, kSinceTheLoad, oneAndAChunk, "(chunks the level does not hold)"},
        // The file the path names once the save returns is not the one it wrote.
        {"more entities as the level's own save renamed its file", one, kAtOwnSavesRename, two,
         "(2 entities, where the level has 1)"},
        {"a chunk as the level's own save renamed its file", one, kAtOwnSavesRename, oneAndAChunk,
         "(chunks the level does not hold)"},
        // Nothing the level lacks
        {"untouched", one, kSinceTheLoad, std::nullopt, nullptr},
        {"the same bytes written again", one, kSinceTheLoad, one, nullptr},
        // Another tool's change of what the level holds too, which the save would undo
        {"fewer entities since the load", two, kSinceTheLoad, one, changed},
        {"fewer entities as the level's own save renamed its file", two, kAtOwnSavesRename, one, changed},
        {"a chunk's bytes changed since the load", painted, kSinceTheLoad, repainted, changed},
        {"a chunk's bytes changed after the level's own save", painted, kAfterOwnSave, repainted, changed},
        {"a chunk's bytes changed as the level's own save renamed its file", painted, kAtOwnSavesRename,
         repainted, changed},
        {"the same bytes written again after the level's own save", one, kAfterOwnSave, one, nullptr},
    };
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    log.SetFileSystem(&files);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.read;
        Level* level = NewLevel();
        ASSERT_TRUE(level->Load("held.lvl", false, false));
        if (c.when == kAtOwnSavesRename)
        {
            // Has to be in place before the save it acts on; the other writer's bytes then land
            // right after that save's rename. The optional must hold a value here, as value()
            // throws if it does not.
            const test::InterjectedRename another(file, c.other.value());
            // The save itself succeeds, as its rename went through. What landed on top of it is
            // for the next save to find.
            ASSERT_TRUE(level->Save("held.lvl", false));
            ASSERT_TRUE(another.Landed());
        }
        else if (c.when == kAfterOwnSave)
        {
            ASSERT_TRUE(level->Save("held.lvl", false));
        }
        if (c.other && c.when != kAtOwnSavesRename)
        {
            std::ofstream(file, std::ios::binary | std::ios::trunc) << *c.other;
        }
        // Read after the other writer is done, so this is what a refused save has to leave in
        // place.
        const std::string before = test::ReadFile(file);
        log.Clear();
        EXPECT_EQ(level->Save("held.lvl", false), c.refusal == nullptr);
        if (c.refusal == changed)
        {
            EXPECT_TRUE(log.Logged(std::string("'held.lvl' ") + changed));
            EXPECT_EQ(test::ReadFile(file), before) << "the file is left as it was";
        }
        else if (c.refusal != nullptr)
        {
            EXPECT_TRUE(
                log.Logged(std::string("which it did not read, would lose what it holds ") + c.refusal));
            EXPECT_EQ(test::ReadFile(file), before) << "the file is left as it was";
        }
        else
        {
            // The copy from an earlier case belongs to another level, and this one would have to
            // weigh it before replacing it.
            std::filesystem::remove(std::filesystem::path(folder.Path()) / "copy.lvl");
            ASSERT_TRUE(level->Save("copy.lvl", false));
            // The copy is the level's full output, so equal files mean that the save wrote the
            // level and not just that it returned true.
            EXPECT_EQ(test::ReadFile(file), test::ReadFile(std::filesystem::path(folder.Path()) / "copy.lvl"))
                << "the file holds the level";
        }
        level->Unload(false);
        kit.Flush();
    }
    log.SetFileSystem(nullptr);
}

// Two saves of one file at once: the second waits for the first's replacement, then weighs what
// it left. Neither loses what the other wrote, and neither is refused for the other's save alone.
TEST_F(LevelFileTest, TwoSavesOfOneFileAtOnceLoseNothingTheOtherWrote)
{
    const std::filesystem::path file = std::filesystem::path(folder.Path()) / "lv.lvl";
    const std::string one = LevelImage().Chunk(5, EntityChunk(1, NameIndexRecord(0, 1))).bytes;
    const std::string oneAndAChunk =
        LevelImage().Chunk(5, EntityChunk(1, NameIndexRecord(0, 1))).Chunk(99, "another tool's bytes").bytes;
    struct Case
    {
        const char* what;
        bool chunkHeld;  // whether the save held at its rename is the one of the level holding the chunk
        bool plainSaved; // what the save of the level without the chunk returns
    };
    const Case cases[] = {
        // The plain level's save waits, then finds the chunk it does not hold.
        {"the level with the chunk saves first", true, false},
        // The chunk's level waits, then finds nothing it lacks.
        {"the plain level saves first", false, true},
    };
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    log.SetFileSystem(&files);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The chunk's level is read from a file of its own, so to that level the shared file is
        // one it did not read.
        std::ofstream(std::filesystem::path(folder.Path()) / "with.lvl", std::ios::binary | std::ios::trunc)
            << oneAndAChunk;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << one;
        Level* chunked = NewLevel();
        ASSERT_TRUE(chunked->Load("with.lvl", false, false));
        Level* plain = NewLevel();
        ASSERT_TRUE(plain->Load("lv.lvl", false, false));
        // The first save is the one that will be held at its rename while the second starts.
        Level* first = c.chunkHeld ? chunked : plain;
        Level* second = c.chunkHeld ? plain : chunked;
        // Each flag is written by one thread and read only after that thread was joined, so
        // neither needs to be atomic.
        bool firstSaved = false;
        bool secondSaved = false;
        {
            test::HeldRename held(file);
            std::thread firstSave([&] { firstSaved = first->Save("lv.lvl", false); });
            const bool reached = held.WaitReached(60000);
            // An EXPECT and not an ASSERT: returning from here with a thread still joinable would
            // end the whole program.
            EXPECT_TRUE(reached) << "the first save never reached its rename";
            Event secondDone;
            std::thread secondSave(
                [&]
                {
                    secondSaved = second->Save("lv.lvl", false);
                    secondDone.SetSignaled();
                });
            // Time for a second save that does not wait to land inside the first; one that waits
            // goes on once the first is let go.
            secondDone.Wait(500);
            // Has to come before the joins, as the first save stays at its rename until it is let
            // go.
            held.Let();
            firstSave.join();
            secondSave.join();
        }
        EXPECT_TRUE(c.chunkHeld ? firstSaved : secondSaved) << "the save of the level with the chunk";
        EXPECT_EQ(c.chunkHeld ? secondSaved : firstSaved, c.plainSaved) << "the save of the plain level";
        // The chunk must be in the file in both orders: either its level saved last, or the plain
        // level's save was refused when it found the chunk there.
        EXPECT_NE(test::ReadFile(file).find("another tool's bytes"), std::string::npos)
            << "the chunk one save wrote is gone";
        chunked->Unload(false);
        plain->Unload(false);
        kit.Flush();
    }
    log.SetFileSystem(nullptr);
}

// A level file kept elsewhere in the folder behind a link is replaced where it lies, the link kept;
// one behind a link out of the folder is refused as the source refuses every use of such a name.
TEST_F(LevelFileTest, ALevelSavedThroughALinkReplacesTheFileTheLinkNames)
{
    const std::filesystem::path root = folder.Path();
    test::ScratchFolder outside("engine-levellink-outside");
    const std::string one = LevelImage().Chunk(5, EntityChunk(1, NameIndexRecord(0, 1))).bytes;
    std::filesystem::create_directory(root / "sub");
    std::ofstream(root / "sub/real.lvl", std::ios::binary) << one;
    // A relative target is taken from the folder the link lies in, so this one stays inside the
    // source. The second link further down is given a path outside it.
    std::filesystem::create_symlink("sub/real.lvl", root / "lv.lvl");
    std::ofstream(outside / "real.lvl", std::ios::binary) << "the user's bytes";
    std::filesystem::create_symlink(outside / "real.lvl", root / "out.lvl");
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    log.SetFileSystem(&files);

    Level* level = NewLevel();
    ASSERT_TRUE(level->Load("lv.lvl", false, false));
    ASSERT_EQ(level->GetNumEntities(), 1);
    log.Clear();
    EXPECT_TRUE(level->Save("lv.lvl", false));
    // A save that renamed its new file onto the link's own name would have turned the link into a
    // plain file and left the real one old.
    EXPECT_TRUE(std::filesystem::is_symlink(root / "lv.lvl"));
    EXPECT_EQ(test::ReadFile(root / "sub/real.lvl.bak"), one) << "the backup lies beside the file";
    ASSERT_TRUE(level->Save("copy.lvl", false));
    // Saved under a plain name as well, to have the level's output without a link in the way.
    EXPECT_EQ(test::ReadFile(root / "sub/real.lvl"), test::ReadFile(root / "copy.lvl"));
    level->Unload(false);
    kit.Flush();
    Level* again = NewLevel();
    ASSERT_TRUE(again->Load("lv.lvl", false, false));
    EXPECT_EQ(again->GetNumEntities(), 1);

    log.Clear();
    // The level itself is whole and could be saved; it is the name that is refused, and both the
    // link and the file behind it stay as they were.
    EXPECT_FALSE(again->Save("out.lvl", false));
    EXPECT_TRUE(log.Logged("a link out of the folder"));
    EXPECT_EQ(test::ReadFile(outside / "real.lvl"), "the user's bytes");
    EXPECT_TRUE(std::filesystem::is_symlink(root / "out.lvl"));
    again->Unload(false);
    kit.Flush();
    log.SetFileSystem(nullptr);
}

TEST_F(LevelFileTest, ALevelSavedWhereAFolderIsLeavesTheFolder)
{
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    log.SetFileSystem(&files);
    // The folder has another one inside, so it is not empty, and losing it would show in the check
    // at the end.
    std::filesystem::create_directories(std::filesystem::path(folder.Path()) / "taken.lvl" / "inside");
    Level* level = NewLevel();
    level->NewSpace(Vec2(32.0f, 32.0f));
    Place(level, "records/note.dbr", Vec3(1, 0, 0));
    log.Clear();
    EXPECT_FALSE(level->Save("taken.lvl", false));
    EXPECT_TRUE(log.Logged("could not write 'taken.lvl'"));
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(folder.Path()) / "taken.lvl" / "inside"));
    level->Unload(false);
    kit.Flush();
    log.SetFileSystem(nullptr);
}

TEST_F(LevelFileTest, ALevelFileLongerThanAFileLengthIsNeitherReadNorSavedOver)
{
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    log.SetFileSystem(&files);
    Level* made = NewLevel();
    made->NewSpace(Vec2(32.0f, 32.0f));
    Place(made, "records/note.dbr", Vec3(1, 0, 0));
    ASSERT_TRUE(made->Save("huge.lvl", false));
    made->Unload(false);
    kit.Flush();
    const std::string image = test::ReadFile(folder / "huge.lvl");
    // The image at the start of a file just past 4 GiB: its length cut to 32 bits reads as it.
    const uint64_t size = (uint64_t(1) << 32) + image.size();
    if (!test::MakeSparseFile(folder / "huge.lvl", image, size))
    {
        // GTEST_SKIP returns from the test, so the file system pointer has to be cleared before
        // it.
        log.SetFileSystem(nullptr);
        GTEST_SKIP() << "the file system here cannot make a sparse file";
    }
    log.Clear();
    Level* level = NewLevel();
    EXPECT_FALSE(level->Load("huge.lvl", false, false));
    EXPECT_TRUE(log.Logged("huge.lvl is " + std::to_string(size) + " bytes"));
    // The load failed, but the name still leads to a file the level knows nothing about, so the
    // save must not replace it. Its size afterwards and the lack of a backup show that it was not
    // touched.
    EXPECT_FALSE(level->Save("huge.lvl", false));
    EXPECT_EQ(std::filesystem::file_size(folder / "huge.lvl"), size);
    EXPECT_FALSE(std::filesystem::exists(folder / "huge.lvl.bak"));
    log.SetFileSystem(nullptr);
}

// Opening a pipe to read it waits until somebody opens it for writing, which nobody does here. The
// save has to notice what kind of file it is before it tries to weigh its bytes, or the test would
// hang.
TEST_F(LevelFileTest, APipeAtTheLevelsNameIsRefusedWithoutWaitingOnIt)
{
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    log.SetFileSystem(&files);
    ASSERT_EQ(mkfifo((folder / "pipe.lvl").c_str(), 0600), 0);
    Level* level = NewLevel();
    level->NewSpace(Vec2(32.0f, 32.0f));
    log.Clear();
    EXPECT_FALSE(level->Save("pipe.lvl", false));
    EXPECT_TRUE(
        log.Logged("saving over 'pipe.lvl', which it did not read, would lose what it holds (bytes that "
                   "cannot be read)"));
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "pipe.lvl"));
    log.SetFileSystem(nullptr);
}

// One level loads two files in a row with no unload between them. Whatever the first gave it, the
// grid ground, the navigation data and the entity, must be gone, or the save over the second file
// would write it there.
TEST_F(LevelFileTest, ALevelReadAgainHoldsOnlyTheFileItReadLast)
{
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    log.SetFileSystem(&files);
    const auto navigation = [](const Level* level)
    {
        return std::string(reinterpret_cast<const char*>(level->GetNavigationData()),
                           level->GetNavigationDataSize());
    };
    // An underground level with one entity, and a space with two: neither has what the other does.
    Level* a = NewLevel();
    a->NewGrid(3, 2, 2, kGridTypeRegion);
    a->SetNavigationData("NAV-OF-A", 8);
    Place(a, "records/note.dbr", Vec3(1, 0, 0));
    ASSERT_TRUE(a->Save("a.lvl", false));
    a->Unload(false);
    Level* b = NewLevel();
    b->NewSpace(Vec2(32.0f, 32.0f));
    b->SetNavigationData("NAV-OF-B", 8);
    Place(b, "records/note.dbr", Vec3(2, 0, 0));
    Place(b, "records/note.dbr", Vec3(3, 0, 0));
    ASSERT_TRUE(b->Save("b.lvl", false));
    b->Unload(false);
    kit.Flush();
    // What b.lvl is once a level that read only it saved over it.
    Level* fresh = NewLevel();
    ASSERT_TRUE(fresh->Load("b.lvl", false, false));
    ASSERT_TRUE(fresh->Save("b.lvl", false));
    fresh->Unload(false);
    kit.Flush();
    const std::string fileB = test::ReadFile(folder / "b.lvl");

    Level* reused = NewLevel();
    ASSERT_TRUE(reused->Load("a.lvl", false, false));
    ASSERT_TRUE(reused->IsUnderground());
    // Called on a level that is already loaded, which is the step this test is about.
    ASSERT_TRUE(reused->Load("b.lvl", false, false));
    EXPECT_EQ(navigation(reused), "NAV-OF-B");
    EXPECT_FALSE(reused->IsUnderground());
    EXPECT_EQ(Entities(reused).size(), 2u);
    // What a load left out is kept with the level and stops its saves, so a leftover from the
    // first file would block the save below.
    EXPECT_TRUE(reused->GetLeftOut().what.empty());
    ASSERT_TRUE(reused->Save("b.lvl", false));
    EXPECT_EQ(test::ReadFile(folder / "b.lvl"), fileB);
    reused->Unload(false);
    kit.Flush();

    Level* again = NewLevel();
    ASSERT_TRUE(again->Load("b.lvl", false, false));
    EXPECT_EQ(navigation(again), "NAV-OF-B");
    EXPECT_EQ(Entities(again).size(), 2u);
    again->Unload(false);
    kit.Flush();
    log.SetFileSystem(nullptr);
}

// An old impassable block has cells of its own beside the terrain's flags. A save brings the cells
// the ground covers up to date and leaves the rest of the block as it came.
TEST_F(LevelFileTest, OldImpassableDataGoesBackWithTheGroundsFlagsInItsCells)
{
    // A ground of 2 x 2 cells.
    Level* made = NewLevel();
    made->NewTerrain(2, 2);
    BinaryWriter writer(1024);
    ASSERT_TRUE(made->Save(writer, false));
    const std::string ground = test::WriterBytes(writer);
    made->Unload(false);
    // The length has to be given, since the second and third of the four bytes are zero.
    const std::string diagonal("\x01\0\0\x01", 4);
    struct Case
    {
        const char* what;
        std::string block;
        int passableX, passableZ; // the cell made passable after the load; -1: none
        std::string saved;        // the block the save writes
    };
    // In the wider block the cells are 1 0 1 over 0 1 1, and clearing (0, 0) changes the first
    // byte alone; the third column lies outside the ground and stays. The block without a grid
    // gets a 2 x 2 one once a flag changes, with 0 at index 1 for the cell (1, 0).
    const Case cases[] = {
        {"a block of the ground's size, unchanged", ImpassableBlock(2, 2, diagonal), -1, -1,
         ImpassableBlock(2, 2, diagonal)},
        {"a block of the ground's size, a cell made passable", ImpassableBlock(2, 2, diagonal), 1, 1,
         ImpassableBlock(2, 2, std::string("\x01\0\0\0", 4))},
        {"a block wider than the ground", ImpassableBlock(3, 2, std::string("\x01\0\x01\0\x01\x01", 6)), 0, 0,
         ImpassableBlock(3, 2, std::string("\0\0\x01\0\x01\x01", 6))},
        {"a block without a grid, unchanged", ImpassableBlock(0, 0, ""), -1, -1, ImpassableBlock(0, 0, "")},
        {"a block without a grid, a cell made passable", ImpassableBlock(0, 0, ""), 1, 0,
         ImpassableBlock(2, 2, std::string("\x01\0\x01\x01", 4))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Level* level = LoadImage(ground + test::Words({3, uint32_t(c.block.size())}) + c.block);
        ASSERT_TRUE(loaded);
        Terrain* terrain = level->GetEditableTerrain();
        ASSERT_NE(terrain, nullptr);
        if (c.passableX >= 0)
        {
            terrain->SetPassable(unsigned(c.passableX), unsigned(c.passableZ), 1);
        }
        // Filled row by row, so cell (x, z) is at z * 2 + x, which is how the loop after the
        // reload looks it up.
        std::vector<bool> flags;
        for (unsigned z = 0; z < 2; ++z)
        {
            for (unsigned x = 0; x < 2; ++x)
            {
                flags.push_back(terrain->IsImpassable(x, z));
            }
        }
        BinaryWriter saved(1024);
        ASSERT_TRUE(level->Save(saved, false));
        const std::string image = test::WriterBytes(saved);
        EXPECT_EQ(ChunkPayload(image, 3), c.saved);
        level->Unload(false);
        // Read back, the ground has the flags it was saved with, and saves the same bytes.
        Level* again = LoadImage(image);
        ASSERT_TRUE(loaded);
        for (unsigned z = 0; z < 2; ++z)
        {
            for (unsigned x = 0; x < 2; ++x)
            {
                EXPECT_EQ(again->GetEditableTerrain()->IsImpassable(x, z), flags[z * 2 + x])
                    << x << ", " << z;
            }
        }
        BinaryWriter resaved(1024);
        ASSERT_TRUE(again->Save(resaved, false));
        // Loading and saving again must not change a byte, although the flags went through the
        // terrain on the way.
        EXPECT_EQ(test::WriterBytes(resaved), image);
        again->Unload(false);
    }
}

// The plainest promise of the file format: a level that was loaded and not touched saves as the
// file it came from, for every ground and in both modes. Anything a load changes in passing would
// show up as a difference between two cycles.
TEST_F(LevelFileTest, LevelsOfEveryGroundSaveOverThemselvesUnchangedInAGameAndInTheEditor)
{
    FileSystem files;
    ASSERT_TRUE(files.AddSource(FileSystem::kPartitionMain, folder.Path(), nullptr, false, false, false));
    log.SetFileSystem(&files);
    struct Case
    {
        const char* what;
        int ground; // 0 space, 1 editor terrain, 2 run-time terrain, 3 grid, 4 random grid
    };
    const Case grounds[] = {
        {"an empty space", 0}, {"an editor terrain", 1}, {"a run-time terrain", 2},
        {"a grid", 3},         {"a random grid", 4},
    };
    for (const bool editor : {false, true})
    {
        for (const Case& c : grounds)
        {
            SCOPED_TRACE(std::string(c.what) + (editor ? ", in the editor" : ", in a game"));
            log.SetEditorMode(editor);
            Level* made = NewLevel();
            switch (c.ground)
            {
            case 0:
                made->NewSpace(Vec2(32.0f, 32.0f));
                break;
            case 1:
            case 2:
                made->NewTerrain(16, 16);
                made->GetEditableTerrain()->SetHeight(3, 4, 2.5f);
                made->GetEditableTerrain()->ProcessDirtyRects();
                // Both terrain cases are made as editor terrains; the form they take in the file
                // is picked by the second argument of the save below.
                break;
            default:
                made->NewGrid(3, 2, 2, c.ground == 3 ? kGridTypeRegion : kGridTypeRandom);
                break;
            }
            Place(made, "records/note.dbr", Vec3(2, 0, 3))->note = "a note";
            Place(made, "records/note.dbr", Vec3(5, 0, 1))->isStatic = true;
            // Each ground's level is a new file: the last one's file holds a level this one never read.
            const std::string path = folder / "own.lvl";
            std::filesystem::remove(path);
            ASSERT_TRUE(made->Save(path.c_str(), c.ground == 2));
            made->Unload(false);
            kit.Flush();
            // A level made in memory stores the box its first load gives it (the tree is then
            // placed from the stored box); from the first save of a loaded level on, every save
            // is the file it read.
            std::string expected;
            // The first cycle only sets the expected bytes, and the three after it have to match
            // them.
            for (int cycle = 0; cycle < 4; ++cycle)
            {
                SCOPED_TRACE(cycle);
                Level* level = NewLevel();
                ASSERT_TRUE(level->Load("own.lvl", false, false));
                EXPECT_EQ(Entities(level).size(), 2u);
                EXPECT_EQ(level->GetTerrain() != nullptr, c.ground == 1 || c.ground == 2);
                EXPECT_EQ(level->GetGrid() != nullptr, c.ground >= 3);
                ASSERT_TRUE(level->Save("own.lvl", false));
                const std::string saved = test::ReadFile(path);
                if (cycle > 0)
                {
                    EXPECT_EQ(saved, expected);
                }
                // Carries each cycle's output into the next, so a slow drift would be caught at
                // the step where it happens.
                expected = saved;
                level->Unload(false);
                kit.Flush();
            }
            log.SetEditorMode(false);
        }
    }
    log.SetFileSystem(nullptr);
}

// Skipping leaves out entities that a saved game will bring back itself. The editor has no saved
// game to bring them back, so there the request has no effect.
TEST_F(LevelFileTest, SkippingSavedStateLeavesOutTheEntitiesTheSavedGameKeeps)
{
    const std::string names =
        test::Words({2, 16}) + "records/note.dbr" + test::Words({17}) + "records/saved.dbr";
    const std::string image =
        LevelImage().Chunk(5, names + test::Words({2}) + NameIndexRecord(0, 1) + NameIndexRecord(1, 2)).bytes;
    struct Case
    {
        const char* what;
        bool editor;
        bool skip;
        size_t entities;
    };
    const Case cases[] = {
        {"single play, skipping", false, true, 1},
        {"single play, keeping", false, false, 2},
        {"the editor keeps everything", true, true, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.SetEditorMode(c.editor);
        // The mode matters during the load and is set back right after it, before any assertion
        // can leave the test.
        Level* level = LoadImage(image, c.skip);
        log.SetEditorMode(false);
        ASSERT_TRUE(loaded);
        const std::vector<NoteEntity*> entities = Entities(level);
        ASSERT_EQ(entities.size(), c.entities);
        EXPECT_STREQ(entities[0]->GetObjectName(), "records/note.dbr");
        EXPECT_EQ(level->GetNumEntities(), int(c.entities));
    }
}

// Sets out how far a broken image is read. A wrong tag, an unsupported version, a cut header or a
// terrain that does not read fails the load; a fault in the chunks or records keeps what came
// before it and logs the truncation.
TEST_F(LevelFileTest, OldDamagedAndCutShortImagesReadAsFarAsTheyGo)
{
    // Used for a record cut short inside its id: 72 bytes are reduced to 60, which leaves the flag
    // word promising four words and only one of them present.
    const uint32_t id[4] = {11, 22, 33, 44};
    // Two whole records, 112 bytes. A count of 3 over them still gives two entities and a
    // truncation line, and a count of -1 gives none.
    const std::string two = NameIndexRecord(0, 1) + NameIndexRecord(1, 2);
    struct Case
    {
        const char* what;
        std::string image;
        bool loads;
        size_t entities;
        bool truncated;
        // Half extent x of the stored box: 10 from the header, 128 by default.
        float boxHalfX;
    };
    const Case cases[] = {
        // tag and version
        {"a wrong tag", "LVX" + LevelImage().bytes.substr(3), false, 0, false, 128},
        {"version 9", LevelImage(9).Chunk(5, EntityChunk(2, two)).bytes, false, 0, false, 128},
        {"only a tag", "LVL", false, 0, false, 128},
        {"a box cut short", LevelImage(15, false).F32(1).bytes, false, 0, true, 128},
        {"version 14 has no box", LevelImage(14).Chunk(5, EntityChunk(2, two)).bytes, true, 2, false, 128},
        {"version 15 carries the box", LevelImage().Chunk(5, EntityChunk(2, two)).bytes, true, 2, false, 10},
        {"no chunk at all", LevelImage().bytes, true, 0, false, 10},
        // chunks
        {"a chunk past the end keeps what came before",
         LevelImage().Chunk(5, EntityChunk(2, two)).Chunk(28, "PTHD", 400).bytes, true, 2, true, 10},
        {"a negative chunk length", LevelImage().Chunk(5, EntityChunk(2, two)).Chunk(9, "", -4).bytes, true,
         2, true, 10},
        {"a chunk header cut short", LevelImage().Chunk(5, EntityChunk(2, two)).U32(9).bytes, true, 2, true,
         10},
        {"an unknown chunk is skipped", LevelImage().Chunk(77, "junk").Chunk(5, EntityChunk(2, two)).bytes,
         true, 2, false, 10},
        // entity records
        {"more records than bytes", LevelImage().Chunk(5, EntityChunk(3, two)).bytes, true, 2, true, 10},
        {"a negative record count", LevelImage().Chunk(5, EntityChunk(-1, two)).bytes, true, 0, true, 10},
        {"a record cut in its id",
         LevelImage()
             .Chunk(5, EntityChunk(2, NameIndexRecord(0, 1) + NameIndexRecord(1, 2, id).substr(0, 60)))
             .bytes,
         true, 1, true, 10},
        {"a name index outside the table",
         LevelImage()
             .Chunk(5, EntityChunk(3, NameIndexRecord(0, 1) + NameIndexRecord(2, 5) + NameIndexRecord(-1, 6)))
             .bytes,
         true, 1, false, 10},
        {"a name table past the chunk", LevelImage().Chunk(5, test::Words({5, 3}) + "abc").bytes, true, 0,
         true, 10},
        // grounds that carry no cells, or no block at all
        {"a grid ground", LevelImage().Chunk(6, test::Words({1, 99})).Chunk(5, EntityChunk(2, two)).bytes,
         true, 2, false, 10},
        {"a random grid ground", LevelImage().Chunk(6, test::Words({3})).Chunk(5, EntityChunk(2, two)).bytes,
         true, 2, false, 10},
        {"a ground without its kind", LevelImage().Chunk(6, "ab").Chunk(5, EntityChunk(2, two)).bytes, true,
         2, false, 10},
        {"a terrain that does not read fails the load", LevelImage().Chunk(6, test::Words({0, 1, 2})).bytes,
         false, 0, false, 10},
        {"version 10 reads the ground as a terrain without a kind",
         LevelImage(10).Chunk(6, test::Words({1})).bytes, false, 0, false, 128},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.Clear();
        Level* level = LoadImage(c.image);
        EXPECT_EQ(loaded, c.loads);
        EXPECT_EQ(Entities(level).size(), c.entities);
        EXPECT_EQ(log.LoggedAnywhere("Level file truncated prematurely"), c.truncated);
        // Read also after failed loads: a terrain that fails has already had its header's box
        // taken, so 10 stays, while a wrong tag leaves the default of 128.
        EXPECT_FLOAT_EQ(level->GetStaticBoundingBox().halfExtents.x, c.boxHalfX);
        EXPECT_EQ(level->IsLoaded(), c.loads);
        if (c.loads)
        {
            EXPECT_TRUE(level->GetSectorLayers().IsInitialized());
        }
        else
        {
            // A failed load must not leave half a ground behind for a caller that goes on using
            // the level.
            EXPECT_EQ(level->GetTerrain(), nullptr);
            EXPECT_EQ(level->GetGrid(), nullptr);
        }
    }
}

// Every block in front of the navigation chunks is one its reader gives up on. A failed reader may
// stop anywhere, so the level has to go on at the end the chunk's length gives, or all that
// follows would be read from the wrong place.
TEST_F(LevelFileTest, BlocksThatFailGoOnAtTheirChunksEnd)
{
    // Water cannot be read yet, so its reader fails at once: the navigation chunk after it
    // must still be found where the water chunk ends.
    const std::string nav1 = "PTHD-first";
    const std::string nav2 = "PTHD-second";
    Level* level = LoadImage(LevelImage()
                                 .Chunk(9, test::Words({0xFFFFFFFF, 12345, 6, 7}))
                                 .Chunk(23, test::Words({2, 0, 0}))
                                 .Chunk(3, test::Words({0xFFFFFFFF}))
                                 .Chunk(28, nav1)
                                 .Chunk(28, nav2)
                                 .Chunk(5, EntityChunk(1, NameIndexRecord(0, 1)))
                                 .bytes);
    ASSERT_TRUE(loaded);
    EXPECT_NE(level->GetWater(), nullptr);
    ASSERT_EQ(level->GetNavigationDataSize(), nav1.size()) << "the first navigation chunk is the one used";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(level->GetNavigationData()), nav1.size()), nav1);
    EXPECT_EQ(Entities(level).size(), 1u);
    // Without a sector-layer block the layers cover twice the ground's half extents (the tree's
    // 100 by 100 fallback box here).
    EXPECT_EQ(level->GetSectorLayers().GetWidth(), 200u);
    EXPECT_EQ(level->GetSectorLayers().GetHeight(), 200u);
}

TEST_F(LevelFileTest, ExtraDataReachesOnlyTheRecordsItNames)
{
    // Four data records: index -1 and index 7 match no entity record, index 1 gets "hello", and
    // index 0 claims 100 bytes where three are left. The first two have sound lengths, so the
    // reader can step over them and still reach the third.
    const std::string extra = test::Words({uint32_t(-1), 3}) + "bad" + test::Words({7, 2}) + "no" +
                              test::Words({1, 5}) + "hello" + test::Words({0, 100}) + "cut";
    Level* level = LoadImage(
        LevelImage()
            .Chunk(5, EntityChunk(3, NameIndexRecord(0, 1) + NameIndexRecord(1, 2) + NameIndexRecord(9, 3)))
            .Chunk(20, extra)
            .bytes);
    ASSERT_TRUE(loaded);
    const std::vector<NoteEntity*> entities = Entities(level);
    // The third entity record names entry 9 of a table of two, so it makes no entity; the indices
    // in the data still count records and not the entities made from them.
    ASSERT_EQ(entities.size(), 2u);
    EXPECT_EQ(entities[0]->note, "") << "a record whose data runs past the chunk is not read";
    EXPECT_EQ(entities[1]->note, "hello");
    EXPECT_TRUE(log.LoggedAnywhere("Level file truncated prematurely"));
}

// In the editor a record that the database lacks must not vanish from the level, so a billboard
// takes its position and keeps its name. The data record is there as well, to show that a class
// which does not know the bytes still loads.
TEST_F(LevelFileTest, TheEditorKeepsAMissingRecordAsAPlaceholder)
{
    log.SetEditorMode(true);
    const std::string names = test::Words({1, 19}) + "records/missing.dbr";
    Level* level = LoadImage(LevelImage()
                                 .Chunk(5, names + test::Words({1}) + NameIndexRecord(0, 4))
                                 .Chunk(20, test::Words({0, 4}) + "data")
                                 .bytes);
    log.SetEditorMode(false);
    ASSERT_TRUE(loaded);
    // Gathered here and not through Entities, whose unchecked cast to NoteEntity would be wrong
    // for a billboard.
    mem::vector<Entity*> all;
    level->GetEntities(all, kEntityListAll);
    ASSERT_EQ(all.size(), 1u);
    auto* billboard = DynamicCast<Billboard>(all[0]);
    ASSERT_NE(billboard, nullptr);
    EXPECT_STREQ(billboard->GetObjectName(), "records/missing.dbr");
    EXPECT_EQ(billboard->GetTextureFileName(), "system/textures/missingrecord.tex");
    EXPECT_EQ(billboard->GetOffsetFromOrigin(), Vec3(0.0f, 1.5f, 0.0f));
    EXPECT_EQ(billboard->GetCoords().origin.position, Vec3(4, 0, 0));

    // Outside the editor the record is dropped.
    Level* game = LoadImage(LevelImage().Chunk(5, names + test::Words({1}) + NameIndexRecord(0, 4)).bytes);
    // The load still succeeds in a game; the level simply has one entity fewer.
    EXPECT_TRUE(loaded);
    EXPECT_EQ(game->GetNumEntities(), 0);
}
