#include "io/filenamehash.h"
#include "io/filesystem.h"

#include <gtest/gtest.h>

#include <string>

using namespace GAME;

namespace
{

std::string Normalized(std::string name)
{
    NormalizeFileName(name);
    return name;
}

} // namespace

// Every byte against every byte, at each position of an eight-byte word and in the short tail:
// the word-wise folding must agree with NormalizeFileName exactly, neighbours of the letter range
// ('@', '[', '`', '{') and bytes with the high bit set included.
TEST(FileNameHash, EveryBytePairComparesAsNormalised)
{
    const FileNameEqual equal;
    const FileNameHash hash;
    for (size_t length : {1u, 8u, 11u})
    {
        const size_t at = length - 1;
        for (int a = 0; a < 256; ++a)
        {
            std::string left(length, 'x');
            left[at] = char(a);
            EXPECT_EQ(hash(left), hash(Normalized(left))) << a;
            for (int b = 0; b < 256; ++b)
            {
                std::string right(length, 'x');
                right[at] = char(b);
                if (equal(left, right) != (Normalized(left) == Normalized(right)))
                {
                    ADD_FAILURE() << "bytes " << a << " and " << b << " at " << at;
                }
            }
        }
    }
}

TEST(FileNameHash, NamesAsWrittenMeetTheirNormalisedForm)
{
    struct Case
    {
        const char* written;
        const char* other;
        bool same;
    };
    const Case cases[] = {
        // Spellings of one name.
        {"Records\\Creatures\\Monster1.DBR", "records/creatures/monster1.dbr", true},
        {"RECORDS/ITEMS/SWORD.DBR", "records/items/sword.dbr", true},
        {"", "", true},
        // Different names.
        {"records/a.dbr", "records/b.dbr", false},
        {"records/a.dbr", "records/a.dbr2", false},
        {"records/a.dbr", "records/a.db", false},
        {"records[1].dbr", "records{1}.dbr", false},
    };
    const FileNameEqual equal;
    const FileNameHash hash;
    for (const Case& c : cases)
    {
        EXPECT_EQ(equal(c.written, c.other), c.same) << c.written << " / " << c.other;
        if (c.same)
        {
            EXPECT_EQ(hash(c.written), hash(c.other)) << c.written;
        }
    }
}
