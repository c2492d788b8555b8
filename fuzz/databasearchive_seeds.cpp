// Seeds for the record database: files written by the database writer.
#include "lib/databasewriter.h"
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <string>

// Builds the same three records under each pairing of compression and checksum, with a new writer
// each time, and saves each result as its own seed.
int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }

    for (const bool compressed : {true, false})
    {
        for (const bool checksum : {true, false})
        {
            GAME::DatabaseWriter writer;
            writer.SetCompressed(compressed);
            writer.SetChecksum(checksum);
            writer.AddRecord("records/a.dbr", "Monster")
                .AddString("level", "high")
                .AddInts("stats", {1, 2, 3})
                .AddFloats("scale", {0.5f})
                .AddBools("alive", {true, false});
            writer.AddTextRecord("Records\\Items\\Sword.dbr",
                                 "Class,Weapon,\ndamage,4.5,\nname,sword;blade,\n");
            // A block opens with its type in the low 16 bits and its value count in the high 16,
            // then a name index: here type 9, count 1, name 0.
            writer.AddRecord("records/raw.dbr").AddRawWords({9u | (1u << 16), 0u, 0u | (3u << 16), 1u, 7u});
            // Gives packed_sum, packed, plain_sum and plain, so no seed overwrites another.
            const std::string name = std::string(compressed ? "packed" : "plain") + (checksum ? "_sum" : "");
            GAME::fuzz::SaveSeed(dir / name, writer.Build());
        }
    }
    return 0;
}
