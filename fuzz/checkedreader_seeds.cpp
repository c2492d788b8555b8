// Seeds for the checked reader: values and strings written by CheckedWriter with the fuzz
// target's table and key.
#include "io/checkedstream.h"
#include "seedfile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

// Writes two streams that alternate a number and a string, the order in which the fuzz target
// reads them. The table comes from a fixed starting value by wrapping 32-bit arithmetic, so each
// run gives the same words. Table and key must stay equal to the target's, or the seeds no longer
// decode there.
GAME::CheckedTable FuzzTable()
{
    GAME::CheckedTable table{};
    uint32_t s = 0x2545F491u;
    for (uint32_t& word : table)
    {
        s = s * 1664525u + 1013904223u;
        word = s;
    }
    return table;
}

void WriteSeed(const std::filesystem::path& dir, const std::string& name, const GAME::CheckedWriter& writer)
{
    GAME::fuzz::SaveSeed(dir / name, writer.GetData(), writer.GetSize());
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    const GAME::CheckedTable table = FuzzTable();

    GAME::CheckedWriter token(table, 0xC0FFEE11u);
    token.WriteUInt32(1);
    token.WriteString("records/triggers/token_gate.dbr");
    token.WriteUInt32(0);
    token.WriteString("");
    WriteSeed(dir, "token", token);

    GAME::CheckedWriter many(table, 0xC0FFEE11u);
    // Lengths grow by seven from an empty string: the last pass writes 0x0F0F0F0F and 105 letters
    // 'p'.
    for (uint32_t i = 0; i < 16; ++i)
    {
        many.WriteUInt32(i * 0x01010101u);
        many.WriteString(std::string(i * 7, static_cast<char>('a' + i)));
    }
    WriteSeed(dir, "many", many);
    return 0;
}
