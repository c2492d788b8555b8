/*
 * Pins down how text becomes a 32-bit digest and how names compare, sort, widen and hash by it.
 * Names come either from text through Create or from a raw digest through SetDigest, which lets
 * the ordering tests pick exact bit patterns.
 */
#include "engine/core/name.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_map>

namespace GAME
{
namespace
{

TEST(Name, DigestsAreSignExtendedFnv1a)
{
    struct Case
    {
        const char* text;
        uint32_t digest;
    };
    const Case cases[] = {
        // Plain ASCII: exactly FNV-1a.
        {"", 0x811c9dc5u},
        {"a", 0xe40c292cu},
        {"abc", 0x1a47e90bu},
        {"foobar", 0xbf9cf968u},
        // A byte of 0x80 or above is combined as 0xFFFFFF80..0xFFFFFFFF (FNV-1a gives 0x6c0b6c44).
        {"\xE9", 0xebf38b44u},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Name::Create(c.text).GetDigest(), c.digest) << "text \"" << c.text << "\"";
    }
}

TEST(Name, EmptyTextIsNotTheUnsetName)
{
    // 0x811c9dc5 is the FNV-1a starting value, the hash of no bytes, so empty text has a nonzero
    // digest while a default Name has 0. A null pointer counts as empty text, not as the unset
    // name.
    EXPECT_EQ(Names::empty.GetDigest(), 0x811c9dc5u);
    EXPECT_EQ(Name::Create(""), Names::empty);
    EXPECT_EQ(Name().GetDigest(), 0u);
    EXPECT_EQ(Name(), Name::noName);
    EXPECT_NE(Names::empty, Name::noName);
    EXPECT_EQ(Name::Create(nullptr), Names::empty);
}

TEST(Name, IsCaseSensitiveAndDoesNoFolding)
{
    EXPECT_NE(Name::Create("Normal"), Name::Create("normal"));
    EXPECT_NE(Name::Create("a/b"), Name::Create("a\\b"));
    EXPECT_NE(Name::Create("x "), Name::Create("x"));
    EXPECT_EQ(Name::Create("normal"), Name::Create("normal"));
}

TEST(Name, OrdersDigestsUnsigned)
{
    // The digests lie on either side of the sign bit; a signed comparison would make 0x80000000
    // negative and sort it first.
    Name low;
    low.SetDigest(0x7fffffffu);
    Name high;
    high.SetDigest(0x80000000u);
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    EXPECT_FALSE(low < low);

    std::map<Name, int> ordered{{high, 2}, {low, 1}};
    EXPECT_EQ(ordered.begin()->first, low);
}

TEST(Name, WidensToSixtyFourBitsWithZeroAbove)
{
    Name name;
    name.SetDigest(0xffffffffu);
    EXPECT_EQ(static_cast<unsigned long long>(name), 0x00000000ffffffffull);
}

TEST(Name, KeysHashMaps)
{
    std::unordered_map<Name, int> table;
    table[Name::Create("bone")] = 1;
    table[Name::Create("Bone")] = 2;
    EXPECT_EQ(table.at(Name::Create("bone")), 1);
    EXPECT_EQ(table.at(Name::Create("Bone")), 2);
}

} // namespace
} // namespace GAME
