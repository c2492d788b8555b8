/*
 * Checks the bytes a Serializer writes and that loading them restores the saved variables. Save
 * compares registered variables with a parsed record and returns the bytes; Load feeds bytes to a
 * Serializer whose own variables are already registered. The fast form tags a value with its
 * 16-bit registration index, the verbose form with its name and size. Bare values can follow
 * either direction through the same operator.
 */
#include "io/serializer.h"

#include "io/basictextparser.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/loadtable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace GAME;

namespace
{

// The database record the saved object was made from.
const char* const kRecord = "name,Aster,level,3,gold,10,speed,1.5,alive,1,";

// A game object's saved variables, made from the record and registered in this order.
struct SerializedHero
{
    // These defaults equal the values in kRecord, so an untouched hero saves as a bare end marker.
    // In a loaded hero they also show which variables were left alone.
    std::string name = "Aster";
    int level = 3;
    unsigned int gold = 10;
    float speed = 1.5f;
    bool alive = true;

    // The serializer works on the members themselves, so later changes to the hero reach the next
    // save, and the hero must stay alive while the serializer uses it. The order gives the fast
    // form's indexes: name 0, level 1, gold 2, speed 3, alive 4.
    void Register(Serializer& serializer)
    {
        serializer.Register("name", name);
        serializer.Register("level", level);
        serializer.Register("gold", gold);
        serializer.Register("speed", speed);
        serializer.Register("alive", alive);
    }
};

class SerializerTest : public ::testing::Test
{
protected:
    SerializerTest()
    {
        const std::string text = kRecord;
        BasicTextParser<char> parser(text.data(), uint32_t(text.size()));
        mRecord.Deserialize(parser);
    }

    std::string Save(Serializer& serializer, bool fast)
    {
        BinaryWriter writer;
        serializer.Serialize(mRecord, &writer, fast);
        EXPECT_FALSE(serializer.IsReading());
        // The explicit length keeps the zero bytes inside the data, and the copy is made before
        // the writer goes away.
        return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
    }

    LoadTable mRecord;
};

// Copies the value as it lies in memory, which agrees with the low-byte-first literals such as
// "\2\0" on a little-endian machine.
std::string U32(uint32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

// Takes no record: a variable absent from the bytes keeps the value it had before the load.
void Load(Serializer& serializer, const std::string& bytes, bool fast)
{
    BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
    serializer.Deserialize(&reader, fast);
    EXPECT_TRUE(serializer.IsReading());
}

} // namespace

TEST_F(SerializerTest, OnlyVariablesThatDifferFromTheRecordAreStoredByteExact)
{
    SerializedHero hero;
    Serializer serializer;
    hero.Register(serializer);
    EXPECT_EQ(Save(serializer, true), "\xAD\xDE");
    EXPECT_EQ(Save(serializer, false), U32(8) + "XXDoneXX");

    hero.name = "Bob";
    hero.gold = 0xFFFFFFFFu;
    hero.alive = false;
    // Level and speed match the record, so indexes 1 and 3 are skipped without renumbering gold
    // and alive. A string is its length and then its characters; a bool takes four bytes.
    EXPECT_EQ(Save(serializer, true), std::string("\0\0", 2) + U32(3) + "Bob" + std::string("\2\0", 2) +
                                          U32(0xFFFFFFFFu) + std::string("\4\0", 2) + U32(0) + "\xAD\xDE");
    // The size after a name covers the whole stored value: 7 for "Bob" is a 4-byte length plus 3
    // characters. The end marker sits where the next name would.
    EXPECT_EQ(Save(serializer, false), U32(4) + "name" + U32(7) + U32(3) + "Bob" + U32(4) + "gold" + U32(4) +
                                           U32(0xFFFFFFFFu) + U32(5) + "alive" + U32(4) + U32(0) + U32(8) +
                                           "XXDoneXX");

    // A NaN matches any record value, and the record's NaN any variable.
    hero = SerializedHero();
    // The assignment above resets the members in place, so the registrations still hold and speed
    // alone differs from the record.
    hero.speed = std::nanf("");
    EXPECT_EQ(Save(serializer, true), "\xAD\xDE");
}

TEST_F(SerializerTest, BothFormsRestoreEveryChangedVariable)
{
    for (bool fast : {true, false})
    {
        SerializedHero saved;
        Serializer out;
        saved.Register(out);
        saved.name = "Bob";
        saved.level = -7;
        // Above the largest 32-bit signed value, 2147483647, so a signed conversion on the way
        // would show.
        saved.gold = 3000000000u;
        saved.speed = 2.25f;
        saved.alive = false;
        const std::string bytes = Save(out, fast);

        SerializedHero loaded;
        Serializer in;
        loaded.Register(in);
        Load(in, bytes, fast);
        EXPECT_EQ(loaded.name, "Bob") << fast;
        EXPECT_EQ(loaded.level, -7) << fast;
        EXPECT_EQ(loaded.gold, 3000000000u) << fast;
        EXPECT_EQ(loaded.speed, 2.25f) << fast;
        EXPECT_FALSE(loaded.alive) << fast;
    }
}

TEST_F(SerializerTest, TheVerboseFormSurvivesVariablesAddedRemovedAndReordered)
{
    // A newer object saved an extra variable between two known ones.
    SerializedHero saved;
    std::string title = "the Brave";
    Serializer out;
    out.Register("name", saved.name);
    out.Register("title", title);
    out.Register("level", saved.level);
    saved.name = "Bob";
    saved.level = 9;
    const std::string bytes = Save(out, false);

    // An older reader registers fewer variables in another order.
    SerializedHero loaded;
    Serializer in;
    in.Register("level", loaded.level);
    in.Register("name", loaded.name);
    Load(in, bytes, false);
    EXPECT_EQ(loaded.name, "Bob");
    EXPECT_EQ(loaded.level, 9);

    // The fast form ends at an index this reader never registered.
    int first = 0;
    Serializer few;
    few.Register("first", first);
    // Index 5 ends the load at once, so the valid entry behind it, index 0 with value 2, is not
    // applied.
    Load(few, std::string("\x05\0", 2) + U32(1) + std::string("\0\0", 2) + U32(2) + "\xAD\xDE", true);
    EXPECT_EQ(first, 0);
}

TEST_F(SerializerTest, DamagedDataStopsAtItsEndAndNeverAssignsPartOfAValue)
{
    for (bool fast : {true, false})
    {
        SerializedHero saved;
        Serializer out;
        saved.Register(out);
        saved.name = std::string(40, 'n');
        saved.level = 77;
        saved.alive = false;
        const std::string bytes = Save(out, fast);
        // Tries every proper prefix. In the fast form the name's entry takes 2 + 4 + 40 = 46
        // bytes, so shorter cuts end inside it.
        for (size_t cut = 0; cut < bytes.size(); ++cut)
        {
            SerializedHero loaded;
            Serializer in;
            loaded.Register(in);
            Load(in, bytes.substr(0, cut), fast);
            EXPECT_TRUE(loaded.name == "Aster" || loaded.name == saved.name) << fast << " " << cut;
            EXPECT_TRUE(loaded.level == 3 || loaded.level == 77) << fast << " " << cut;
        }
    }

    // Lengths and sizes from outside are bounded by the data that is left.
    const struct
    {
        const char* what;
        std::string bytes;
        bool fast;
    } damaged[] = {
        {"string past the end", std::string("\0\0", 2) + U32(1000) + "abc", true},
        {"string above the limit", std::string("\0\0", 2) + U32(0x100001) + "abc" + "\xAD\xDE", true},
        {"unknown name with a huge size", U32(5) + "other" + U32(0xFFFFFFF0u) + U32(1), false},
        {"name past the end", U32(999) + "name", false},
        {"known name without its value", U32(4) + "name" + U32(7) + U32(3), false},
    };
    // Each entry breaks off or misstates a length before a whole name value has been read, so the
    // default must survive.
    for (const auto& d : damaged)
    {
        SerializedHero loaded;
        Serializer in;
        loaded.Register(in);
        Load(in, d.bytes, d.fast);
        EXPECT_EQ(loaded.name, "Aster") << d.what;
    }
}

TEST_F(SerializerTest, BareValuesFollowTheLastDirection)
{
    SerializedHero hero;
    Serializer serializer;
    hero.Register(serializer);
    std::string text = "hi";
    int number = -1;
    unsigned int count = 2;
    float ratio = 0.5f;
    bool flag = true;

    BinaryWriter writer;
    serializer.Serialize(mRecord, &writer, true);
    serializer << text << number << count << ratio << flag;
    const std::string bytes(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
    // Bare values carry no index, name or size and start right behind the end marker, so they must
    // be read back in the order written. 0x3F000000 is the bit pattern of 0.5f.
    EXPECT_EQ(bytes, "\xAD\xDE" + U32(2) + "hi" + U32(0xFFFFFFFFu) + U32(2) + U32(0x3F000000) + U32(1));

    text.clear();
    number = 0;
    count = 0;
    ratio = 0.0f;
    flag = false;
    BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
    serializer.Deserialize(&reader, true);
    serializer << text << number << count << ratio << flag;
    EXPECT_EQ(text, "hi");
    EXPECT_EQ(number, -1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ratio, 0.5f);
    EXPECT_TRUE(flag);
    // Past the end nothing is assigned.
    serializer << number;
    EXPECT_EQ(number, -1);
}
